/*
 * Applies FXAA to the image a post-process chain passes along. Execute hands over to the base's
 * standard path, while Render draws an optional normalising pass and then the FXAA pass, each into
 * its own leased target. The caller's image is replaced only once the FXAA draw has succeeded; on
 * any other path the pointer stays as it was.
 */
#include "Fwd/PostProcess/Lens/FXAANode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFXAAShader;
extern const size_t kFXAAShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FXAADetail {

constexpr const char* kBuiltInShaderKey = "FXAANode/builtInShader";

void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

Core::Ref<BaseGeometry> MakeStrip()
{
    // No vertex stream is attached, so the vertex shader has to produce the corners itself: four
    // strip vertices make the two triangles of a quad.
    Core::Ref<BaseGeometry> strip =
        CreateStreamlessGeometry(static_cast<uint32_t>(Platform::Gpu::PrimitiveTopology::TriangleStrip));
    strip->m_vertexCount = 4;
    strip->m_primitiveCount = 2;
    return strip;
}

} // namespace FXAADetail

FXAANode::FXAANode() : m_stripGeometry(FXAADetail::MakeStrip()) {}

FXAANode::~FXAANode()
{
    // Cleared before the reference is released, so m_shader does not outlive the built-in effect
    // it may point at.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FXAANode::GetBuiltInShader()
{
    // A failed lookup leaves the member empty, so the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            FXAADetail::kBuiltInShaderKey, EmbeddedEffectBlob::kFXAAShader, EmbeddedEffectBlob::kFXAAShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* FXAANode::CreateClone()
{
    return new FXAANode();
}

void FXAANode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void FXAANode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!m_shader || !input || !input->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    BaseGeometry* const strip = m_stripGeometry.Get();

    FXAADetail::SetTexture(shader, "COLOURBUFFER", input->m_texture.Get());
    D3D11::RenderTargetLease normalised;
    // The normalising pass is optional: without the technique, the lease or a successful draw,
    // FXAA reads the input directly.
    if (D3D11::ShaderTechnique* normalise = shader.GetTechniqueByName("NormaliseInput"))
    {
        normalised = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        if (normalised && !GlowPasses::DrawInto(shader, ctx, strip, normalise, normalised))
            normalised.Reset();
    }
    // The untouched input stays available beside the normalised image, whichever of the two
    // COLOURBUFFER ends up with.
    FXAADetail::SetTexture(shader, "ORIGINALCOLOURBUFFER", input->m_texture.Get());
    FXAADetail::SetTexture(shader, "COLOURBUFFER", normalised ? normalised->m_texture.Get() : input->m_texture.Get());

    D3D11::ShaderTechnique* const fxaa = shader.GetTechniqueByName("RenderFXAA");
    if (!fxaa)
        return;
    // The output copies the input's size, format and sample count, so it can stand in for it
    // further along the chain.
    if (D3D11::RenderTargetLease output =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count))
    {
        if (GlowPasses::DrawInto(shader, ctx, strip, fxaa, output))
        {
            ReplaceChainImage(*cache, inOut, output);
        }
    }
}

} // namespace Halvenmark::Fwd
