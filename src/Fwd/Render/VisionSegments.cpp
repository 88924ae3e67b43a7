// Segment labelling, matching and static bodies of VisionProcessingUtils: a
// mask becomes numbered connected segments on the GPU, the segments are
// followed from one frame to the next, and each gets a ground depth and a
// static body. Counts stay on the GPU; the matching and body passes are
// sized by indirect dispatch.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <cstdint>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kSegmentIndexFormat = 42; // R32_UINT
constexpr uint32_t kSegmentDepthFormat = 41; // R32_FLOAT
// Element size of the buffers that hold plain uint words here: the label, root, count, remap and
// map tables. Bounds and static bodies have record sizes of their own.
constexpr uint32_t kSegmentWordBytes = 4;
// One thread per entry of the label table.
constexpr uint32_t kLabelTableGroups = VisionProcessingUtils::kSegmentLabelCapacity / 64;

// Hands out a buffer whose every word already holds value, so a pass may count up from 0 or skip
// entries it has nothing to say about. An empty lease means the cache gave no buffer, and callers
// have to test for it.
D3D11::StructuredBufferLease LeaseClearedBuffer(D3D11::RenderTargetCache& cache, uint32_t count, uint32_t bytes,
                                                uint32_t value, bool counter = false)
{
    D3D11::StructuredBufferLease buffer = HoldVisionBuffer(cache, cache.GetStructuredBuffer(count, bytes, false, counter));
    if (buffer)
    {
        buffer->ClearUAVUint(value);
        // The hidden counter of a D3D11 buffer is not part of its contents, so the clear above
        // leaves it as it was and it needs a reset of its own.
        if (counter)
            buffer->ResetCounter();
    }
    return buffer;
}

} // namespace

// Gives up all five holdings together, because they describe one numbering: a map or a body buffer
// left over from an earlier mask would index segments that no longer exist.
void VisionProcessingUtils::SegmentationResult::Release()
{
    m_indexTarget.Reset();
    m_boundsBuffer.Reset();
    m_countBuffer.Reset();
    m_mapBuffer.Reset();
    m_staticBodyBuffer.Reset();
}

// Draws one full pass into a target leased for it. The caller binds the inputs and writable
// buffers first; this only supplies the output. The lease comes back empty without a cache or a
// target.
D3D11::RenderTargetLease VisionProcessingUtils::DrawSegmentPass(const char* technique, uint32_t width,
                                                                uint32_t height, uint32_t format,
                                                                RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return {};
    D3D11::RenderTargetLease target = HoldVisionTarget(*cache, NewTarget(ctx, width, height, format));
    if (target)
        DrawInto(target, technique, ctx);
    return target;
}

// Grows labels over a fixed number of passes. The first uses its own technique, since no labels
// exist yet, and each later one reads the labels of the pass before it. If a target runs out
// midway the last finished labels are returned, so the lease is empty only when no pass completed.
// The mask must not be null.
D3D11::RenderTargetLease VisionProcessingUtils::LabelSegments(D3D11::Texture* mask, D3D11::StructuredBuffer* index,
                                                              RenderContext& ctx)
{
    const uint32_t width = mask->m_desc.width;
    const uint32_t height = mask->m_desc.height;
    SetWritable(*m_selectedEffect, "RWSEGMENTATIONINDEXBUFFER", index);
    // The first pass has no earlier labels to read, so whatever an earlier operation left in this
    // slot is taken out.
    SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
    D3D11::RenderTargetLease labels;
    for (uint32_t pass = 0; pass < kSegmentLabellingPasses; ++pass)
    {
        // Drawing unbinds the input, so the mask goes on before every pass.
        SetTexture("INPUTTEXTURE", mask);
        // A texture cannot be read and drawn to in the same pass, so each pass gets a new target
        // while the labels it reads stay held in the other lease.
        D3D11::RenderTargetLease next =
            DrawSegmentPass(pass == 0 ? "GenerateSegments0" : "GenerateSegments", width, height, kSegmentIndexFormat, ctx);
        if (!next)
            break;
        labels = std::move(next);
        SetTexture("SEGMENTATIONINDEXTEXTURE", labels->m_texture.Get());
    }
    SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
    return labels;
}

