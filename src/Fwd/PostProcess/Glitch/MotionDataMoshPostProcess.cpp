/*
 * Feeds each frame's output back into the next: Render binds the inputs, FindVelocity picks the
 * velocity, UpdateImages draws a new output and hold-time pair from the last pair, and
 * CopyToScreen brings that output into the chain's image. Four leases carry state between frames:
 * the output with its hold times, and the optical flow with the small frame it is measured from.
 * Output and hold times are replaced and dropped together, since one describes the other. The
 * velocity must be bound and the old pair checked against the input's size before UpdateImages
 * runs, as its pass reads them.
 */
#include "Fwd/PostProcess/Glitch/MotionDataMoshPostProcess.h"

#include <algorithm>
#include <new>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMotionDataMoshShader;
extern const size_t kMotionDataMoshShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MotionDataMoshDetail {

// One half float per pixel is enough for a hold time; the default hold-time image below has four
// channels.
constexpr Platform::Gpu::Format kHoldFormat = Platform::Gpu::Format::R16_Float;
constexpr Platform::Gpu::Format kHoldImageFormat = Platform::Gpu::Format::R16G16B16A16_Float;
// PyrDownsample's plain 3 x 3 binomial.
constexpr int32_t kPlainHalving = 0;

} // namespace MotionDataMoshDetail

uint32_t MotionDataMoshPostProcess::HoldImageSide(uint32_t side)
{
    // The division rounds down, so 1920 gives 120 and 1080 gives 67. A side below 16 would give 0,
    // which is no valid texture size, hence the floor of 1.
    return std::max(side / kHoldImageDivisor, 1u);
}

float MotionDataMoshPostProcess::FlowInterval(float rate)
{
    // A rate of 25 gives 0.04 seconds. Zero and negative rates give 0, which the elapsed time
    // always reaches, and the division by zero is avoided.
    return rate > 0.0f ? 1.0f / rate : 0.0f;
}

bool MotionDataMoshPostProcess::FlowMeasurable(uint32_t width, uint32_t height)
{
    // Each halving rounds down: below 4 a side of the small frame is 0.
    return width >= 4 && height >= 4;
}

MotionDataMoshPostProcess::MotionDataMoshPostProcess()
{
    UseClassWideEffect("MotionDataMoshPostProcess/builtInShader", EmbeddedEffectBlob::kMotionDataMoshShader,
                       EmbeddedEffectBlob::kMotionDataMoshShaderSize);
}

MotionDataMoshPostProcess::~MotionDataMoshPostProcess() = default;

Core::BaseNode* MotionDataMoshPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(MotionDataMoshPostProcess));
    // Memory comes from the clone allocator, so the node is built in place, and a failed
    // allocation gives null. The clone starts with default values; nothing is copied from this
    // node here.
    return memory ? new (memory) MotionDataMoshPostProcess() : nullptr;
}

void MotionDataMoshPostProcess::ResetState()
{
    // The flow timer can keep its value: without a small frame the next UpdateFlow is due at once,
    // and without an output UpdateImages tells the shader that there is no earlier image.
    BaseImagePostProcessNode::ResetState();
    m_outputTarget.Reset();
    m_holdTimeTarget.Reset();
    m_flowTarget.Reset();
    m_previousSmallFrame.Reset();
}

int32_t MotionDataMoshPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_holdTime, &m_velocityScale, &m_velocityUpdateRate, &m_resetHold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t MotionDataMoshPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (ImageNodeInput* input : {&m_velocityImage, &m_holdTimeImage, &m_velocityMaskImage})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, static_cast<Core::NodeInput*>(input));
    // The base's inputs go behind this node's own, into what is left of the capacity.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

