/*
 * Measures the layer's luminance, adapts a stored average to it and maps the image, all within one
 * Render. A leased mip chain is filled level by level, the adaptation pass reads it and writes a
 * small target, and the operator pass reads that target. The small target stays in
 * m_adaptedLuminance between frames, which makes each frame depend on the one before until
 * ResetState or a frame time near zero drops it. The mode picks both the reduction and the
 * operator from kModes. SubmitRenderJobs decides beforehand whether the node gets an entry in the
 * tone-mapping stage.
 */
#include "Fwd/PostProcess/Colour/ToneMapPostProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/PostProcessEntry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kToneMapShader;
extern const size_t kToneMapShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ToneMapDetail {

constexpr const char* kBuiltInShaderKey = "ToneMapPostProcess/builtInShader";
constexpr float kToneMapActiveThreshold = 0.1f;
// 118 / 255: raised to the gamma 2.2 it is about 0.18, mid grey.
constexpr float kMidGreyBase = 0.4627451f;
// Used by Render for modes whose table row names no reduction and for mode values outside the
// table.
constexpr const char* kAverageReduction = "DownsampleAverageLuminance";
// One 32-bit float per texel, so luminance above 1 is stored without clipping.
constexpr Platform::Gpu::Format kLuminanceFormat = Platform::Gpu::Format::R32_Float;

// The technique of that name, or its multisampled form for a multisampled
// layer when the effect has one.
D3D11::ShaderTechnique* FindPass(BaseShader& shader, const char* name, bool multisampled, char* scratch,
                                 size_t scratchSize)
{
    if (multisampled)
    {
        // "ToneMapFilmic" becomes "ToneMapFilmicMultisampled". The longest operator names have 23
        // characters, 35 with the suffix, and so fit the 64 bytes Render provides. A longer name
        // would be cut off and simply not be found.
        std::snprintf(scratch, scratchSize, "%sMultisampled", name);
        if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(scratch))
            return technique;
    }
    return shader.GetTechniqueByName(name);
}

// The typed parameter here and in BindView lets callers pass a bare nullptr and still reach the
// intended SetParam overload.
void BindTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetParam(semantic, texture);
}

void BindView(BaseShader& shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    shader.SetParam(semantic, view);
}

} // namespace ToneMapDetail

// Indexed by Mode, so the rows must keep the enum's order: kMaxWhite is 4 and finds
// "DownsampleMaxLuminance" in row 4. A row left out would be zero-filled, and its null operator
// name would reach FindPass.
const ToneMapPostProcess::ModeTechniques ToneMapPostProcess::kModes[kModeCount] = {
    {"ToneMapDirect", nullptr},
    {"ToneMapLinearToGamma", nullptr},
    {"ToneMapReinhard", "DownsampleAverageLuminance"},
    {"ToneMapFilmic", "DownsampleAverageLuminance"},
    {"ToneMapMaxWhite", "DownsampleMaxLuminance"},
    {"ToneMapLinearCamera", nullptr},
    {"ToneMapAutoLinearCamera", "DownsampleAverageLuminance"},
    {"ToneMapPreserveContrast", "DownsampleContrastedAverageLuminance"},
};

// The shorter side decides: 1920 x 1080 halves 1080 down to 1 in 11 levels, the last of them 1 x
// 1. For 4000 x 1000 there are 10 levels and the last is 7 x 1, so the end of the chain is not a
// single texel for every shape. A side of 0 gives 0 levels.
uint32_t ToneMapPostProcess::LuminanceMipCount(uint32_t width, uint32_t height)
{
    uint32_t side = std::min(width, height);
    uint32_t count = 0;
    while (side > 0)
    {
        ++count;
        side >>= 1;
    }
    return count;
}

// The exp2 and log2 pair raises the mid-grey base to the power gamma. Exposure 0.02, f-number 2,
// gamma 2.2 and ISO 100 give about 0.184 x 0.005 x 100 x 0.065, or 0.006. The sign of the f-number
// is ignored.
float ToneMapPostProcess::ScaleFactor(float exposure, float fStop, float gamma, float iso)
{
    // An f-number of 0 would divide by zero.
    const float n = std::max(std::fabs(fStop), kMinFStop);
    return std::exp2(gamma * std::log2(ToneMapDetail::kMidGreyBase)) * (exposure / (n * n)) * iso * 0.65f / 10.0f;
}

