/*
 * Keeps a per-pixel background model on the GPU and turns each frame into a foreground mask
 * measured against it. Process drives a fixed order: build the model if none of the right size is
 * held, draw the mask, open it, then let the model learn from the opened mask. RunCompute runs the
 * passes that write the model and Draw those that read it; both rely on parameters Process has
 * already bound. The effect is shared by key, so its texture bindings are cleared before Process
 * returns.
 */
#include "Fwd/Video/VideoBackgroundSubtractNode.h"

#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVisionVibeShader;
extern const size_t kVisionVibeShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

bool VibeSelect(BaseShader& shader, const char* name)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    return technique && shader.SetTechnique(technique);
}

// The casts state which kind of resource each semantic holds, a texture or a texture array, which
// a bare nullptr would leave open.
void VibeUnbindReads(BaseShader& shader)
{
    for (const char* semantic : {"INPUTTEXTURE", "CURRENTDELTATEXTURE"})
        shader.SetParam(semantic, static_cast<D3D11::Texture*>(nullptr));
    shader.SetParam("HISTORYTEXTURE", static_cast<D3D11::TextureArray*>(nullptr));
}

} // namespace

// A failed Take is tolerated here because Process calls it again on each frame, so a node may be
// made before the device exists.
VideoBackgroundSubtractNode::VideoBackgroundSubtractNode()
{
    (void)Take();
}

VideoBackgroundSubtractNode::~VideoBackgroundSubtractNode()
{
    m_history.Reset();
    m_foreground.Reset();
    // The context keeps the last draw's input layout (the effect's) and the
    // triangle's streams; this node may hold the last reference to either.
    if (m_shader || m_fullScreenTriangle)
        BaseGeometry::UnbindAll();
    m_fullScreenTriangle.Reset();
    m_shader.Reset();
}

std::pair<uint32_t, uint32_t> VideoBackgroundSubtractNode::DispatchGroups(uint32_t width, uint32_t height)
{
    // A side of 100 gives 100 / 8 + 1 = 13 groups, which reach over 104 pixels; a side shorter
    // than 8 still gets one group.
    return {width / kGroupSide + 1, height / kGroupSide + 1};
}

// The arithmetic is unsigned and wraps modulo 2^32 by design of the hash; signed operands would
// overflow. The mask drops the top bit, leaving 0 to 2^31 - 1: k = 0 gives m = 0 and so
// 1376312589.
uint32_t VideoBackgroundSubtractNode::Random(uint32_t k)
{
    const uint32_t m = (k << 13) ^ k;
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// Only looks the key up, whereas Take asks the services to supply the effect.
BaseShader* VideoBackgroundSubtractNode::SharedEffect()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kEffectKey) : nullptr;
}

// Fetches just the parts still missing, so a call that got one of the two leaves the other for the
// next call.
bool VideoBackgroundSubtractNode::Take()
{
    if (m_shader && m_fullScreenTriangle)
        return true;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return false;
    if (!m_shader)
        m_shader = services->SharedBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kVisionVibeShader,
                                                 EmbeddedEffectBlob::kVisionVibeShaderSize);
    // The same triangle the vision utilities share.
    if (!m_fullScreenTriangle)
        m_fullScreenTriangle = services->Shared<BaseGeometry>(VisionProcessingUtils::kTriangleKey,
                                                              [] { return CreateFullScreenTriangleGeometry(); });
    return m_shader && m_fullScreenTriangle;
}

int32_t VideoBackgroundSubtractNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Core::Envelope* const envelopes[] = {&m_imageWidth, &m_imageHeight, &m_historyUpdateRate,
                                         &m_differenceTolerance};
    for (Core::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Dropping the model is enough to start over: Process builds a new one when it finds none and
// zeroes the frame counter with it. The last mask stays held until the next one replaces it.
void VideoBackgroundSubtractNode::ResetState()
{
    m_history.Reset();
    VideoProcessingBaseNode::ResetState();
}

void VideoBackgroundSubtractNode::RunCompute(RenderContext& ctx, const char* technique, uint32_t width,
                                             uint32_t height)
{
    // The caller must have had Take succeed and bound the pass's inputs and outputs; a missing
    // technique leaves the model as it was.
    BaseShader& shader = *m_shader;
    if (!VibeSelect(shader, technique))
        return;
    const ComputeProfileLabel label(technique, this);
    const std::pair<uint32_t, uint32_t> groups = DispatchGroups(width, height);
    shader.Dispatch(ctx, groups.first, groups.second, 1);
}

D3D11::RenderTarget* VideoBackgroundSubtractNode::Draw(RenderContext& ctx, const char* technique,
                                                       D3D11::Texture* input)
{
    // The cache is used unchecked because Process has already returned if there is none.
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::RenderTarget* target =
        cache->GetRenderTarget(input->m_desc.width, input->m_desc.height, input->m_desc.format, 1);
    if (!target)
        return nullptr;
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (VibeSelect(*m_shader, technique) && stack.Push(targets, 1, nullptr, false))
    {
        (void)m_fullScreenTriangle->Draw(ctx, m_shader.Get());
        if (stack.Pop())
            (void)stack.Apply();
    }
    return target;
}

void VideoBackgroundSubtractNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                          D3D11::RenderTarget* inColour)
{
    // Cleared first, so that the early returns below all answer null.
    outColour = nullptr;
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!input || !cache || !ctx.Services() || !Take() || !m_shader->GetEffect())
        return;
    BaseShader& shader = *m_shader;
    const uint32_t width = input->m_desc.width;
    const uint32_t height = input->m_desc.height;

    // The model: rebuilt from this frame when missing or of another size.
    if (m_history && (m_history->m_desc.width != width || m_history->m_desc.height != height))
        m_history.Reset();
    if (!m_history)
    {
        m_history = cache->LeaseTextureArray(width, height, kHistorySlices, input->m_desc.format,
                                             input->m_desc.format, false, 1, true, 0, 0);
        if (!m_history)
            return;
        // The seed restarts with the model, so a rebuilt model goes through the same sequence of
        // seeds again.
        m_frameCounter = 0;
        shader.SetParam("INPUTTEXTURE", input);
        shader.SetWritable("RWHISTORYTEXTURE", m_history.Get());
        RunCompute(ctx, "GenerateInitialBackgroundVIBE", width, height);
        // Direct3D 11 does not allow a resource to be bound for reading and writing at once, so
        // the write binding ends before the mask pass reads the model. The same swap happens in
        // reverse before the update passes.
        shader.SetWritable("RWHISTORYTEXTURE", static_cast<const D3D11::TextureArray*>(nullptr));
    }

    // The foreground mask against the model, opened in place.
    shader.SetParam("BASERANDOMVALUE", int32_t(m_frameCounter));
    shader.SetParam("INPUTTEXTURE", input);
    shader.SetParam("HISTORYTEXTURE", m_history.Get());
    shader.SetParam("EDGETHRESHOLD", m_differenceTolerance.m_currentValue);
    m_foreground.Reset();
    m_foreground = HoldVisionTarget(*cache, Draw(ctx, "BackgroundSubtractVIBE", input));
    shader.SetParam("HISTORYTEXTURE", static_cast<D3D11::TextureArray*>(nullptr));
    if (!m_foreground)
    {
        VibeUnbindReads(shader);
        return;
    }
    m_visionUtils.Open(m_foreground, ctx);

    // The model learns from the background it just found.
    shader.SetParam("CURRENTDELTATEXTURE", m_foreground->m_texture.Get());
    shader.SetWritable("RWHISTORYTEXTURE", m_history.Get());
    RunCompute(ctx, "UpdateBackgroundPass0VIBE", width, height);
    RunCompute(ctx, "UpdateBackgroundVIBE", width, height);
    shader.SetWritable("RWHISTORYTEXTURE", static_cast<const D3D11::TextureArray*>(nullptr));
    shader.SetParam("CURRENTDELTATEXTURE", static_cast<D3D11::Texture*>(nullptr));

    if (m_visualise)
    {
        shader.SetParam("HISTORYTEXTURE", m_history.Get());
        shader.SetParam("INPUTTEXTURE", input);
        outColour = Draw(ctx, "VisualiseVIBE", input);
    }
    else
    {
        // The node keeps its own mask until the next frame, so the caller receives a separate
        // target.
        outColour = m_visionUtils.CopyTexture(m_foreground->m_texture.Get(), ctx);
    }
    VibeUnbindReads(shader);
    // Reached only by a frame that produced a mask; one that failed earlier leaves the seed
    // unchanged for the next.
    ++m_frameCounter;
}

} // namespace Halvenmark::Fwd