// Measures new flow when the interval has passed, and otherwise leaves the last one in place. The
// first call only stores a small frame, so flow exists from the second measurement on.
void MotionDataMoshPostProcess::UpdateFlow(RenderContext& ctx, D3D11::RenderTarget& input)
{
    using namespace MotionDataMoshDetail;
    D3D11::RenderTargetCache& cache = *VisionCacheOf(ctx);
    // A missing frame or flow overrides the rate, so a start or a failed measurement is tried
    // again on the next call. With a rate of 25 and steps of 1/60 second, the timer reads 0.017,
    // 0.033 and then 0.05 at the following checks, so every third frame measures.
    const bool due = !m_previousSmallFrame || !m_flowTarget ||
                     m_timeSinceFlowUpdate >= FlowInterval(m_velocityUpdateRate.m_currentValue);
    if (due && FlowMeasurable(input.m_desc.width, input.m_desc.height))
    {
        D3D11::RenderTargetLease half =
            HoldVisionTarget(cache, m_visionUtils.PyrDownsample(input.m_texture.Get(), ctx, kPlainHalving));
        D3D11::RenderTargetLease small = half ? HoldVisionTarget(cache, m_visionUtils.PyrDownsample(
                                                                            half->m_texture.Get(), ctx, kPlainHalving))
                                              : D3D11::RenderTargetLease();
        if (small && m_previousSmallFrame)
        {
            // The earlier small frame dates from the last update, not the last frame, so the
            // vectors span the whole interval.
            D3D11::RenderTargetLease flow =
                HoldVisionTarget(cache, m_visionUtils.ComputeOpticalFlow(m_previousSmallFrame->m_texture.Get(),
                                                                         small->m_texture.Get(), kFlowLevels, ctx));
            // Each round reads the previous result while its lease is still held, so the two are
            // different targets. If a dilation fails, the flow reached so far is used.
            for (int32_t i = 0; flow && i < kVelocityDilations; ++i)
            {
                D3D11::RenderTargetLease dilated =
                    HoldVisionTarget(cache, m_visionUtils.DilateVelocities(flow->m_texture.Get(), ctx));
                if (!dilated)
                    break;
                flow = std::move(dilated);
            }
            m_flowTarget = std::move(flow);
            m_timeSinceFlowUpdate = 0.0f;
        }
        else
            m_flowTarget.Reset();
        // The frame is kept even when no flow came out, as the start of the next measurement. If a
        // halving failed this stores null, and measuring starts over.
        m_previousSmallFrame = std::move(small);
    }
    // The step is added after the check, so the frame that measures already counts towards the
    // next interval.
    m_timeSinceFlowUpdate += ctx.m_timeStep;
}

D3D11::Texture* MotionDataMoshPostProcess::FindVelocity(RenderContext& ctx, D3D11::RenderTarget& input,
                                                        Core::Vector2& scale)
{
    const float s = m_velocityScale.m_currentValue;
    // This scale holds for a source's own target and for the scene's motion vectors. The other two
    // cases replace it through perPixel.
    scale = Core::Vector2(s, -s);
    // Dividing by the texture's size turns a velocity in texels into a fraction of the image: with
    // a scale of 1, 2 texels in a texture 480 wide become 2/480, which is 8 pixels of a 1920
    // input. An empty texture keeps the default scale.
    auto perPixel = [&scale, s](D3D11::Texture* texture) {
        if (texture && texture->m_desc.width > 0 && texture->m_desc.height > 0)
            scale = Core::Vector2(s / float(texture->m_desc.width), s / float(texture->m_desc.height));
        return texture;
    };
    // 1. A connected image: the target its source offers, else its image.
    if (D3D11::Texture* source = m_velocityImage.GetSourceTexture(ctx, this))
    {
        // Dropping the node's own flow state here means that, once the image is disconnected, flow
        // is not measured against a frame from long before.
        m_flowTarget.Reset();
        m_previousSmallFrame.Reset();
        return source;
    }
    if (D3D11::Texture* image = m_velocityImage.GetTexture(ctx, nullptr, nullptr))
    {
        m_flowTarget.Reset();
        m_previousSmallFrame.Reset();
        return perPixel(image);
    }
    // 2. The scene's motion vectors.
    RenderManager* const manager = ctx.m_renderManager;
    if (m_useSceneMotionVectors && manager && manager->m_renderLayers.GetCount() > 0 &&
        manager->m_renderLayers[0] && manager->m_renderLayers[0]->m_motionTarget)
        return manager->m_renderLayers[0]->m_motionTarget->m_texture.Get();
    // 3. Optical flow of the node's own.
    UpdateFlow(ctx, input);
    return m_flowTarget ? perPixel(m_flowTarget->m_texture.Get()) : nullptr;
}

