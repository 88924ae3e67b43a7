/*
 * Compresses textures to block formats on the GPU and, as a post effect, shows a layer's image
 * after a trip through BC1. The public Compress calls each describe their format in an Operation
 * and hand it to one shared routine, which draws the source into a block-aligned copy, lets a
 * compute shader write one integer texel per 4 x 4 block, and copies those bits into the
 * compressed output. Render compresses without alpha through the same route and then draws the
 * blocks back at the original size. The effect is shared between nodes through the render
 * services, so bindings made for one step are cleared again after it.
 */
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDXTCompressShader;
extern const size_t kDXTCompressShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// The key the built-in effect is shared under in the render services.
constexpr const char* kBuiltInShaderKey = "DXTCompressionPostProcess/builtInShader";

// Applied to the Active envelope when jobs are submitted.
constexpr float kMinimumActive = 0.1f;

// The two output variables match the two block sizes: the first is used for 8-byte blocks, the
// second for 16-byte ones.
constexpr const char* kOutputBlocks = "OUTPUTTEXTURE";
constexpr const char* kOutputWideBlocks = "OUTPUTDXT5TEXTURE";

// The effect needs a device; without one nothing is made, and the first
// use with a device makes it.
D3D11::SharedRef<BaseShader> TakeBuiltInEffect()
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return {};
    return services->Shared<BaseShader>(kBuiltInShaderKey, [] {
        auto* shader = new BaseShader();
        // A blob the effect layer refuses leaves an effect without
        // techniques: the passes are then skipped.
        (void)shader->Create(EmbeddedEffectBlob::kDXTCompressShader, EmbeddedEffectBlob::kDXTCompressShaderSize, 0);
        return shader;
    });
}

// Calls run only once the named technique has been found and set. Otherwise the step is skipped
// silently and the caller goes on to its unbinding.
void RunTechnique(BaseShader& shader, const char* name, const auto& run)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    if (technique && shader.SetTechnique(technique))
        run();
}

} // namespace

// The effect may be empty here when no device exists yet; GetBuiltInShader then tries again on a
// later use.
DXTCompressionPostProcess::DXTCompressionPostProcess() : m_builtInShader(TakeBuiltInEffect()) {}

DXTCompressionPostProcess::~DXTCompressionPostProcess()
{
    // The context keeps the last draw's input layout (the effect's) and the
    // shared quad's streams; this node may be the last holder of either.
    if (m_builtInShader || m_quad)
        BaseGeometry::UnbindAll();
    // m_shader may refer to the effect released below, and the base destructor has yet to run, so
    // it must not be left pointing there.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

// Only looks the effect up and never creates it; the result is null without render services.
BaseShader* DXTCompressionPostProcess::SharedEffect()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kBuiltInShaderKey) : nullptr;
}

BaseShader* DXTCompressionPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = TakeBuiltInEffect();
    return m_builtInShader.Get();
}

// ---- Compression ----------------------------------------------------------------------

bool DXTCompressionPostProcess::CompressDXT1(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx,
                                             bool alpha)
{
    // A BC1 block takes 8 bytes, the size of one R32G32 texel, so each texel written by the
    // compute pass is one finished block.
    static constexpr Operation kDXT1{Format::BC1_Unorm, Format::R32G32_Uint, "CopySources", "DXT1Compress",
                                     kOutputBlocks,     "DXT1Compress"};
    // The same compute technique serves both cases; only the threshold passed to it tells them
    // apart.
    const float threshold = alpha ? kAlphaThreshold : kNoAlphaThreshold;
    return Compress(kDXT1, output, source, ctx, &threshold);
}

bool DXTCompressionPostProcess::CompressDXT5(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx)
{
    // BC3 blocks take 16 bytes, hence the four-component integer format and the wide output
    // variable.
    static constexpr Operation kDXT5{Format::BC3_Unorm, Format::R32G32B32A32_Uint, "CopySources", "DXT5Compress",
                                     kOutputWideBlocks, "DXT5Compress"};
    return Compress(kDXT5, output, source, ctx, nullptr);
}

bool DXTCompressionPostProcess::CompressHapQ(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx)
{
    // Shares the compute technique and formats of DXT5 and differs in the copy technique, so
    // whatever sets HapQ apart has to happen while the source is copied. The separate label keeps
    // its timing distinct.
    static constexpr Operation kHapQ{Format::BC3_Unorm, Format::R32G32B32A32_Uint, "CopySourcesHapQ", "DXT5Compress",
                                     kOutputWideBlocks, "HapQCompress"};
    return Compress(kHapQ, output, source, ctx, nullptr);
}

bool DXTCompressionPostProcess::CompressBC4(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx)
{
    // BC4 blocks are 8 bytes like those of BC1, so the same integer format and output variable
    // fit.
    static constexpr Operation kBC4{Format::BC4_Unorm, Format::R32G32_Uint, "CopySources", "BC4Compress",
                                    kOutputBlocks,     "BC4Compress"};
    return Compress(kBC4, output, source, ctx, nullptr);
}