// Runs the chain from mask to compact segments: label, find the used roots, number them, drop the
// ones not kept, then rewrite the pixels with the new numbers. The result is filled only after the
// last pass, so an early return leaves it empty and never half old, half new.
void VisionProcessingUtils::GenerateSegments(SegmentationResult& result, D3D11::Texture* mask, RenderContext& ctx)
{
    result.Release();
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !mask || !cache)
        return;
    const uint32_t width = mask->m_desc.width;
    const uint32_t height = mask->m_desc.height;

    // The one buffer here leased with a hidden counter, which starts at 0 as the entries do. The
    // labelling passes write it, and GetActiveSegments reads it afterwards.
    D3D11::StructuredBufferLease index = LeaseClearedBuffer(*cache, kSegmentLabelCapacity, kSegmentWordBytes, 0, true);
    if (!index)
        return;
    D3D11::RenderTargetLease labels = LabelSegments(mask, index, ctx);
    if (!labels)
        return;

    // Each labelled pixel's root, with the pixels of every root counted.
    D3D11::StructuredBufferLease roots = LeaseClearedBuffer(*cache, kSegmentLabelCapacity, kSegmentWordBytes, 0);
    D3D11::StructuredBufferLease firstBounds =
        LeaseClearedBuffer(*cache, kSegmentLabelCapacity, kSegmentBoundsBytes, 0);
    // Counts and bounds exist twice: the first pair describes the segments before compaction, the
    // second pair after it. CleanUpSegments reads the first bounds while writing the second, so
    // one buffer could not serve both.
    D3D11::StructuredBufferLease firstCount = LeaseClearedBuffer(*cache, kSegmentCountWords, kSegmentWordBytes, 0);
    D3D11::StructuredBufferLease count = LeaseClearedBuffer(*cache, kSegmentCountWords, kSegmentWordBytes, 0);
    D3D11::StructuredBufferLease remap = LeaseClearedBuffer(*cache, kSegmentLabelCapacity, kSegmentWordBytes, 0);
    D3D11::StructuredBufferLease bounds = LeaseClearedBuffer(*cache, kSegmentLabelCapacity, kSegmentBoundsBytes, 0);
    if (!roots || !firstBounds || !firstCount || !count || !remap || !bounds)
        return;
    SetReadable(*shader, "SEGMENTATIONINDEXBUFFER", index);
    SetWritable(*shader, "RWSEGMENTATIONMASKBUFFER", roots);
    SetWritable(*shader, "RWSEGMENTATIONBOUNDSBUFFER", firstBounds);
    SetTexture("SEGMENTATIONINDEXTEXTURE", labels->m_texture.Get());
    D3D11::RenderTargetLease active = DrawSegmentPass("GetActiveSegments", width, height, kSegmentIndexFormat, ctx);
    // Given back as soon as the pass that read it is drawn, so that a later pass of the same size
    // and format can be handed the same target.
    labels.Reset();
    if (!active)
        return;

    // The used roots are numbered; the pixels then raise their number's box.
    SetTexture("SEGMENTATIONINDEXTEXTURE", active->m_texture.Get());
    SetWritable(*shader, "RWSEGMENTCOUNTBUFFER", firstCount);
    // The group count is the label capacity divided by 64, which reaches each entry once with 64
    // threads to a group. The division drops a remainder, so the capacity has to stay a multiple
    // of 64.
    if (SelectTechnique(*shader, "DetermineActiveSegments"))
        shader->Dispatch(ctx, kLabelTableGroups, 1, 1);
    D3D11::RenderTargetLease numbered =
        DrawSegmentPass("FinaliseSegmentationData", width, height, kSegmentIndexFormat, ctx);
    active.Reset();
    if (!numbered)
        return;

    // Compaction: the segments large enough keep a new number.
    SetWritable(*shader, "RWSEGMENTATIONBOUNDSBUFFER", nullptr);
    // The first bounds change from output to input here. D3D11 will not let a buffer be read while
    // it is still bound for writing, which is why the writable slot is emptied on the line before.
    SetReadable(*shader, "SEGMENTATIONBOUNDSBUFFER", firstBounds);
    // A fresh count replaces the first one, so this buffer ends up with the number of segments
    // after compaction. It is the one that later sizes the indirect dispatches.
    SetWritable(*shader, "RWSEGMENTCOUNTBUFFER", count);
    SetWritable(*shader, "RWSEGMENTREMAPINDEXBUFFER", remap);
    SetWritable(*shader, "RWSEGMENTATIONBOUNDSBUFFER", bounds);
    if (SelectTechnique(*shader, "CleanUpSegments"))
        shader->Dispatch(ctx, kLabelTableGroups, 1, 1);
    // The outputs come off before the next draw, which reads the remap and the bounds just
    // written, and before the first bounds and count go back to the cache.
    SetWritable(*shader, "RWSEGMENTREMAPINDEXBUFFER", nullptr);
    SetWritable(*shader, "RWSEGMENTATIONBOUNDSBUFFER", nullptr);
    SetWritable(*shader, "RWSEGMENTCOUNTBUFFER", nullptr);
    SetWritable(*shader, "RWSEGMENTATIONMASKBUFFER", nullptr);
    SetWritable(*shader, "RWSEGMENTATIONINDEXBUFFER", nullptr);
    SetReadable(*shader, "SEGMENTATIONINDEXBUFFER", nullptr);
    firstBounds.Reset();
    firstCount.Reset();

    SetTexture("SEGMENTATIONINDEXTEXTURE", numbered->m_texture.Get());
    SetReadable(*shader, "SEGMENTREMAPINDEXBUFFER", remap);
    SetReadable(*shader, "SEGMENTATIONBOUNDSBUFFER", bounds);
    // The pixels still carry the numbers from before compaction. This pass takes them through the
    // remap, so that the index target agrees with the compacted bounds and count.
    D3D11::RenderTargetLease segments =
        DrawSegmentPass("CleanUpSegmentIndices", width, height, kSegmentIndexFormat, ctx);
    SetReadable(*shader, "SEGMENTREMAPINDEXBUFFER", nullptr);
    SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
    if (!segments)
        return;

    // These three share one numbering and are handed over together. The map and the static bodies
    // stay empty, as they depend on another frame and are made by later calls.
    result.m_indexTarget = std::move(segments);
    result.m_boundsBuffer = std::move(bounds);
    result.m_countBuffer = std::move(count);
}