// Returns false with the old pair untouched when a target can't be leased. Render has already
// found a cache in the context, which the unchecked pointers here rely on.
bool MotionDataMoshPostProcess::UpdateImages(RenderContext& ctx, D3D11::RenderTarget& input)
{
    using namespace MotionDataMoshDetail;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache& cache = *services->Cache();
    BaseShader& shader = *m_shader;
    const Platform::Gpu::Texture2DDesc& desc = input.m_desc;
    // The new pair is leased while the old one is still held, because the pass reads the old pair
    // as it writes the new one, and Direct3D does not allow a texture to be both at once.
    D3D11::RenderTargetLease image = cache.LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    D3D11::RenderTargetLease hold = cache.LeaseRenderTarget(desc.width, desc.height, kHoldFormat, 1);
    if (!image || !hold)
        return false;
    // The first frame has no earlier image: every hold time starts at 0.
    SetTexture("OUTPUTBUFFER", m_outputTarget ? m_outputTarget->m_texture.Get() : nullptr);
    SetTexture("HOLDTIMEBUFFER", m_holdTimeTarget ? m_holdTimeTarget->m_texture.Get() : nullptr);
    shader.SetParam("HASPREVIOUSOUTPUT", m_outputTarget.Get() != nullptr);
    D3D11::ShaderTechnique* const technique = shader.GetTechniqueByName("UpdateImages");
    D3D11::RenderTarget* const targets[2] = {image.Get(), hold.Get()};
    if (technique && m_quad && services->TargetStack().Push(targets, 2, nullptr, false))
    {
        shader.SetTechnique(technique);
        (void)m_quad->Draw(ctx, &shader);
        (void)services->TargetStack().Pop();
    }
    // Unbound before the moves below, which end the old leases, so that the shader keeps no
    // texture that the cache may hand out again.
    SetTexture("OUTPUTBUFFER", nullptr);
    SetTexture("HOLDTIMEBUFFER", nullptr);
    m_outputTarget = std::move(image);
    m_holdTimeTarget = std::move(hold);
    return true;
}

void MotionDataMoshPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace MotionDataMoshDetail;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!BeginRender() || !inOut || !inOut->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // 1.
    SetFloat(shader, "RESETHOLD", m_resetHold.m_currentValue);
    SetFloat(shader, "HOLDTIME", m_holdTime.m_currentValue);
    SetTexture("INPUTBUFFER", inOut->m_texture.Get());
    SetInt(shader, "RENDERTARGETWIDTH", int32_t(desc.width));
    SetInt(shader, "RENDERTARGETHEIGHT", int32_t(desc.height));
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    // 2. and 5.
    Core::Vector2 scale;
    // Measured on the input before this effect changes it, so the flow follows the live picture
    // and not the moshed one.
    D3D11::Texture* const velocity = FindVelocity(ctx, *inOut, scale);
    // 3.
    D3D11::RenderTargetLease defaultHold;
    D3D11::Texture* holdImage = m_holdTimeImage.GetTexture(ctx, nullptr, nullptr);
    if (!holdImage)
    {
        defaultHold = cache->LeaseRenderTarget(HoldImageSide(desc.width), HoldImageSide(desc.height),
                                               kHoldImageFormat, 1);
        if (defaultHold)
        {
            defaultHold->Clear(1.0f, 1.0f, 1.0f, 1.0f);
            holdImage = defaultHold->m_texture.Get();
        }
    }
    // 4.
    D3D11::Texture* const mask = m_velocityMaskImage.GetTexture(ctx, nullptr, nullptr);
    SetTexture("VELOCITYTEXTURE", velocity);
    SetTexture("HOLDTIMETEXTURE", holdImage);
    SetTexture("VELOCITYMASKTEXTURE", mask);
    // The amount tells the shader whether a mask is bound.
    SetFloat(shader, "VELOCITYMASKAMOUNT", mask ? 1.0f : 0.0f);
    shader.SetParam("VELOCITYSCALE", scale);
    // 6.
    if (m_outputTarget && (m_outputTarget->m_desc.width != desc.width || m_outputTarget->m_desc.height != desc.height ||
                           m_outputTarget->m_desc.format != desc.format))
    {
        // A pair of another size or format can't be carried on, so the effect starts over as on
        // its first frame. The hold times go too, as they belong to the dropped output.
        m_outputTarget.Reset();
        m_holdTimeTarget.Reset();
    }
    // 7. and 8.
    if (UpdateImages(ctx, *inOut) && shader.GetTechniqueByName("CopyToScreen"))
    {
        // UpdateImages returned true, so m_outputTarget holds the image just drawn and can be
        // dereferenced.
        SetTexture("OUTPUTBUFFER", m_outputTarget->m_texture.Get());
        D3D11::RenderTargetLease result = RunPass(ctx, "CopyToScreen", *inOut);
        SetTexture("OUTPUTBUFFER", nullptr);
        FinishRender(ctx, inOut, result);
    }
    // Runs on the failure path too, so that no texture stays bound after its lease has ended.
    for (const char* semantic : {"INPUTBUFFER", "VELOCITYTEXTURE", "HOLDTIMETEXTURE", "VELOCITYMASKTEXTURE"})
        SetTexture(semantic, nullptr);
    // 9. The default hold-time image goes back as its lease ends.
}

} // namespace Halvenmark::Fwd
