#include "Fwd/Render/RLECompressor.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kRLECompressShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kWordSize = 4;
// Each line owns 8 byte slots per pixel: more than the worst case of a
// literal packet per 64 pixels (3 bytes a pixel plus a code) and the skip
// and end-of-line bytes.
constexpr uint32_t kLineSlotsPerPixel = 8;
// The packed stream holds at most 2 words (8 bytes) per pixel.
constexpr uint32_t kOutputWordsPerPixel = 2;
constexpr uint32_t kTotalSizeWords = 4;

constexpr const char* kRLEShaderKey = "RLECompressor/rleShader";

// Runs a technique when the effect has it; a missing one does nothing.
void Run(BaseShader& shader, const RenderContext& ctx, const char* technique, uint32_t groupsY)
{
    D3D11::ShaderTechnique* found = shader.GetTechniqueByName(technique);
    if (found && shader.SetTechnique(found))
        shader.Dispatch(ctx, 1, groupsY, 1);
}

// The five scratch buffers of one compression, lent by the cache and
// cleared to 0; given back, in this order, when the object goes.
struct ScratchBuffers
{
    explicit ScratchBuffers(D3D11::RenderTargetCache& cache) : m_cache(cache) {}
    ~ScratchBuffers()
    {
        for (D3D11::StructuredBufferLease* buffer : {&lengths, &lines, &offsets, &total, &output})
            buffer->Reset();
    }
    ScratchBuffers(const ScratchBuffers&) = delete;
    ScratchBuffers& operator=(const ScratchBuffers&) = delete;

    D3D11::StructuredBuffer* Take(D3D11::StructuredBufferLease& slot, uint64_t count)
    {
        if (count == 0 || count > UINT32_MAX)
            return nullptr;
        slot = m_cache.LeaseStructuredBuffer(uint32_t(count), kWordSize, false, false);
        if (slot)
            slot->ClearUAVUint(0);
        return slot;
    }

    D3D11::RenderTargetCache& m_cache;
    D3D11::StructuredBufferLease lengths;
    D3D11::StructuredBufferLease lines;
    D3D11::StructuredBufferLease offsets;
    D3D11::StructuredBufferLease total;
    D3D11::StructuredBufferLease output;
};

// Copies the words both buffers hold; with equal sizes, the whole buffer.
void CopyWords(Platform::Gpu::DeviceContext& context, D3D11::StructuredBuffer& destination,
               D3D11::StructuredBuffer& source)
{
    const uint64_t destinationBytes = uint64_t(destination.m_elementCount) * destination.m_elementSize;
    const uint64_t sourceBytes = uint64_t(source.m_elementCount) * source.m_elementSize;
    if (destinationBytes == sourceBytes)
    {
        context.CopyResource(destination.m_buffer.Get(), source.m_buffer.Get());
        return;
    }
    Platform::Gpu::Box box;
    box.right = uint32_t(std::min(destinationBytes, sourceBytes));
    box.bottom = 1;
    context.CopySubresourceRegion(destination.m_buffer.Get(), 0, 0, 0, 0, source.m_buffer.Get(), 0, &box);
}

void UnbindAll(BaseShader& shader)
{
    for (const char* semantic : {"RWLINERLEBUFFER", "RWLINERLELENGTHBUFFER", "RWLINERLEOFFSETBUFFER",
                                 "RWTOTALSIZEBUFFER", "RWOUTPUTBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"LINERLEBUFFER", "LINERLELENGTHBUFFER", "LINERLEOFFSETBUFFER", "INPUTBUFFER"})
        shader.SetParam(semantic, static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
}

} // namespace

RLECompressor::RLECompressor()
{
    if (RenderServices* services = RenderServices::Current())
        m_sharedShader =
            services->SharedEffect(kRLEShaderKey, kShaderName, EmbeddedEffectText::kRLECompressShaderSource);
}

RLECompressor::~RLECompressor()
{
    m_sharedShader.Reset();
}

BaseShader* RLECompressor::GetShader() const
{
    return m_shader ? m_shader : m_sharedShader.Get();
}

bool RLECompressor::Compress(D3D11::StructuredBuffer* data, D3D11::StructuredBuffer* size, D3D11::Texture* source,
                             const RenderContext* ctx)
{
    BaseShader* shader = GetShader();
    RenderServices* services = ctx ? ctx->Services() : nullptr;
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!shader || !data || !size || !source || !source->m_textureView || !ctx || !cache || !context)
        return false;
    const uint32_t w = source->m_desc.width;
    const uint32_t h = source->m_desc.height;
    const uint64_t pixels = uint64_t(w) * h;

    ComputeProfileLabel label("RLECompress");
    ScratchBuffers scratch(*cache);
    if (!scratch.Take(scratch.lengths, h) || !scratch.Take(scratch.lines, pixels * kLineSlotsPerPixel))
        return false;
    SetWritable(*shader, "RWLINERLELENGTHBUFFER", scratch.lengths);
    SetWritable(*shader, "RWLINERLEBUFFER", scratch.lines);
    SetUint(*shader, "IMAGEWIDTH", w);
    SetUint(*shader, "IMAGEHEIGHT", h);
    shader->SetParam("INPUTBUFFER", source->m_textureView.Get());
    Run(*shader, *ctx, "RLECompressLines", h);
    // A buffer may be bound for writing or for reading, not both.
    SetWritable(*shader, "RWLINERLELENGTHBUFFER", nullptr);
    SetWritable(*shader, "RWLINERLEBUFFER", nullptr);

    bool ok = scratch.Take(scratch.offsets, h) && scratch.Take(scratch.total, kTotalSizeWords) &&
              scratch.Take(scratch.output, pixels * kOutputWordsPerPixel);
    if (ok)
    {
        SetReadable(*shader, "LINERLELENGTHBUFFER", scratch.lengths);
        SetReadable(*shader, "LINERLEBUFFER", scratch.lines);
        SetWritable(*shader, "RWLINERLEOFFSETBUFFER", scratch.offsets);
        SetWritable(*shader, "RWTOTALSIZEBUFFER", scratch.total);
        Run(*shader, *ctx, "GenerateLineOffsets", 1);
        SetWritable(*shader, "RWLINERLEOFFSETBUFFER", nullptr);

        SetReadable(*shader, "LINERLEOFFSETBUFFER", scratch.offsets);
        SetWritable(*shader, "RWOUTPUTBUFFER", scratch.output);
        Run(*shader, *ctx, "CompactLines", h);
    }
    UnbindAll(*shader);
    if (!ok)
        return false;
    // Whole-resource copies need equal sizes; a larger destination takes
    // the packed words at its start.
    CopyWords(*context, *data, *scratch.output);
    CopyWords(*context, *size, *scratch.total);
    return true;
}

} // namespace Halvenmark::Fwd