// Turns a segment count that lives on the GPU into dispatch arguments with a single compute group,
// so the CPU never waits to read it back. It does not test m_arguments; callers must first check
// that it and its writable buffer exist.
void VisionProcessingUtils::GenerateSegmentDispatch(BaseShader& shader, D3D11::StructuredBuffer* count,
                                                    RenderContext& ctx)
{
    D3D11::DrawIndirectArgumentBuffer* arguments = m_arguments.Get();
    SetReadable(shader, "SOURCECOUNTBUFFER", count);
    SetWritable(shader, "RWDISPATCHINDIRECTBUFFER", arguments->GetWritableBuffer());
    if (SelectTechnique(shader, "GenerateDispatchIndirectBuffer"))
        shader.Dispatch(ctx, 1, 1, 1);
    // The arguments have to leave the writable slot before an indirect dispatch can read them.
    SetWritable(shader, "RWDISPATCHINDIRECTBUFFER", nullptr);
    arguments->UpdateCountBuffer(nullptr);
}

// Fills the map from each current segment to one of the previous frame. Call it after
// GenerateSegments has filled the result. On a first frame, with previous null, the map is still
// made and every entry stays kNoSegment, which reads as a segment without a predecessor.
void VisionProcessingUtils::MatchSegments(SegmentationResult& result, const SegmentationResult* previous,
                                          RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    BaseShader* match = GetSegmentMatchShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::DrawIndirectArgumentBuffer* arguments = m_arguments.Get();
    if (!shader || !match || !match->GetEffect() || !cache || !arguments || !arguments->GetWritableBuffer())
        return;
    result.m_mapBuffer.Reset();
    D3D11::StructuredBufferLease map = LeaseClearedBuffer(*cache, kMaxMatchedSegments, kSegmentWordBytes, kNoSegment);
    if (!map)
        return;
    D3D11::RenderTarget* current = result.m_indexTarget;
    D3D11::RenderTarget* earlier = previous ? previous->m_indexTarget.Get() : nullptr;
    if (current && earlier && result.m_boundsBuffer && result.m_countBuffer)
    {
        SetTexture("PREVIOUSSEGMENTATIONINDEXTEXTURE", earlier->m_texture.Get());
        SetReadable(*shader, "SEGMENTATIONBOUNDSBUFFER", result.m_boundsBuffer);
        SetWritable(*shader, "RWSEGMENTTOPREVIOUSMAPBUFFER", map);

        // The previous labels at half and then quarter size.
        const uint32_t halfWidth = current->m_texture->m_desc.width / 2;
        // Both sizes derive from the current labels, rounding down at each step. Labels of 1920 by
        // 1080 give 960 by 540 and then 480 by 270.
        const uint32_t halfHeight = current->m_texture->m_desc.height / 2;
        SetTexture("SEGMENTATIONINDEXTEXTURE", earlier->m_texture.Get());
        D3D11::RenderTargetLease half =
            DrawSegmentPass("DownsampleSegmentIndexBuffer", halfWidth, halfHeight, kSegmentIndexFormat, ctx);
        D3D11::RenderTargetLease quarter;
        if (half)
        {
            SetTexture("SEGMENTATIONINDEXTEXTURE", half->m_texture.Get());
            quarter = DrawSegmentPass("DownsampleSegmentIndexBuffer", halfWidth / 2, halfHeight / 2,
                                      kSegmentIndexFormat, ctx);
        }
        SetTexture("SEGMENTATIONINDEXTEXTURE", current->m_texture.Get());
        GenerateSegmentDispatch(*shader, result.m_countBuffer, ctx);
        // The map is about to be written through the other effect, so the main effect lets go of
        // it first.
        SetWritable(*shader, "RWSEGMENTTOPREVIOUSMAPBUFFER", nullptr);
        SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
        SetTexture("PREVIOUSSEGMENTATIONINDEXTEXTURE", nullptr);

        // Without the quarter-size labels the dispatch is skipped, and the map keeps kNoSegment
        // throughout.
        if (quarter)
        {
            ComputeProfileLabel label("MatchSegments");
            // The matching shader is a separate effect with its own parameters, so nothing bound
            // on the main one carries over. The namespace is spelled out because the member
            // SetTexture would otherwise hide the free function that takes a shader.
            Fwd::SetTexture(*match, "PREVIOUSSEGMENTATIONINDEXTEXTURE", quarter->m_texture.Get());
            Fwd::SetTexture(*match, "SEGMENTATIONINDEXTEXTURE", current->m_texture.Get());
            SetReadable(*match, "SEGMENTATIONBOUNDSBUFFER", result.m_boundsBuffer);
            SetReadable(*match, "SOURCECOUNTBUFFER", result.m_countBuffer);
            SetWritable(*match, "RWSEGMENTTOPREVIOUSMAPBUFFER", map);
            if (SelectTechnique(*match, "MatchSegments"))
                match->DispatchIndirect(ctx, *arguments);
            SetWritable(*match, "RWSEGMENTTOPREVIOUSMAPBUFFER", nullptr);
            SetReadable(*match, "SOURCECOUNTBUFFER", nullptr);
            SetReadable(*match, "SEGMENTATIONBOUNDSBUFFER", nullptr);
            Fwd::SetTexture(*match, "SEGMENTATIONINDEXTEXTURE", nullptr);
            Fwd::SetTexture(*match, "PREVIOUSSEGMENTATIONINDEXTEXTURE", nullptr);
        }
    }
    result.m_mapBuffer = std::move(map);
}

