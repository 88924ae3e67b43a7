/*
 * Requests motion targets for the frame and later replaces a layer's composition buffer with a
 * motion-blurred copy. UpdateHierarchy and SubmitRenderJobs raise the manager's flag; Execute then
 * needs the layer's composition, depth and motion textures and leaves the layer alone when one is
 * missing. It binds the values from TimeFactor and ComputeParameters, scatters into four leased
 * sum textures, turns those from written to read, and resolves into a new target. Time and camera
 * are stored at the end, for the next Execute to compare with.
 */
#include "Fwd/PostProcess/Lens/ObjectMotionBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kObjectMotionBlurShader;
extern const size_t kObjectMotionBlurShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MotionBlurDetail {

constexpr const char* kBuiltInShaderKey = "ObjectMotionBlur/builtInShader";
// One unsigned 32-bit channel per texture: a format on which D3D11 permits interlocked operations,
// and which holds the fixed-point sums.
constexpr Platform::Gpu::Format kSumFormat = Platform::Gpu::Format::R32_Uint;
// Index i here and in kReadable must name the same colour channel, as Execute walks both lists
// with one index.
constexpr const char* kWritable[4] = {"RWRTEXTURE", "RWGTEXTURE", "RWBTEXTURE", "RWATEXTURE"};
constexpr const char* kReadable[4] = {"RTEXTURE", "GTEXTURE", "BTEXTURE", "ATEXTURE"};

// Prefers the multisample view and falls back on the plain one, so a caller need not know how the
// texture was made. A null texture gives a null view.
Platform::Gpu::ShaderResourceView* SampleView(const D3D11::Texture* texture)
{
    if (!texture)
        return nullptr;
    return texture->m_multisampleView ? texture->m_multisampleView.Get() : texture->m_textureView.Get();
}

// Null when the scene-graph manager is of another kind; both callers test for that before touching
// the flag.
RenderManager* ManagerOf(Scenegraph::BaseRenderManager* rm)
{
    return dynamic_cast<RenderManager*>(rm);
}

} // namespace MotionBlurDetail

ObjectMotionBlur::ObjectMotionBlur() = default;

// The base's pointer may refer to the built-in effect held here. It is cleared before the
// reference goes, so that the base part, destroyed later, has no stale pointer. A shader set from
// elsewhere is left in place.
ObjectMotionBlur::~ObjectMotionBlur()
{
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* ObjectMotionBlur::GetBuiltInShader()
{
    // An empty result is not remembered as a failure: the next call asks again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(MotionBlurDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kObjectMotionBlurShader,
                                                               EmbeddedEffectBlob::kObjectMotionBlurShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* ObjectMotionBlur::CreateClone()
{
    return new ObjectMotionBlur();
}

int32_t ObjectMotionBlur::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_blurScale, &m_lockedFrameRate, &m_maxBlurLength, &m_lineStepSize})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ObjectMotionBlur::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                       Scenegraph::BaseRenderManager* rm)
{
    BasePostProcessNode::UpdateHierarchy(parent, ctx, rm);
    // The flag is raised but not lowered here, so an inactive node does not cancel the request of
    // another one.
    if (RenderManager* manager = MotionBlurDetail::ManagerOf(rm); manager && HasActiveFlag())
        manager->m_motionBlur = true;
}

void ObjectMotionBlur::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
    if (RenderManager* manager = MotionBlurDetail::ManagerOf(rm))
        manager->m_motionBlur = true;
}

// Evens out the blur length when frames are longer or shorter than the locked rate. At 30 frames
// per second, a step of 1/60 s gives x = 0.5 and a factor of 2, while a step of 0.1 s gives x = 3
// and a factor of about 0.33. The absolute difference makes time running backwards count the same.
float ObjectMotionBlur::TimeFactor(float time) const
{
    const float dt = std::fabs(time - m_lastTime);
    // The negated comparison also catches a NaN, which would pass a test for dt <= 0.
    if (!m_lockFrameRate || !(dt > 0.0f))
        return 1.0f;
    const float x = m_lockedFrameRate.m_currentValue * dt;
    // A locked rate of zero or below takes the lower bound, and the division is never reached with
    // it.
    if (!(x > 0.0f))
        return 0.1f;
    return std::clamp(1.0f / x, 0.1f, 100.0f);
}

