/*
 * Sharpens the chain image by comparing it with a blurred copy of itself. Render sets the
 * parameters, alternates horizontal and vertical blur passes between leased targets, and then
 * draws the final pass with both the input and the blur bound. The input is read throughout and
 * not drawn to; inOut changes only after the final draw has succeeded, so every earlier exit
 * leaves the chain with the image it had.
 */
#include "Fwd/PostProcess/Lens/SharpenPostProcess.h"

#include <utility>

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
extern const uint8_t* const kSharpenShader;
extern const size_t kSharpenShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace SharpenDetail {

constexpr const char* kBuiltInShaderKey = "SharpenPostProcess/builtInShader";

// Takes the pointer by value to have an address to pass on, so callers can give a temporary or
// nullptr.
void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

} // namespace SharpenDetail

// The factory's reference is adopted, not added to; a second count would keep the geometry alive
// after the node.
SharpenPostProcess::SharpenPostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

SharpenPostProcess::~SharpenPostProcess()
{
    // Clears the base's pointer before the reference it may rely on is dropped; a shader set from
    // elsewhere stays.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* SharpenPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(SharpenDetail::kBuiltInShaderKey, EmbeddedEffectBlob::kSharpenShader,
                                                 EmbeddedEffectBlob::kSharpenShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* SharpenPostProcess::CreateClone()
{
    return new SharpenPostProcess();
}

int32_t SharpenPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_amount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_radius);
    return count;
}

void SharpenPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void SharpenPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < 0.1f)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!m_shader || !input || !input->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;

    SetBlendParameters(&shader);
    const float radius = m_radius.m_currentValue;
    shader.SetFloatParam("AMOUNT", m_amount.m_currentValue);
    shader.SetFloatParam("RADIUS", radius);
    // Turns the tap spacing from texels into texture coordinates for each axis. A radius of 2 at
    // 1920 x 1080 gives about 0.00104 and 0.00185, the same distance in texels both ways.
    shader.SetParam("BLURSTEPSIZE", Core::Vector2(radius / float(desc.width), radius / float(desc.height)));

    // Each iteration blurs the current image across, then down; the input
    // itself is never given back by the blur.
    D3D11::ShaderTechnique* const blurX = shader.GetTechniqueByName("BlurX");
    D3D11::ShaderTechnique* const blurY = shader.GetTechniqueByName("BlurY");
    D3D11::RenderTargetLease blurred;
    // Half of the separable blur would smear in one direction only, so both techniques must exist.
    if (blurX && blurY)
    {
        for (int32_t i = 0; i < m_blurIterations; ++i)
        {
            D3D11::RenderTargetLease across = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
            D3D11::RenderTargetLease down = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
            // Keeps the last complete iteration, or no blur at all if the first one fails.
            if (!across || !down)
                break;
            SharpenDetail::SetTexture(shader, "INPUTBUFFER",
                                      blurred ? blurred->m_texture.Get() : input->m_texture.Get());
            (void)GlowPasses::DrawInto(shader, ctx, m_quad.Get(), blurX, across);
            SharpenDetail::SetTexture(shader, "INPUTBUFFER", across->m_texture.Get());
            (void)GlowPasses::DrawInto(shader, ctx, m_quad.Get(), blurY, down);
            // The move returns the previous iteration's image to the cache, so at most three blur
            // targets are leased at a time, whatever the iteration count.
            blurred = std::move(down);
        }
    }
    // The loop left this semantic on a texture whose lease has ended, so the input has to be bound
    // again. With no finished iteration the blur is bound as null.
    SharpenDetail::SetTexture(shader, "INPUTBUFFER", input->m_texture.Get());
    SharpenDetail::SetTexture(shader, "BLURBUFFER", blurred ? blurred->m_texture.Get() : nullptr);

    D3D11::ShaderTechnique* const apply = shader.GetTechniqueByName("ApplySharpen");
    if (!apply)
        return;
    // The blur targets have one sample, but the result takes the input's sample count to fit its
    // place in the chain.
    if (D3D11::RenderTargetLease result =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count))
    {
        if (GlowPasses::DrawInto(shader, ctx, m_triangle.Get(), apply, result))
        {
            // desc refers into the input target, so nothing may read it after this call has
            // replaced the image.
            ReplaceChainImage(*cache, inOut, result);
        }
    }
}

} // namespace Halvenmark::Fwd