// Draws one float per pixel at the size of the given texture, from the segment labels and bounds.
// The result is only read; the caller owns the returned lease.
D3D11::RenderTargetLease VisionProcessingUtils::GenerateSegmentDepthBuffer(const SegmentationResult& result,
                                                                           D3D11::Texture* texture,
                                                                           RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!shader || !texture)
        return {};
    SetTexture("INPUTTEXTURE", texture);
    SetReadable(*shader, "SEGMENTATIONBOUNDSBUFFER", result.m_boundsBuffer);
    SetTexture("SEGMENTATIONINDEXTEXTURE", result.m_indexTarget ? result.m_indexTarget->m_texture.Get() : nullptr);
    D3D11::RenderTargetLease depth = DrawSegmentPass("GenerateSegmentDepthBuffer", texture->m_desc.width,
                                                     texture->m_desc.height, kSegmentDepthFormat, ctx);
    SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
    return depth;
}

// Returns one zeroed body slot per matchable segment, filled by an indirect pass. A result without
// count or bounds still yields the zeroed buffer, while an empty lease means a resource was
// lacking. The bodies are not stored in the result here; the next frame can follow them only if
// they are placed in its m_staticBodyBuffer.
D3D11::StructuredBufferLease VisionProcessingUtils::GenerateGPUStaticBodiesFromSegments(
    const SegmentationResult& result, const SegmentationResult* previous, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::DrawIndirectArgumentBuffer* arguments = m_arguments.Get();
    if (!shader || !cache || !arguments || !arguments->GetWritableBuffer())
        return {};
    D3D11::StructuredBufferLease bodies = LeaseClearedBuffer(*cache, kMaxMatchedSegments, kStaticBodyBytes, 0);
    if (!bodies)
        return {};
    if (!result.m_countBuffer || !result.m_boundsBuffer)
        return bodies;
    // Without a map, or without previous bodies to follow, every segment is
    // new.
    D3D11::StructuredBuffer* previousBodies = previous ? previous->m_staticBodyBuffer.Get() : nullptr;
    D3D11::StructuredBufferLease noMap;
    // Map entries point into the previous bodies, so a map without those bodies would lead nowhere
    // and is set aside.
    D3D11::StructuredBuffer* map = previousBodies ? result.m_mapBuffer.Get() : nullptr;
    if (!map)
    {
        noMap = LeaseClearedBuffer(*cache, kMaxMatchedSegments, kSegmentWordBytes, kNoSegment);
        map = noMap;
    }
    // The argument buffer is shared with MatchSegments, so it is filled again from this result's
    // count just before use.
    GenerateSegmentDispatch(*shader, result.m_countBuffer, ctx);
    SetReadable(*shader, "SEGMENTATIONBOUNDSBUFFER", result.m_boundsBuffer);
    SetReadable(*shader, "SEGMENTTOPREVIOUSMAPBUFFER", map);
    SetTexture("SEGMENTATIONINDEXTEXTURE", result.m_indexTarget ? result.m_indexTarget->m_texture.Get() : nullptr);
    SetReadable(*shader, "PREVIOUSSEGMENTATIONBOUNDSBUFFER", previous ? previous->m_boundsBuffer.Get() : nullptr);
    SetReadable(*shader, "STATICRIGIDBODYBUFFER", previousBodies);
    // New bodies go to their own buffer because the same dispatch reads the previous ones.
    SetWritable(*shader, "RWSTATICRIGIDBODYBUFFER", bodies);
    {
        ComputeProfileLabel label("GenerateGPUStaticBodiesFromSegments");
        if (SelectTechnique(*shader, "GenerateGPUStaticBodiesFromSegments"))
            shader->DispatchIndirect(ctx, *arguments);
    }
    SetWritable(*shader, "RWSTATICRIGIDBODYBUFFER", nullptr);
    SetReadable(*shader, "STATICRIGIDBODYBUFFER", nullptr);
    SetReadable(*shader, "PREVIOUSSEGMENTATIONBOUNDSBUFFER", nullptr);
    SetReadable(*shader, "SEGMENTTOPREVIOUSMAPBUFFER", nullptr);
    SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
    return bodies;
}

} // namespace Halvenmark::Fwd
