/*
 * Corrects brightness and contrast with the help of a blurred copy of the image that stands for
 * each pixel's surroundings. Render shrinks the input twice, smooths the small copy, and draws the
 * ColourCorrect technique with both images bound. Intermediate targets are held in leases, so they
 * go back to the cache on every way out. The slot changes only after a successful draw.
 */
#include "Fwd/PostProcess/Colour/LocalContrastPostProcessNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kLocalContrastShader;
extern const size_t kLocalContrastShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace LocalContrastDetail {

constexpr const char* kBuiltInShaderKey = "LocalContrastPostProcessNode/builtInShader";
constexpr float kLocalContrastActiveThreshold = 0.1f;

} // namespace LocalContrastDetail

Core::Matrix LocalContrastPostProcessNode::AdjustmentMatrix(float brightness, float contrast)
{
    Core::Matrix m;
    const float scale = brightness * contrast;
    const float offset = 0.5f - 0.5f * contrast;
    for (int i = 0; i < 3; ++i)
    {
        m.m[i][i] = scale;
        // The offset sits in the fourth row, which suits row vectors multiplied from the left.
        m.m[3][i] = offset;
    }
    return m;
}

LocalContrastPostProcessNode::LocalContrastPostProcessNode()
    : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef)
{
}

LocalContrastPostProcessNode::~LocalContrastPostProcessNode()
{
    // Must precede the reset, or m_shader could be left pointing at a released effect.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    // Members are destroyed after this body, so the geometry is unbound while m_triangle still
    // holds it.
    if (m_triangle)
        BaseGeometry::UnbindAll();
}

BaseShader* LocalContrastPostProcessNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(LocalContrastDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kLocalContrastShader,
                                                               EmbeddedEffectBlob::kLocalContrastShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* LocalContrastPostProcessNode::CreateClone()
{
    return new LocalContrastPostProcessNode();
}

void LocalContrastPostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void LocalContrastPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // An inactive node returns before the shader is loaded, so it costs no effect creation.
    if (!HasActiveFlag() || m_active.m_currentValue < LocalContrastDetail::kLocalContrastActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!m_shader || !input || !input->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    shader.SetMatrixParam("HSVMATRIX", AdjustmentMatrix(m_brightness.m_currentValue, m_contrast.m_currentValue));
    D3D11::Texture* const inputTexture = input->m_texture.Get();
    shader.SetParam("COLOURBUFFER", inputTexture);
    shader.SetParam("LOCALWEIGHT", m_localAreaSize.m_currentValue);

    // The surroundings: the image halved twice and smoothed. An image too
    // small to halve twice stays as it is.
    D3D11::RenderTargetLease half;
    // PyrDownsample hands back a bare pointer, so it is wrapped at once; the early returns below
    // then need no clean-up of their own.
    if (D3D11::RenderTarget* made = m_imageUtils.PyrDownsample(inputTexture, ctx, 0))
        half = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, made);
    if (!half)
        return;
    D3D11::RenderTargetLease quarter;
    // Works from the half-size image, so 1920 x 1080 goes through 960 x 540 to 480 x 270.
    if (D3D11::RenderTarget* made = m_imageUtils.PyrDownsample(half->m_texture.Get(), ctx, 0))
        quarter = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, made);
    if (!quarter)
        return;
    for (int32_t i = 0; i < kSmoothPasses; ++i)
        m_imageUtils.SmoothInPlace(quarter, ctx);

    // Bound only after the smoothing loop, so that the pass samples the finished surroundings.
    shader.SetParam("BLURREDCOLOURBUFFER", quarter->m_texture.Get());
    SetBlendParameters(&shader);
    if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName("ColourCorrect"))
    {
        const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
        // The result matches the input in size, format and sample count, so it can take its place
        // in the slot.
        D3D11::RenderTargetLease result =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        // desc refers into the input image, so it must not be used once ReplaceChainImage has run.
        // If the draw fails, result gives its target back and inOut is untouched.
        if (result && GlowPasses::DrawInto(shader, ctx, m_triangle.Get(), technique, result))
            ReplaceChainImage(*cache, inOut, result);
    }
    shader.SetParam("COLOURBUFFER", static_cast<D3D11::Texture*>(nullptr));
    // quarter goes back to the cache when the method ends, so the shader must not keep its
    // texture.
    shader.SetParam("BLURREDCOLOURBUFFER", static_cast<D3D11::Texture*>(nullptr));
}

} // namespace Halvenmark::Fwd
