/*
 * Turns a texture into a `vkrt` frame and back with the compute passes of one effect, picked by
 * technique name, and a closing quad draw. Render chains the halves: EncodeFrame fills a leased
 * buffer, DecodeFrame has CheckFrameTables test its header and offset tables on the CPU, and the
 * decoded target replaces the chain image. Both halves take their sizes from VkrtFrameLayout, so a
 * change to the layout reaches encoder and decoder together. Passes hand data on through leased
 * textures and buffers, so their order matters, and a texture written by one pass is unbound
 * before another reads it.
 */
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"

#include <algorithm>
#include <new>
#include <string>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/VkrtFrame.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
// A namespace-scope const has internal linkage by default; extern makes these names refer to data
// defined in another translation unit.
extern const uint8_t* const kVideoCodecCompressShader;
extern const size_t kVideoCodecCompressShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kCodecEffectKey = "VideoCompressionPostProcess/builtInShader";
// The encoder's luma threshold is a tenth of the property's value.
constexpr float kCodecLumaThresholdScale = 0.1f;

// Null when the context has no services. Callers treat that like a missing effect and give up
// before leasing anything.
D3D11::RenderTargetCache* CodecCacheOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

D3D11::TextureLease LeaseCodecTexture(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height, Format format)
{
    return cache.LeaseTexture(width, height, format, format, 1, true, format);
}

// Parameters must be set before the call, as the dispatch happens at once. If no encoder pass
// writes words 0 and 1 of the frame they stay 0 from the clear, and CheckFrameTables then refuses
// the frame because they do not match its size.
void RunCodecPass(BaseShader& shader, const RenderContext& ctx, const char* technique, uint32_t x, uint32_t y)
{
    // A replacement effect may lack a pass: the others still run.
    if (x == 0 || y == 0 || !SelectTechnique(shader, technique))
        return;
    // Built after the technique is selected, so a skipped pass gets no label.
    ComputeProfileLabel label(technique);
    shader.Dispatch(ctx, x, y, 1);
}

// Offsets are in words from the start of the frame. The values stay set for the passes that
// follow, which is why EncodeFrame must put the two chroma counts back after changing them for its
// levels.
void SetCodecTableOffsets(BaseShader& shader, const VkrtFrameLayout& layout)
{
    SetUint(shader, "TEXTURESIZEX", layout.width);
    SetUint(shader, "TEXTURESIZEY", layout.height);
    SetUint(shader, "NUMBLOCKSX", layout.blocksX);
    SetUint(shader, "NUMBLOCKSY", layout.blocksY);
    SetUint(shader, "NUMCHROMABLOCKSX", layout.chromaX);
    SetUint(shader, "NUMCHROMABLOCKSY", layout.chromaY);
    SetUint(shader, "LUMACONTROLDATAOFFSET", layout.lumaControlDataOffset);
    SetUint(shader, "CHROMAOFFSETDATAOFFSET", layout.chromaOffsetDataOffset);
    SetUint(shader, "CHROMADATAOFFSET", layout.chromaDataOffset);
}

void UnbindCodecWritable(BaseShader& shader, std::initializer_list<const char*> semantics)
{
    // The cast picks one overload of SetWritable, which is called with textures and with buffers;
    // the null clears names that held a buffer as well.
    for (const char* semantic : semantics)
        shader.SetWritable(semantic, static_cast<const D3D11::Texture*>(nullptr));
}

// D3D11 does not keep a resource bound for reading and writing at once, so a view left here could
// clash when the cache leases the same texture out as an output.
void UnbindCodecReadable(BaseShader& shader, std::initializer_list<const char*> semantics)
{
    for (const char* semantic : semantics)
        shader.SetParam(semantic, static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
}

} // namespace

VideoCompressionPostProcess::VideoCompressionPostProcess() = default;

