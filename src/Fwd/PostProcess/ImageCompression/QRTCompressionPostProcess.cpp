/*
 * Splits the red and green of a texture into a small corner plane and a buffer of per-block
 * residuals, and turns them back into an image. CompressQRTBlocks does the work both routes share:
 * a quad pass fills the corner plane, then a compute pass reads it and writes the blocks. From
 * there Render decodes the planes into a target that replaces the layer's image, while
 * CompressQRTBlocksToStaging copies them where the CPU can read them. Both planes are borrowed
 * from the render target cache, so whoever receives them must return them.
 */
#include "Fwd/PostProcess/ImageCompression/QRTCompressionPostProcess.h"

#include <new>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kQRTCompressShader;
extern const size_t kQRTCompressShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kBuiltInShaderKey = "QRTCompressionPostProcess/builtInShader";
constexpr Format kCornerFormat = Format::R16G16_Float;

// Adding multiple - 1 before the truncating division lifts a partial step to the next one: 1080
// with 16 gives 1095 / 16 = 68, so 1088, while 1920 stays 1920. Zero stays zero, and the multiple
// must not be zero.
uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

D3D11::RenderTargetCache* CacheOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

// Draws the technique with the quad into the target; a missing technique
// leaves the target as it is.
void DrawInto(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, const char* technique,
              D3D11::RenderTarget* target)
{
    RenderServices* services = ctx.Services();
    // The technique is chosen before the target is pushed, so this early return has nothing to
    // pop.
    if (!services || !quad || !SelectTechnique(shader, technique))
        return;
    D3D11::RenderTarget* const targets[1] = {target};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    (void)quad->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
}

// Gives both planes back to the cache and clears the slots.
void GiveBack(D3D11::RenderTargetCache& cache, D3D11::RenderTarget*& corners, D3D11::StructuredBuffer*& blocks)
{
    // Either plane can be null, as one request to the cache may succeed while the other fails. The
    // parameters are references, so clearing them reaches the caller's pointers and a second call
    // does nothing.
    if (corners)
        cache.UnlockRenderTarget(corners);
    if (blocks)
        cache.UnlockEntry(cache.m_structuredBuffers, blocks);
    corners = nullptr;
    blocks = nullptr;
}

// A staging slot holds a plane only when it has the plane's shape and can
// be read by the CPU.
bool StagingTextureFits(const D3D11::Texture* staging, const D3D11::RenderTarget& corners)
{
    return staging && staging->m_texture && staging->m_desc.width == corners.m_desc.width &&
           staging->m_desc.height == corners.m_desc.height && staging->m_desc.format == corners.m_desc.format &&
           staging->m_desc.usage == Platform::Gpu::Usage::Staging;
}

bool StagingBufferFits(const D3D11::StructuredBuffer* staging, const D3D11::StructuredBuffer& blocks)
{
    // The buffer is judged apart from the texture because its count does not fix the plane's
    // shape: 2 x 8 and 4 x 4 blocks both make 16 elements, so the buffer can be kept while the
    // texture is made again.
    return staging && staging->m_buffer && staging->m_elementCount == blocks.m_elementCount &&
           staging->m_elementSize == blocks.m_elementSize &&
           staging->m_desc.usage == Platform::Gpu::Usage::Staging;
}

} // namespace

QRTCompressionPostProcess::PlaneSize QRTCompressionPostProcess::PlanesOf(uint32_t width, uint32_t height)
{
    // Padding to 16 before dividing by 8 makes both counts even. A 1920 x 1080 source is padded to
    // 1920 x 1088 and gives 240 x 136 blocks; a width of 20 becomes 32 and gives 4 blocks, not 3.
    return PlaneSize{RoundUp(width, kPadding) / kBlockSize, RoundUp(height, kPadding) / kBlockSize};
}

QRTCompressionPostProcess::QRTCompressionPostProcess() = default;

