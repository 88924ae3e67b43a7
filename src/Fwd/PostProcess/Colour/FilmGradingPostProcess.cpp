/*
 * Applies blur, colour trails, tone curve, vignette and grain in one full-screen pass driven by
 * envelopes. There are two ways in: Execute works directly on the composition buffer of a render
 * layer, and Render works on an image handed over in a slot. Both make sure a shader is loaded and
 * then call ApplyGrading, which sets the parameters and may replace the target in the slot.
 * Execute must then bring the layer's lease into line with the new target.
 */
#include "Fwd/PostProcess/Colour/FilmGradingPostProcess.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFilmGradingShader;
extern const size_t kFilmGradingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FilmGradingDetail {

constexpr const char* kBuiltInShaderKey = "FilmGradingPostProcess/builtInShader";

} // namespace FilmGradingDetail

FilmGradingPostProcess::FilmGradingPostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

FilmGradingPostProcess::~FilmGradingPostProcess()
{
    // Clears the plain pointer if it refers to the built-in effect, whose reference is released
    // next.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FilmGradingPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(FilmGradingDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kFilmGradingShader,
                                                               EmbeddedEffectBlob::kFilmGradingShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* FilmGradingPostProcess::CreateClone()
{
    return new FilmGradingPostProcess();
}

int32_t FilmGradingPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blurAmount, &m_blurScale, &m_chromaticAmount, &m_vignetteWidth,
                                           &m_toneMapGamma, &m_noiseAmount, &m_centreX, &m_centreY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// At a blur scale of 1 the trail is 20 texels on an image 1920 wide and 40 on one 3840 wide,
// giving 20 and 40 taps. A scale of 6 at 1920 would ask for 120 and is held at 100.
int32_t FilmGradingPostProcess::TapCount(bool normalise, float blurScale, uint32_t width)
{
    if (normalise)
        return kNormalisedTaps;
    // The trail over one texel's width, worked in double so that a trail of
    // exactly n texels gives n taps.
    const double texels = double(blurScale) * 20.0 * double(width) / double(kReferenceWidth);
    // Written as a negated comparison so that NaN, like zero and negative scales, ends up at one
    // tap.
    if (!(texels >= 1.0))
        return 1;
    // The cap is tested before the conversion, because converting a double too large for int32_t
    // is undefined.
    return texels >= double(kMaxTaps) ? kMaxTaps : int32_t(texels);
}

void FilmGradingPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // The first layer stands in when the context names none; the count check above guarantees that
    // it exists.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTargetLease& composition = layer->m_compositionBuffer;
    D3D11::RenderTarget* target = composition.Get();
    if (!target)
        return;
    ApplyGrading(target, ctx, renderManager->m_linearSpaceLighting);
    // An unchanged pointer means that no new image was made, so the lease still describes its
    // target.
    if (target == composition.Get())
        return;
    // The pass gave the old image back to the cache and holds the new
    // one's lock, which the layer takes over.
    (void)composition.Detach();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // Detach above only forgets the old pointer; resetting the lease instead would give the same
    // target back twice. The new target is then tied to the cache's pool, or held as unpooled when
    // there is no cache.
    composition = cache ? D3D11::RenderTargetLease(*cache, cache->m_renderTargets, target)
                        : D3D11::RenderTargetLease::Unpooled(target);
}

void FilmGradingPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < 0.1f)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    // This path always tells the shader that lighting is not in linear space, whereas Execute
    // passes on the manager's setting.
    ApplyGrading(inOut, ctx, false);
}

void FilmGradingPostProcess::ApplyGrading(D3D11::RenderTarget*& inOut, RenderContext& ctx, bool linearSpaceLighting)
{
    // The shader is not loaded here, so a caller that has not set m_shader gets its image back
    // unchanged.
    if (!m_shader || !inOut || !inOut->m_texture)
        return;
    BaseShader& shader = *m_shader;
    const uint32_t width = inOut->m_desc.width, height = inOut->m_desc.height;
    const bool normalise = m_normaliseBlurSteps != 0;
    const float trail = TrailLength(m_blurScale.m_currentValue);
    const int32_t taps = TapCount(normalise, m_blurScale.m_currentValue, width);
    shader.SetFloatParam("BLURAMOUNT", m_blurAmount.m_currentValue);
    // The shader gets the step between taps, not the whole trail. At a scale of 1 that is (20 /
    // 1920) / 20, or 1/1920: one texel at 1920 wide, two at 3840 with normalised taps. taps is at
    // least 1, so this never divides by zero.
    shader.SetFloatParam("BLURSCALE", trail / float(taps));
    shader.SetFloatParam("CHROMATICAMOUNT", m_chromaticAmount.m_currentValue);
    shader.SetFloatParam("VIGNETTEWIDTH", m_vignetteWidth.m_currentValue);
    shader.SetFloatParam("TONEMAPGAMMA", m_toneMapGamma.m_currentValue);
    shader.SetFloatParam("NOISEAMOUNT", m_noiseAmount.m_currentValue);
    // The envelope counts upwards while texture coordinates run downwards, hence the sign: 0.25
    // becomes -0.25.
    shader.SetParam("CENTREPOS", Core::Vector2(m_centreX.m_currentValue, -m_centreY.m_currentValue));
    shader.SetUIntParam("LINEARSPACELIGHTING", linearSpaceLighting ? 1u : 0u);
    shader.SetParam("INVRENDERTARGETSIZE", Core::Vector2(1.0f / float(std::max(width, 1u)),
                                                         1.0f / float(std::max(height, 1u))));
    shader.SetIntParam("NUMTAPSREQUIRED", taps);
    (void)RenderSinglePass(inOut, ctx, normalise ? kTechniqueFixed : kTechniqueVariable, m_triangle.Get());
}

} // namespace Halvenmark::Fwd