// An exposure of 0.02 gives 2, while zero and negative exposures give the floor.
float ToneMapPostProcess::ExposureScale(float exposure)
{
    // Reinhard and the filmic curve divide by it: an exposure of 0 would
    // fill the layer with infinities.
    return std::max(exposure * 100.0f, kMinExposureScale);
}

ToneMapPostProcess::ToneMapPostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

ToneMapPostProcess::~ToneMapPostProcess()
{
    m_adaptedLuminance.Reset();
    // m_shader may be a plain second pointer to the built-in effect, so it is cleared before the
    // owning reference is dropped.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    if (m_triangle)
        BaseGeometry::UnbindAll();
}

BaseShader* ToneMapPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(ToneMapDetail::kBuiltInShaderKey, EmbeddedEffectBlob::kToneMapShader,
                                                 EmbeddedEffectBlob::kToneMapShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* ToneMapPostProcess::CreateClone()
{
    return new ToneMapPostProcess();
}

void ToneMapPostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    // With no stored luminance the next Render uses an adaption rate of 1 and takes its
    // measurement whole, instead of drifting away from a value measured before the reset.
    m_adaptedLuminance.Reset();
}

int32_t ToneMapPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // This order, not the order in which the members are declared, is the one callers see: ISO
    // comes before F/stop.
    Scenegraph::Envelope* const own[] = {&m_adaptionRate, &m_exposure, &m_iso, &m_fStop, &m_gamma};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ToneMapPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // A render manager of another type yields null here, and the node adds nothing.
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || m_active.m_currentValue < ToneMapDetail::kToneMapActiveThreshold)
        return;
    // Under a camera, the effect applies to that camera's renders only.
    for (int32_t i = ctx.m_nodeStack.GetCount() - 1; i >= 0; --i)
    {
        // The walk starts at the top of the stack, so the first camera met is the nearest ancestor
        // and settles the matter. Below camera A, nothing is added while camera B renders; with no
        // camera on the stack the loop runs out and the entry is added.
        Scenegraph::BaseNode* node = ctx.m_nodeStack[i];
        if (node && node->IsAKindOf(Scenegraph::kCameraPrime))
        {
            // The cast brings both pointers to the same base type, so the comparison is one of
            // object addresses.
            if (node != static_cast<Scenegraph::BaseNode*>(ctx.m_camera))
                return;
            break;
        }
    }
    if (PostProcessEntry* entry = renderManager->AddPostProcess(this))
    {
        // This cast is unchecked: it relies on a RenderManager being driven with this namespace's
        // RenderContext.
        entry->m_renderLayer = static_cast<RenderContext&>(ctx).m_currentRenderLayer;
        entry->m_stage = PostProcessEntry::kStageToneMapping;
    }
}

void ToneMapPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself.
    ExecuteStandard(ctx, renderManager, false);
}

void ToneMapPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace ToneMapDetail;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !HasActiveFlag() || m_active.m_currentValue < kToneMapActiveThreshold)
        return;
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!input || !input->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    const uint32_t mipCount = LuminanceMipCount(desc.width, desc.height);
    // An input with a zero side has no luminance level, and the code below indexes level 0.
    if (mipCount == 0)
        return;
    RenderManager* const renderManager = ctx.m_renderManager;

    // Adaptation starts again at the start of playback.
    if (ctx.m_time < kRestartTime)
        m_adaptedLuminance.Reset();

    const bool multisampled = desc.sampleDesc.count > 1;
    D3D11::Texture* const inputTexture = input->m_texture.Get();
    const float exposure = m_exposure.m_currentValue;
    const float adaptionRate = m_adaptionRate.m_currentValue;
    // Evaluated after the restart test above, so a frame that has just dropped the stored
    // luminance gets 1 and adopts the measured value at once. Otherwise the envelope is held to
    // 0..1.
    shader.SetParam("ADAPTIONRATE", m_adaptedLuminance ? std::clamp(adaptionRate, 0.0f, 1.0f) : 1.0f);
    shader.SetParam("EXPOSURESCALE", ExposureScale(exposure));
    shader.SetParam("SCALEFACTOR",
                    ScaleFactor(exposure, m_fStop.m_currentValue, m_gamma.m_currentValue, m_iso.m_currentValue));
    shader.SetParam("TONEMAPGAMMA", m_gamma.m_currentValue);
    shader.SetParam("ISOSENSITIVITY", m_iso.m_currentValue);
    shader.SetIntParam("LINEARSPACELIGHTING", renderManager && renderManager->m_linearSpaceLighting ? 1 : 0);
    BindView(shader, "INPUTBUFFERMS", inputTexture->m_multisampleView.Get());
    BindTexture(shader, "INPUTBUFFER", multisampled ? nullptr : inputTexture);

    ComputeProfileLabel section("ToneMapping", this);
    char name[64];
    D3D11::CacheLease<D3D11::Texture> chain =
        cache->LeaseTexture(desc.width, desc.height, kLuminanceFormat, kLuminanceFormat, mipCount, false,
                            Platform::Gpu::Format::Unknown);
    // The view count is checked because the passes below index the level views directly.
    if (chain && chain->m_levelRenderTargetViews.size() == mipCount)
    {
        BaseGeometry* const triangle = m_triangle.Get();
        (void)GlowPasses::DrawInto(shader, ctx, triangle, FindPass(shader, "GenerateLuminance", multisampled, name,
                                                                   sizeof(name)),
                                   chain->m_levelRenderTargetViews[0].Get());
        // Operators that read no measurement still get the average, so the
        // stored luminance stays defined when the mode changes later.
        const bool known = m_toneMapMode >= 0 && m_toneMapMode < kModeCount;
        // m_toneMapMode is a plain integer and may lie outside the table. Such a value still
        // measures and adapts, but no operator is drawn and the layer keeps its image.
        const char* reduction = known && kModes[m_toneMapMode].reduction ? kModes[m_toneMapMode].reduction
                                                                          : kAverageReduction;
        if (D3D11::ShaderTechnique* reduce = shader.GetTechniqueByName(reduction))
        {
            // Each pass reads the level above through a view of that level alone while writing its
            // own, so one texture can serve as source and target. The shader views get their own
            // bound, since only the target views were counted above.
            for (uint32_t level = 1; level < mipCount && level < chain->m_levelShaderViews.size(); ++level)
            {
                BindView(shader, "INPUTBUFFER", chain->m_levelShaderViews[level - 1].Get());
                (void)GlowPasses::DrawInto(shader, ctx, triangle, reduce,
                                           chain->m_levelRenderTargetViews[level].Get());
            }
        }
        // The reduction loop left a chain level in INPUTBUFFER; without this the operator would
        // map luminance instead of the layer.
        BindTexture(shader, "INPUTBUFFER", multisampled ? nullptr : inputTexture);

        // The stored luminance moves towards the measured one in a fresh
        // target; the previous one goes back to the cache.
        BindTexture(shader, "DOWNSAMPLELUMINANCETEXTURE", chain.Get());
        BindTexture(shader, "AVERAGELUMINANCEBUFFER",
                    m_adaptedLuminance ? m_adaptedLuminance->m_texture.Get() : nullptr);
        D3D11::RenderTargetLease adapted =
            cache->LeaseRenderTarget(kAdaptedLuminanceSize, kAdaptedLuminanceSize, kLuminanceFormat, 1);
        // A pass cannot read the texture it writes, hence the separate target. If the lease or the
        // draw fails, the previous luminance is kept.
        if (adapted && GlowPasses::DrawInto(shader, ctx, triangle, shader.GetTechniqueByName("AdaptAverageLuminance"),
                                            adapted))
            m_adaptedLuminance = std::move(adapted);
        BindTexture(shader, "DOWNSAMPLELUMINANCETEXTURE", nullptr);
        // Bound again because the move may have replaced the target bound above; the operator thus
        // sees this frame's adaptation.
        BindTexture(shader, "AVERAGELUMINANCEBUFFER",
                    m_adaptedLuminance ? m_adaptedLuminance->m_texture.Get() : nullptr);

        if (known)
        {
            D3D11::ShaderTechnique* const op =
                FindPass(shader, kModes[m_toneMapMode].op, multisampled, name, sizeof(name));
            if (op)
            {
                D3D11::RenderTargetLease result =
                    cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
                // The swap depends on a successful draw, so a failed one leaves the layer's image
                // in place.
                if (result && GlowPasses::DrawInto(shader, ctx, triangle, op, result))
                    ReplaceChainImage(*cache, inOut, result);
            }
        }
    }
    // The shader outlives this call, so its slots are emptied before the cache can hand these
    // textures out as render targets.
    BindTexture(shader, "INPUTBUFFER", nullptr);
    BindView(shader, "INPUTBUFFERMS", nullptr);
    BindTexture(shader, "AVERAGELUMINANCEBUFFER", nullptr);
    // No later stage converts the image to gamma again.
    if (renderManager)
        renderManager->m_gammaConversionPending = false;
}

} // namespace Halvenmark::Fwd