ObjectMotionBlur::Parameters ObjectMotionBlur::ComputeParameters(uint32_t width, uint32_t height) const
{
    Parameters p;
    // For a 1920 x 1080 layer an envelope value of 1 allows 192 pixels, and 10 or more the full
    // 1920.
    p.maxBlurLength = m_limitBlurLength ? float(std::max(width, height)) *
                                              std::clamp(m_maxBlurLength.m_currentValue * 0.1f, 0.0f, 1.0f)
                                        : kUnlimitedBlurLength;
    p.rayStepSize = std::max(m_lineStepSize.m_currentValue, 1.0f);
    const bool stepped = m_lineTraceMode != kLineTrace;
    // A stepped trace takes fewer, longer steps, so its decay is raised to a power that grows with
    // the step: size 4 gives 0.995 to the 6th, about 0.970. The fraction of the step size is
    // dropped in the exponent. A mode value other than kLineTrace counts as stepped.
    p.decay = stepped ? std::pow(0.995f, float(int32_t(p.rayStepSize) + 2)) : 0.995f;
    if (m_directionMode == kBackwards)
        p.scatterTechnique = stepped ? "ScatterStepped" : "ScatterDDA";
    else if (m_directionMode == kForwardsAndBackwards)
        p.scatterTechnique = stepped ? "ScatterSteppedFrontBack" : "ScatterDDAFrontBack";
    return p;
}