VideoCompressionPostProcess::~VideoCompressionPostProcess()
{
    // GetEffect may have pointed m_shader at the effect held here. It is cleared before the
    // reference goes, so the base destructor, which runs later, does not find a pointer to a
    // released effect.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

uint32_t VideoCompressionPostProcess::GetMaxFrameWords(uint32_t width, uint32_t height)
{
    // Widened to 64 bits before the addition, so neither the rounding up nor the products below
    // can wrap for large sides.
    const uint64_t blocksX = (uint64_t(width) + 3) / 4;
    const uint64_t blocksY = (uint64_t(height) + 3) / 4;
    const uint64_t chromaBlocks = ((uint64_t(width) + 15) / 16) * ((uint64_t(height) + 15) / 16);
    // Per chroma block: its offset, 16 control-word places and a group of
    // at most 1 + 2 x 16 words; per luma block at most 64 bits.
    const uint64_t worst = VkrtFrameLayout::kHeaderWords + blocksY +
                           (1 + 16 + VkrtFrameLayout::kMaxGroupWords) * chromaBlocks + 2 * blocksX * blocksY;
    // For 16 x 16 pixels the worst coded size is 8 + 4 + 50 + 32 = 94 words, so the 256 of the
    // block grid win. For 1 x 1 it is 8 + 1 + 50 + 2 = 61 against 16, so the coded size wins.
    const uint64_t words = std::max(blocksX * blocksY * 16, worst);
    // Clamped rather than cut to 32 bits: a wrapped count would look like a small, valid buffer
    // size.
    return words > UINT32_MAX ? UINT32_MAX : uint32_t(words);
}

int32_t VideoCompressionPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    // The inherited envelopes are listed here directly, without a call to the base version, so one
    // added to the base does not show up by itself.
    for (Scenegraph::Envelope* envelope : {&m_active, &m_blendAmount, &m_lumaErrorThreshold, &m_chromaErrorThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* VideoCompressionPostProcess::GetBuiltInShader()
{
    // Loaded on first use. A null result is not remembered, so the next call tries again.
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kCodecEffectKey, EmbeddedEffectBlob::kVideoCodecCompressShader,
                                                 EmbeddedEffectBlob::kVideoCodecCompressShaderSize);
    return m_builtInShader.Get();
}

BaseShader* VideoCompressionPostProcess::GetEffect()
{
    // A shader that is already chosen wins. Otherwise the built-in one is stored in m_shader, and
    // later calls return it without another lookup.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

D3D11::StructuredBuffer* VideoCompressionPostProcess::EncodeFrame(RenderContext& ctx, D3D11::Texture* source)
{
    BaseShader* shader = GetEffect();
    D3D11::RenderTargetCache* cache = CodecCacheOf(ctx);
    if (!shader || !cache || !source || !source->m_texture)
        return nullptr;
    const uint32_t width = source->m_desc.width;
    const uint32_t height = source->m_desc.height;
    // The same limit as in DecodeFrame, so no frame is produced that the decoder would refuse for
    // its size. At 16384 x 16384 the buffer is 268,435,456 words, or 2^30 bytes, which still fits
    // 32 bits.
    if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return nullptr;
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(width, height);

    // Luma blocks.
    D3D11::TextureLease control = LeaseCodecTexture(*cache, layout.blocksX, layout.blocksY, Format::R32_Uint);
    // Two 32-bit words per block hold its pixel indices: 16 pixels at up to 4 bits are 64 bits.
    D3D11::TextureLease bitfield = LeaseCodecTexture(*cache, layout.blocksX, layout.blocksY, Format::R32G32_Uint);
    // Chroma levels S = 1, 2, 4, each covering the whole 16x16 grid so that
    // every quadrant and sub-block of an edge block has its record.
    D3D11::TextureLease levels[3];
    for (uint32_t level = 0; level < 3; ++level)
    {
        // Records per 16-pixel side: 4, 2, then 1. A 40 x 24 image has 3 x 2 chroma blocks, so its
        // levels are 12 x 8, 6 x 4 and 3 x 2.
        const uint32_t perBlock = 4u >> level;
        levels[level] = LeaseCodecTexture(*cache, layout.chromaX * perBlock, layout.chromaY * perBlock,
                                      Format::R32G32B32A32_Uint);
    }
    D3D11::TextureLease chromaOffsets = LeaseCodecTexture(*cache, layout.chromaX, layout.chromaY, Format::R32_Uint);
    D3D11::StructuredBufferLease count = cache->LeaseStructuredBuffer(4, 4, false, false);
    D3D11::StructuredBufferLease rowBits = cache->LeaseStructuredBuffer(layout.blocksY, 4, false, false);
    D3D11::StructuredBufferLease rowOffsets = cache->LeaseStructuredBuffer(layout.blocksY, 8, false, false);
    D3D11::StructuredBufferLease frame =
        cache->LeaseStructuredBuffer(GetMaxFrameWords(width, height), 4, false, false);
    // All or nothing: on a return here the leases already taken are given back as they go out of
    // scope.
    if (!control || !bitfield || !levels[0] || !levels[1] || !levels[2] || !chromaOffsets || !count || !rowBits ||
        !rowOffsets || !frame)
        return nullptr;

    SetCodecTableOffsets(*shader, layout);
    SetTexture(*shader, "INPUTTEXTURE", source);
    shader->SetWritable("RWCONTROLWORDTEXTURE", control.Get());
    shader->SetWritable("RWBITFIELDTEXTURE", bitfield.Get());
    // With the default of 0.15 the shader gets 0.015. The chroma passes use the same parameter
    // without the scale, so it has to be set again before them.
    SetFloat(*shader, "ERRORTHRESHOLD", kCodecLumaThresholdScale * m_lumaErrorThreshold.m_currentValue);
    RunCodecPass(*shader, ctx, "EncodeBlocks", ComputeGroups(layout.blocksX, 8), ComputeGroups(layout.blocksY, 8));
    UnbindCodecWritable(*shader, {"RWCONTROLWORDTEXTURE", "RWBITFIELDTEXTURE"});

    SetFloat(*shader, "ERRORTHRESHOLD", m_chromaErrorThreshold.m_currentValue);
    for (uint32_t level = 0; level < 3; ++level)
    {
        D3D11::Texture* texture = levels[level].Get();
        // A leased texture may still hold an earlier use's records, so each level starts from
        // zero.
        texture->ClearUAVUint(0);
        SetUint(*shader, "NUMCHROMABLOCKSX", texture->m_desc.width);
        SetUint(*shader, "NUMCHROMABLOCKSY", texture->m_desc.height);
        // 1, 2 and 4: the step doubles as the level's grid halves, so each level spans the same
        // picture area.
        SetUint(*shader, "STEPSIZE", 1u << level);
        shader->SetWritable("RWCHROMATEXTURE", texture);
        RunCodecPass(*shader, ctx, "EncodeChromaBlocksHierarchy", ComputeGroups(texture->m_desc.width, 8),
            ComputeGroups(texture->m_desc.height, 8));
    }
    UnbindCodecWritable(*shader, {"RWCHROMATEXTURE"});
    // The loop left the counts of the last level's texture in place. The passes below work on the
    // 16x16 grid and need the layout's own values.
    SetUint(*shader, "NUMCHROMABLOCKSX", layout.chromaX);
    SetUint(*shader, "NUMCHROMABLOCKSY", layout.chromaY);

    SetTexture(*shader, "CONTROLWORDTEXTURE", control.Get());
    SetTexture(*shader, "BITFIELDTEXTURE", bitfield.Get());
    SetTexture(*shader, "CHROMATEXTURE", levels[0].Get());
    SetTexture(*shader, "CHROMATEXTURE0", levels[0].Get());
    SetTexture(*shader, "CHROMATEXTURE1", levels[1].Get());
    SetTexture(*shader, "CHROMATEXTURE2", levels[2].Get());
    // Cleared before any pass writes to them. This is also what makes the part of the buffer
    // behind the coded frame zero, as callers are promised.
    frame->ClearUAVUint(0);
    chromaOffsets->ClearUAVUint(0);
    count->ClearUAVUint(0);
    rowBits->ClearUAVUint(0);
    rowOffsets->ClearUAVUint(0);
    shader->SetWritable("RWOUTPUTBYTESTREAM", frame.Get());
    shader->SetWritable("RWCHROMAOFFSETBUFFER", chromaOffsets.Get());
    shader->SetWritable("RWCHROMACOUNTBUFFER", count.Get());
    shader->SetWritable("RWROWBITCOUNTBUFFER", rowBits.Get());
    shader->SetWritable("RWROWOFFSETCOUNTBUFFER", rowOffsets.Get());
    // These five passes share the writable buffers, which stay bound throughout. Offsets come
    // before the data written at them: chroma offsets first, then bits per row, row offsets from
    // those counts, and last the row and chroma data.
    RunCodecPass(*shader, ctx, "GenerateChromaOffsets", ComputeGroups(layout.chromaX, 8), ComputeGroups(layout.chromaY, 8));
    RunCodecPass(*shader, ctx, "CountBitsPerRow", ComputeGroups(layout.blocksY), 1);
    RunCodecPass(*shader, ctx, "GenerateRowOffsets", 1, 1);
    RunCodecPass(*shader, ctx, "WriteRowData", ComputeGroups(layout.blocksY), 1);
    RunCodecPass(*shader, ctx, "WriteChromaData", ComputeGroups(layout.chromaX, 8), ComputeGroups(layout.chromaY, 8));

    UnbindCodecWritable(*shader, {"RWOUTPUTBYTESTREAM", "RWCHROMAOFFSETBUFFER", "RWCHROMACOUNTBUFFER",
                             "RWROWBITCOUNTBUFFER", "RWROWOFFSETCOUNTBUFFER"});
    UnbindCodecReadable(*shader, {"INPUTTEXTURE", "CONTROLWORDTEXTURE", "BITFIELDTEXTURE", "CHROMATEXTURE",
                             "CHROMATEXTURE0", "CHROMATEXTURE1", "CHROMATEXTURE2"});
    // Detach keeps the lease from unlocking the frame on return; that duty passes to the caller.
    // The other leases end here.
    return frame.Detach();
}

bool VideoCompressionPostProcess::CheckFrameTables(D3D11::StructuredBuffer& frame, uint32_t width, uint32_t height)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(width, height);
    const uint32_t tableWords = layout.TableWords();
    std::string problem;
    // Serves the case where the tables exceed the buffer and cannot be copied. CheckVkrtFrame then
    // stops at its capacity tests, before it looks at the zeros in the other words, and supplies
    // the reason.
    const uint32_t header[VkrtFrameLayout::kHeaderWords] = {width, height};
    if (!context || frame.m_elementSize != 4 || !frame.m_buffer)
        problem = "the frame is not a buffer of 4-byte words";
    else if (tableWords > frame.m_elementCount)
        (void)CheckVkrtFrame(header, VkrtFrameLayout::kHeaderWords, frame.m_elementCount, kMaxFrameSide, problem);
    // A problem found so far skips the copy, which needs the context and the buffer that were just
    // tested.
    if (problem.empty())
    {
        // The staging buffer depends on the word count alone, so frames of one size reuse it and a
        // new size replaces it.
        if (!m_tableStaging || m_tableStaging->m_elementCount != tableWords)
        {
            m_tableStaging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            if (!m_tableStaging->CreateStaging(tableWords, 4))
                m_tableStaging = nullptr;
        }
        // Without a staging buffer, or when the lock below fails, the frame is refused with no
        // report, since nothing is known about its contents.
        if (!m_tableStaging)
            return false;
        Platform::Gpu::Box box;
        // Box positions in a buffer are bytes. A 40 x 24 frame has 8 + 6 + 6 = 20 table words, so
        // 80 bytes are copied.
        box.right = tableWords * 4;
        box.bottom = 1;
        context->CopySubresourceRegion(m_tableStaging->m_buffer.Get(), 0, 0, 0, 0, frame.m_buffer.Get(), 0, &box);
        const auto* words = static_cast<const uint32_t*>(m_tableStaging->LockRead(true));
        if (!words)
            return false;
        // The copy was sized from the caller's width and height, and so are the decoder's textures
        // and dispatches. CheckVkrtFrame works from the words themselves, so the two must agree
        // first.
        if (words[0] != width || words[1] != height)
            problem = "the frame's words 0 and 1 do not give its size";
        else
            (void)CheckVkrtFrame(words, tableWords, frame.m_elementCount, kMaxFrameSide, problem);
        // Reached on both outcomes above, so the buffer is unlocked before its next use. `words`
        // must not be read after this.
        m_tableStaging->Unlock();
    }
    if (problem.empty())
        return true;
    HM_WARNING() << "Video codec: a " << width << " x " << height << " frame is not decoded: " << problem;
    return false;
}

D3D11::RenderTarget* VideoCompressionPostProcess::DecodeFrame(RenderContext& ctx, D3D11::StructuredBuffer* frame,
                                                               uint32_t width, uint32_t height)
{
    BaseShader* shader = GetEffect();
    D3D11::RenderTargetCache* cache = CodecCacheOf(ctx);
    RenderServices* services = ctx.Services();
    if (!shader || !cache || !services || !frame)
        return nullptr;
    if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide)
    {
        HM_WARNING() << "Video codec: a frame of " << width << " x " << height << " pixels is not decoded";
        return nullptr;
    }
    // Runs before any lease or dispatch, because the passes take their read positions from these
    // tables.
    if (!CheckFrameTables(*frame, width, height))
        return nullptr;
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(width, height);

    D3D11::TextureLease bitfield = LeaseCodecTexture(*cache, layout.blocksX, layout.blocksY, Format::R32G32_Uint);
    // Chroma and luma are decoded into separate float textures at full picture size; only the
    // closing draw joins them into 8-bit colour.
    D3D11::TextureLease chroma = LeaseCodecTexture(*cache, width, height, Format::R16G16_Float);
    D3D11::TextureLease luma = LeaseCodecTexture(*cache, width, height, Format::R16_Float);
    D3D11::RenderTargetLease output = cache->LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
    if (!bitfield || !chroma || !luma || !output)
        return nullptr;

    SetCodecTableOffsets(*shader, layout);
    SetReadable(*shader, "OUTPUTBYTESTREAM", frame);
    shader->SetWritable("RWCHROMAOUTPUTTEXTURE", chroma.Get());
    // Chroma blocks are dispatched as one flat list of chromaBlocks entries, where the encoder
    // used a two-dimensional grid.
    RunCodecPass(*shader, ctx, "ReadChromaData", ComputeGroups(layout.chromaBlocks), 1);
    shader->SetWritable("RWBITFIELDTEXTURE", bitfield.Get());
    RunCodecPass(*shader, ctx, "ReadBitfieldRowData", ComputeGroups(layout.blocksY), 1);
    // The bitfield must lose its writable binding before the next line binds it for DecodeBlocks
    // to read.
    UnbindCodecWritable(*shader, {"RWBITFIELDTEXTURE", "RWCHROMAOUTPUTTEXTURE"});
    SetTexture(*shader, "BITFIELDTEXTURE", bitfield.Get());
    shader->SetWritable("RWOUTPUTTEXTURE", luma.Get());
    RunCodecPass(*shader, ctx, "DecodeBlocks", ComputeGroups(layout.blocksX, 8), ComputeGroups(layout.blocksY, 8));
    UnbindCodecWritable(*shader, {"RWOUTPUTTEXTURE"});
    UnbindCodecReadable(*shader, {"OUTPUTBYTESTREAM", "BITFIELDTEXTURE"});

    SetTexture(*shader, "LUMAOUTPUTTEXTURE", luma.Get());
    SetTexture(*shader, "CHROMAOUTPUTTEXTURE", chroma.Get());
    // The technique is selected before the target is pushed, so an effect without it leaves the
    // target stack untouched.
    if (m_quad && SelectTechnique(*shader, "CopyToOutput"))
    {
        D3D11::RenderTarget* const targets[1] = {output.Get()};
        if (services->TargetStack().Push(targets, 1, nullptr, false))
        {
            (void)m_quad->Draw(ctx, shader);
            (void)services->TargetStack().Pop();
        }
    }
    UnbindCodecReadable(*shader, {"LUMAOUTPUTTEXTURE", "CHROMAOUTPUTTEXTURE"});
    return output.Detach();
}

void VideoCompressionPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTarget* input = inOut;
    D3D11::RenderTargetCache* cache = CodecCacheOf(ctx);
    if (!HasActiveFlag() || !input || !input->m_texture || !cache)
        return;
    // Comes back locked in the cache. A null means nothing was encoded, and the input stays in the
    // chain.
    D3D11::StructuredBuffer* encoded = EncodeFrame(ctx, input->m_texture.Get());
    if (!encoded)
        return;
    // Takes over the unlock that EncodeFrame left to its caller, so the frame is released on every
    // path from here, including a failed decode.
    const D3D11::StructuredBufferLease frame(*cache, cache->m_structuredBuffers, encoded);
    // The size passed here has to equal that of the encoded texture, since CheckFrameTables
    // compares it with words 0 and 1.
    D3D11::RenderTargetLease output(*cache, cache->m_renderTargets,
                                    DecodeFrame(ctx, encoded, input->m_desc.width, input->m_desc.height));
    if (output)
        ReplaceChainImage(*cache, inOut, output);
}

void VideoCompressionPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself when no shader is chosen.
    ExecuteStandard(ctx, renderManager, false);
}

Core::BaseNode* VideoCompressionPostProcess::CreateClone()
{
    // Placement new builds the node in the memory just obtained, and a null allocation returns
    // null without running the constructor. The new node starts with default values; nothing is
    // copied from this one here.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(VideoCompressionPostProcess));
    return memory ? new (memory) VideoCompressionPostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