bool DXTCompressionPostProcess::Compress(const Operation& operation, D3D11::Texture* output, D3D11::Texture* source,
                                         RenderContext& ctx, const float* alphaThreshold)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_shader || !output || !source || !output->m_texture || !source->m_textureView || !cache || !context)
        return false;
    // Block formats store whole 4 x 4 blocks, so the working size is rounded up and the caller's
    // output must already have that size.
    const uint32_t width = RoundUpToBlock(source->m_desc.width);
    const uint32_t height = RoundUpToBlock(source->m_desc.height);
    // The final copy neither converts nor scales, so format and size must match exactly; a
    // mismatch or an empty source is refused before anything is leased.
    if (output->m_desc.format != operation.outputFormat || output->m_desc.width != width ||
        output->m_desc.height != height || width == 0 || height == 0)
        return false;

    D3D11::RenderTargetLease copy = cache->LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
    // One texel stands for one block: 1920 x 1080 needs 480 x 270 texels.
    D3D11::TextureLease blocks = cache->LeaseTexture(width / 4, height / 4, operation.blockFormat,
                                                     operation.blockFormat, 1, true, operation.blockFormat);
    if (!copy || !copy->m_texture || !blocks || !blocks->m_texture)
        return false;
    // The order is fixed: the encoder reads the aligned copy, and the resource copy reads the
    // encoder's blocks.
    CopySource(operation, *copy, *source, ctx);
    EncodeBlocks(operation, *blocks, *copy, ctx, alphaThreshold);
    // Direct3D 11 does not let a compute shader write to a block-compressed texture, so the blocks
    // are written as integers and moved over bit for bit. The copy is allowed because one integer
    // texel is as large as one compressed block.
    context->CopyResource(output->m_texture.Get(), blocks->m_texture.Get());
    return true;
}

void DXTCompressionPostProcess::CopySource(const Operation& operation, D3D11::RenderTarget& copy,
                                           D3D11::Texture& source, RenderContext& ctx)
{
    D3D11::Texture* input = &source;
    m_shader->SetTextureParam("INPUTTEXTURE", &input);
    RunTechnique(*m_shader, operation.copyTechnique, [&] {
        D3D11::RenderTarget* const targets[1] = {&copy};
        // Leaves before anything is pushed, or when the push fails, so the pop below is reached
        // only with a matching push.
        if (!m_quad || !ctx.Services()->Device().PushRenderTargets(targets, 1, nullptr, false))
            return;
        (void)m_quad->Draw(ctx, m_shader);
        (void)ctx.Services()->Device().PopRenderTargets();
    });
    // The effect outlives this call and is shared, so it should not go on referring to the
    // caller's texture.
    D3D11::Texture* const none = nullptr;
    m_shader->SetTextureParam("INPUTTEXTURE", &none);
}

void DXTCompressionPostProcess::EncodeBlocks(const Operation& operation, D3D11::Texture& blocks,
                                             D3D11::RenderTarget& copy, RenderContext& ctx,
                                             const float* alphaThreshold)
{
    D3D11::Texture* input = copy.m_texture.Get();
    m_shader->SetTextureParam("INPUTTEXTURE", &input);
    m_shader->SetWritable(operation.outputVariable, &blocks);
    // Only the DXT1 operation passes a threshold; the others give null and leave the parameter
    // alone.
    if (alphaThreshold)
        m_shader->SetFloatParam("DXT1ALPHATHRESHOLD", *alphaThreshold);
    RunTechnique(*m_shader, operation.computeTechnique, [&] {
        ComputeProfileLabel label(operation.timerLabel, this);
        // The group count comes from the aligned copy, not from the source, so partly filled
        // blocks at the edges are covered too.
        m_shader->Dispatch(ctx, GroupCount(copy.m_desc.width), GroupCount(copy.m_desc.height), 1);
    });
    // Both textures are leases held by Compress, so the shared effect must let go of them before
    // they return to the cache.
    m_shader->SetWritable(operation.outputVariable, static_cast<const D3D11::Texture*>(nullptr));
    D3D11::Texture* const none = nullptr;
    m_shader->SetTextureParam("INPUTTEXTURE", &none);
}

// ---- The post effect ------------------------------------------------------------------

void DXTCompressionPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

void DXTCompressionPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!IsEnabled() || !HasActiveFlag())
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* input = inOut;
    if (!m_shader || !cache || !input || !input->m_texture)
        return;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // Sized to whole blocks because CompressDXT1 accepts no other output size. Despite its name it
    // holds compressed blocks, which the GPU decodes when the texture is sampled.
    D3D11::TextureLease decoded = cache->LeaseTexture(RoundUpToBlock(desc.width), RoundUpToBlock(desc.height),
                                                      Format::BC1_Unorm, Format::Unknown, 1, false, Format::Unknown);
    // Without blocks there is nothing to show: the layer keeps its image.
    if (!decoded || !CompressDXT1(decoded, input->m_texture.Get(), ctx, false))
        return;
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName("CopyToOutput");
    if (!technique)
        return;
    // Uses the unrounded size of the input, so the padding added for whole blocks does not reach
    // the chain.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return;
    D3D11::Texture* blocks = decoded.Get();
    m_shader->SetTextureParam("DXTTEXTURE", &blocks);
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    if (services->Device().PushRenderTargets(targets, 1, nullptr, false))
    {
        m_shader->SetTechnique(technique);
        (void)m_quad->Draw(ctx, m_shader);
        (void)services->Device().PopRenderTargets();
    }
    // The blocks are leased only for this call, so the shared effect drops its reference before
    // the lease ends.
    D3D11::Texture* const none = nullptr;
    m_shader->SetTextureParam("DXTTEXTURE", &none);
    ReplaceChainImage(*cache, inOut, output);
}

void DXTCompressionPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // A nearly inactive effect is stopped here, before any job is submitted, which saves the
    // compression altogether.
    if (!IsEnabled() || !HasActiveFlag() || m_active.m_currentValue < kMinimumActive)
        return;
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

Core::BaseNode* DXTCompressionPostProcess::CreateClone()
{
    // The constructor gives the clone its own reference to the shared effect; this node's settings
    // are not copied here.
    return new DXTCompressionPostProcess();
}

} // namespace Halvenmark::Fwd