void ObjectMotionBlur::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Outside a layer's own pass the manager's first layer is used; the count tested above makes
    // index 0 valid.
    RenderLayer* const layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTarget* const composition = layer ? layer->m_compositionBuffer.Get() : nullptr;
    D3D11::Texture* const depth = layer ? layer->GetDepthTexture(ctx) : nullptr;
    D3D11::RenderTarget* const motion = layer ? layer->m_motionTarget.Get() : nullptr;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!composition || !composition->m_texture || !depth || !motion || !motion->m_texture || !cache)
        return;
    const uint32_t w = composition->m_desc.width, h = composition->m_desc.height;

    const float time = ctx.m_time;
    // Compares addresses alone. Two runs without a camera would compare equal, which is why
    // m_hasRun is asked first.
    const bool sameCamera = m_hasRun && m_lastCamera == ctx.m_camera;
    const float scale = m_blurScale.m_currentValue * TimeFactor(time);
    // Zero and negative scales end here too. This return, like the others on the way, leaves the
    // stored time untouched, so the next dt reaches back to the last completed run.
    if (scale < 0.00001f)
        return;
    ComputeProfileLabel section("ObjectMotionBlur", this);
    BaseShader& shader = *m_shader;

    shader.SetFloatParam("VELOCITYSCALE", scale);
    // After a camera change the stored history says nothing about the new view, so the blend is
    // switched off and the scatter below is skipped, while the resolve still runs.
    shader.SetFloatParam("BLENDAMOUNT", sameCamera ? m_blendAmount.m_currentValue : 0.0f);
    layer->BindBuffers(ctx, &shader);
    shader.SetParam("DEPTHBUFFERMS", MotionBlurDetail::SampleView(depth));
    D3D11::Texture* const compositeTexture = composition->m_texture.Get();
    shader.SetTextureParam("COMPOSITEBUFFER", &compositeTexture);
    shader.SetParam("VELOCITYBUFFERMS", MotionBlurDetail::SampleView(motion->m_texture.Get()));
    // The built-in effect reads single-sampled layers through their plain
    // views: a sample view cannot stand in for one.
    D3D11::Texture* const motionTexture = motion->m_texture.Get();
    shader.SetTextureParam("VELOCITYBUFFER", &motionTexture);
    shader.SetTextureParam("MOTIONBLURDEPTHBUFFER", &depth);

    const Parameters p = ComputeParameters(w, h);
    shader.SetFloatParam("MAXBLURLENGTH", p.maxBlurLength);
    shader.SetIntParam("MAXBLURSAMPLES", int32_t(p.maxBlurSamples));
    shader.SetFloatParam("RAYSTEPSIZE", p.rayStepSize);
    shader.SetFloatParam("DECAY", p.decay);
    shader.SetIntParam("USEZTEST", m_depthTest);

    std::array<D3D11::TextureLease, 4> sums;
    for (size_t i = 0; i < sums.size(); ++i)
    {
        // The clear that follows matters even when no scatter is dispatched: the resolve reads all
        // four textures in either case and must then find zeros.
        sums[i] = cache->LeaseTexture(w, h, MotionBlurDetail::kSumFormat, MotionBlurDetail::kSumFormat, 1, true,
                                      MotionBlurDetail::kSumFormat);
        if (!sums[i])
            return;
        (void)sums[i]->ClearUAVUint(0);
        shader.SetWritable(MotionBlurDetail::kWritable[i], sums[i].Get());
    }

    // Multisampled layers take the passes of their own kind when the effect
    // has them.
    const bool multisampled = composition->m_desc.sampleDesc.count > 1;
    // Falls back on the plain technique when the effect has no multisampled one; the result is
    // null if it has neither.
    const auto find = [&](const char* name) {
        D3D11::ShaderTechnique* technique =
            multisampled ? shader.GetTechniqueByName((std::string(name) + "Multisampled").c_str()) : nullptr;
        return technique ? technique : shader.GetTechniqueByName(name);
    };
    if (sameCamera && p.scatterTechnique)
    {
        ComputeProfileLabel scatter("MotionBlurScatter", this);
        if (D3D11::ShaderTechnique* technique = find(p.scatterTechnique))
        {
            shader.SetTechnique(technique);
            // Rounds up so that a partial group still covers the last pixels: a height of 1080
            // needs 135 groups, 1081 needs 136.
            shader.Dispatch(ctx, (w + kGroupSize - 1) / kGroupSize, (h + kGroupSize - 1) / kGroupSize, 1);
        }
    }
    // A texture is bound for writing or for reading, never both.
    for (size_t i = 0; i < sums.size(); ++i)
    {
        // The write binding goes first, because D3D11 refuses a read view of a resource that is
        // still bound as an output.
        shader.SetWritable(MotionBlurDetail::kWritable[i], static_cast<D3D11::Texture*>(nullptr));
        D3D11::Texture* const texture = sums[i].Get();
        shader.SetTextureParam(MotionBlurDetail::kReadable[i], &texture);
    }

    if (D3D11::ShaderTechnique* resolve = find("RenderObjectMotionBlur"))
    {
        D3D11::RenderTargetLease output =
            cache->LeaseRenderTarget(w, h, composition->m_desc.format, composition->m_desc.sampleDesc.count);
        // The layer gets the new image only after a successful draw. The assignment ends its hold
        // on the old buffer, so the raw pointer composition must not be used from here on.
        if (output && GlowPasses::DrawInto(shader, ctx, m_quad.Get(), resolve, output))
            layer->m_compositionBuffer = std::move(output);
    }
    // The leases end with this function; without the unbinding the shader would keep naming
    // textures that have gone back to the cache.
    for (const char* readable : MotionBlurDetail::kReadable)
    {
        D3D11::Texture* const none = nullptr;
        shader.SetTextureParam(readable, &none);
    }
    // Reached even when the resolve technique was missing or its draw failed, so such a run counts
    // as completed too.
    m_lastTime = time;
    m_lastCamera = ctx.m_camera;
    m_hasRun = true;
}

} // namespace Halvenmark::Fwd