QRTCompressionPostProcess::~QRTCompressionPostProcess()
{
    // GetEffect may have stored the built-in effect in m_shader. It is cleared before the
    // reference is dropped, so the base destructor, which runs next, does not find a pointer this
    // node no longer keeps alive.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* QRTCompressionPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kBuiltInShaderKey, EmbeddedEffectBlob::kQRTCompressShader,
                                                 EmbeddedEffectBlob::kQRTCompressShaderSize);
    return m_builtInShader.Get();
}

BaseShader* QRTCompressionPostProcess::GetEffect()
{
    // A shader already chosen wins. Otherwise the built-in one is remembered here, and while none
    // can be had the next call tries again.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

bool QRTCompressionPostProcess::CompressQRTBlocks(D3D11::RenderTarget*& corners, D3D11::StructuredBuffer*& blocks,
                                                  D3D11::Texture* source, RenderContext& ctx)
{
    // Cleared before the first test, so an early return never leaves the caller with stale
    // pointers to give back.
    corners = nullptr;
    blocks = nullptr;
    BaseShader* shader = GetEffect();
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    if (!shader || !source || !source->m_texture || !cache)
        return false;
    const PlaneSize planes = PlanesOf(source->m_desc.width, source->m_desc.height);
    // A source with a zero side has no blocks, so it stops here before empty resources are
    // requested.
    if (planes.BlockCount() == 0)
        return false;

    // Corner pass: one texel per block, hole-filled from the block's
    // neighbourhood.
    corners = cache->GetRenderTarget(planes.blocksAcross, planes.blocksDown, kCornerFormat, 1);
    // One 64-byte element per block: 240 x 136 blocks take 32640 elements, or 2088960 bytes.
    blocks = cache->GetStructuredBuffer(planes.BlockCount(), sizeof(QRT2Block), false, false);
    if (!corners || !blocks)
    {
        GiveBack(*cache, corners, blocks);
        return false;
    }
    // DrawInto does not report a skipped draw; the clear makes the plane hold zeros in that case.
    corners->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    SetTexture(*shader, "INPUTTEXTURE", source);
    DrawInto(*shader, ctx, m_quad.Get(), "DownsampleSource", corners);

    // Block pass: one group per block, one thread per pixel.
    SetTexture(*shader, "DOWNSAMPLEDTEXTURE", corners->m_texture.Get());
    {
        ComputeProfileLabel label("CompressQRTBlocks");
        blocks->ClearUAVUint(0);
        SetWritable(*shader, "RWBLOCKBUFFER", blocks);
        if (SelectTechnique(*shader, "CompressBlocks"))
            shader->Dispatch(ctx, planes.blocksAcross, planes.blocksDown, 1);
        // A buffer is bound for writing or for reading, never both: the
        // decode reads this one next.
        SetWritable(*shader, "RWBLOCKBUFFER", nullptr);
    }
    // The effect outlives this call, while the corner plane goes back to the cache and may next be
    // bound as a target. Direct3D 11 does not allow a resource to be read and rendered to at once,
    // so no input stays bound.
    SetTexture(*shader, "INPUTTEXTURE", nullptr);
    SetTexture(*shader, "DOWNSAMPLEDTEXTURE", nullptr);
    return true;
}

void QRTCompressionPostProcess::ReportReshapedStaging()
{
    if (m_reshapeReported)
        return;
    m_reshapeReported = true;
    HM_REPORT(Core::Warning, "") << "QRT compression: the staging planes given do not fit this frame's planes; "
                                    "they are made again at the frame's size.";
}

bool QRTCompressionPostProcess::CompressQRTBlocksToStaging(Core::Ref<D3D11::Texture>& stagingTexture,
                                                           Core::Ref<D3D11::StructuredBuffer>& stagingBuffer,
                                                           D3D11::Texture* source, RenderContext& ctx)
{
    D3D11::RenderTarget* corners = nullptr;
    D3D11::StructuredBuffer* blocks = nullptr;
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // Compression comes last in the test, so a missing cache or context returns before any plane
    // has been borrowed.
    if (!cache || !context || !CompressQRTBlocks(corners, blocks, source, ctx))
        return false;

    // Reused slots must hold exactly this frame's planes: a copy between
    // resources of different shapes fails, and the reader would take the
    // rows of an earlier frame.
    Core::Ref<D3D11::Texture> texture = stagingTexture;
    Core::Ref<D3D11::StructuredBuffer> buffer = stagingBuffer;
    const bool textureFits = StagingTextureFits(texture.Get(), *corners);
    const bool bufferFits = StagingBufferFits(buffer.Get(), *blocks);
    // An empty slot is not reported, since a first call is expected to bring one.
    if ((texture && !textureFits) || (buffer && !bufferFits))
        ReportReshapedStaging();
    if (!textureFits)
    {
        // The new object's initial reference is taken over, not added to. Only the local reference
        // changes here; the caller's slot still holds its old texture.
        texture = Core::MakeRefAdopted(new D3D11::Texture);
        if (!texture->CreateStaging(corners->m_desc.width, corners->m_desc.height, corners->m_desc.format))
            texture = nullptr;
    }
    if (!bufferFits)
    {
        buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!buffer->CreateStaging(blocks->m_elementCount, blocks->m_elementSize))
            buffer = nullptr;
    }
    // The caller's slots are replaced together or not at all, so they never pair a new texture
    // with a buffer of another frame.
    const bool made = texture && buffer;
    if (made)
    {
        // The copies are queued on the GPU. The planes can still be returned to the cache right
        // below, because later work on them is queued behind these copies.
        context->CopyResource(texture->m_texture.Get(), corners->m_texture->m_texture.Get());
        context->CopyResource(buffer->m_buffer.Get(), blocks->m_buffer.Get());
        stagingTexture = std::move(texture);
        stagingBuffer = std::move(buffer);
    }
    GiveBack(*cache, corners, blocks);
    return made;
}

void QRTCompressionPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTarget* input = inOut;
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    BaseShader* shader = GetEffect();
    if (!HasActiveFlag() || !shader || !input || !input->m_texture || !cache)
        return;
    D3D11::RenderTarget* corners = nullptr;
    D3D11::StructuredBuffer* blocks = nullptr;
    if (!CompressQRTBlocks(corners, blocks, input->m_texture.Get(), ctx))
    {
        GiveBack(*cache, corners, blocks);
        return;
    }
    // The planes and the output are leases from here: back to the cache on
    // every way out, but for the output handed on as the result.
    const D3D11::RenderTargetLease cornerPlane(*cache, cache->m_renderTargets, corners);
    const D3D11::CacheLease<D3D11::StructuredBuffer> blockPlane(*cache, cache->m_structuredBuffers, blocks);
    // This refers into the input, so it is read before the input is replaced at the end. The
    // output takes the image's own size, not the padded one: 1080 rows, though the planes cover
    // 1088.
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    // Returning here leaves the layer's image as it was, and the two leases give the planes back.
    if (!output)
        return;
    // CompressQRTBlocks unbound both planes when it finished, so they are bound again for reading.
    SetTexture(*shader, "DOWNSAMPLEDTEXTURE", corners->m_texture.Get());
    SetReadable(*shader, "BLOCKBUFFER", blocks);
    DrawInto(*shader, ctx, m_quad.Get(), "CopyToOutput", output);
    SetTexture(*shader, "DOWNSAMPLEDTEXTURE", nullptr);
    SetReadable(*shader, "BLOCKBUFFER", nullptr);

    ReplaceChainImage(*cache, inOut, output);
}

void QRTCompressionPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself when no shader is chosen.
    ExecuteStandard(ctx, renderManager, false);
}

void QRTCompressionPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Only this path looks at the value: 0.05 submits nothing, while Render called directly tests
    // the flag alone.
    if (!HasActiveFlag() || m_active.m_currentValue < 0.1f)
        return;
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

Core::BaseNode* QRTCompressionPostProcess::CreateClone()
{
    // The clone is built in place with default state: it takes its own reference to the built-in
    // effect at first use and can report reshaped staging planes once itself.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(QRTCompressionPostProcess));
    return memory ? new (memory) QRTCompressionPostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
