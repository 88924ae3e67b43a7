// The blob tracker: detection, matching, drawing and publishing of bright
// blobs, all on the GPU. Counts move between passes through hidden
// counters, 16-byte count words and generated indirect arguments; the CPU
// reads nothing back (unless guard elements are asked for).
#include "Fwd/Video/VideoBlobTrackerNode.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVideoBlobTrack;
extern const size_t kVideoBlobTrackSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kBlobPointListTopology = 1;
// Used both when the counter buffer is made and when it is given back, since the guard scan has to
// start where the guards were written.
constexpr uint32_t kBlobIndexCounterWords = 4;
// Fresh index grids are filled with this, so a cell that no pass has written cannot be mistaken
// for one holding blob 0.
constexpr uint32_t kBlobNoIndex = 0xFFFFFFFFu;
// The bit pattern of -1.0f: every word of an unused location entry.
constexpr uint32_t kBlobMinusOne = 0xBF800000u;

// Rounds up so that a partial group is still dispatched: 17 items at 8 per group give (17 + 7) / 8
// = 3, 16 give 2 and 0 gives 0.
constexpr uint32_t BlobGroups(uint32_t items, uint32_t perGroup)
{
    return (items + perGroup - 1) / perGroup;
}

D3D11::Texture* BlobTextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// The semantics a pass may have bound, cleared after each stage so that no
// buffer stays bound for writing while another pass reads it.
constexpr const char* kBlobBufferSemantics[] = {
    "BLOBBUFFER",          "PREVBLOBBUFFER",        "RWBLOBBUFFER",           "BLOBMATCHBUFFER",
    "PREVBLOBMATCHBUFFER", "RWBLOBMATCHBUFFER",     "BLOBSMATCHEDBUFFER",     "RWBLOBSMATCHEDBUFFER",
    "RWPREVBLOBSMATCHEDBUFFER", "RWFEATURELOCATIONBUFFER",
};
// Kept apart from the structured buffers because the count words are bound through SetRaw.
constexpr const char* kBlobRawSemantics[] = {"BLOBCOUNTBUFFER", "PREVBLOBCOUNTBUFFER"};
constexpr const char* kBlobTextureSemantics[] = {"INPUTTEXTURE", "BLOBPOSITIONTEXTURE", "BLOBINDEXTEXTURE"};
constexpr const char* kBlobWritableTextureSemantics[] = {"RWBLOBPOSITIONTEXTURE", "RWBLOBINDEXTEXTURE"};

} // namespace

VideoBlobTrackerNode::VideoBlobTrackerNode()
{
    // The empty geometry the blobs are drawn with; made now, sized per draw.
    m_visualisation = CreateStreamlessGeometry(kBlobPointListTopology);
}

// The leases are dropped directly, without the guard check GiveBack makes. The context is unbound
// while the geometry and effect are still referenced here, since it may be using what they own.
VideoBlobTrackerNode::~VideoBlobTrackerNode()
{
    m_featureLocations.Reset();
    m_current = BlobList();
    m_previous = BlobList();
    m_indexCounter.Reset();
    if (m_shader || m_visualisation)
        BaseGeometry::UnbindAll();
    m_currentArguments = nullptr;
    m_previousArguments = nullptr;
    m_drawCall = nullptr;
    m_visualisation = nullptr;
    m_shader.Reset();
}

// Halves both sides, rounding down, until either would fall below one pixel or kMaxLevels is
// reached. A 5 x 3 image gives the single level 2 x 1, because a height of 1 cannot be halved
// again; an image with a side of 1 gives none. When sizes is given it needs room for kMaxLevels
// pairs.
uint32_t VideoBlobTrackerNode::ReductionLevels(uint32_t width, uint32_t height, uint32_t (*sizes)[2])
{
    uint32_t levels = 0;
    while (levels < kMaxLevels && width >= 2 && height >= 2)
    {
        width /= 2;
        height /= 2;
        if (sizes)
        {
            sizes[levels][0] = width;
            sizes[levels][1] = height;
        }
        ++levels;
    }
    return levels;
}

uint32_t VideoBlobTrackerNode::TrackedCapacity(uint32_t previousCapacity, uint32_t currentCapacity)
{
    // Every blob alive after a match was matched or added this frame (at
    // most one per current blob) or is coasting; a blob coasts at most
    // kMaxCounter - 1 frames, each of which added at most a grid's worth.
    const uint64_t sum = uint64_t(previousCapacity) + currentCapacity;
    // Widened to 64 bits so that neither the sum nor the product can wrap. With 100 previous and
    // 50 current blobs the result is the smaller of 150 and 50 x kMaxCounter, which keeps the list
    // from growing frame after frame.
    const uint64_t most = uint64_t(kMaxCounter) * std::max(currentCapacity, 1u);
    // Two empty lists would give 0; the outer max keeps room for one element.
    return uint32_t(std::max<uint64_t>(std::min(sum, most), 1));
}

int32_t VideoBlobTrackerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Core::Envelope* const envelopes[] = {&m_imageWidth, &m_imageHeight, &m_threshold, &m_maxRadius};
    for (Core::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Gives the buffers back through GiveBack, so that guard elements are still checked. With both
// lists empty, the next frame only detects, and matching resumes on the frame after it. The index
// counter goes too, and its replacement starts from zero.
void VideoBlobTrackerNode::ResetState()
{
    GiveBack(m_featureLocations, m_featureLocationCount);
    m_featureLocationCount = 0;
    GiveBack(m_current);
    GiveBack(m_previous);
    GiveBack(m_indexCounter, kBlobIndexCounterWords);
    VideoProcessingBaseNode::ResetState();
}

bool VideoBlobTrackerNode::Take()
{
    if (m_shader && m_drawCall && m_currentArguments && m_previousArguments)
        return true;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return false;
    if (!m_shader)
        m_shader = services->SharedBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kVideoBlobTrack,
                                                 EmbeddedEffectBlob::kVideoBlobTrackSize);
    if (!m_drawCall)
        m_drawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    // There is one argument buffer per list because Match dispatches over the current and the
    // previous blobs in turn, and each needs its own group count.
    if (!m_currentArguments)
        m_currentArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_previousArguments)
        m_previousArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    return m_shader && m_shader->GetEffect() && m_drawCall && m_currentArguments && m_previousArguments;
}

void VideoBlobTrackerNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    // The stages hand over through m_current: Detect fills it, Match replaces it with the tracked
    // list when there is a previous one, and Draw and Locate read whichever list is left there.
    // Their order therefore matters.
    D3D11::Texture* image = BlobTextureOf(inColour);
    if (!image || !VisionCacheOf(ctx) || !Take())
        return;
    Detect(ctx, image);
    Match(ctx);
    // The caller's outColour is left as it was when nothing could be drawn.
    if (D3D11::RenderTarget* drawn = Draw(ctx, image))
        outColour = drawn;
    Locate(ctx);
    // Detect binds this counter for the whole frame and Unbind does not list its semantic, so it
    // has to be released here by name.
    SetWritable(*m_shader, "RWBLOBINDEXCOUNTERBUFFER", nullptr);
}

// ---- Buffers ---------------------------------------------------------------------------

D3D11::StructuredBufferLease VideoBlobTrackerNode::NewBuffer(RenderContext& ctx, uint32_t capacity,
                                                             uint32_t elementBytes, bool counter, uint32_t clear)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return {};
    // At least one element is made even for an empty list, and the guards come on top. The element
    // count of the buffer can thus exceed the usable capacity, which is why shaders are given the
    // capacity separately.
    D3D11::StructuredBufferLease buffer =
        cache->LeaseStructuredBuffer(std::max(capacity, 1u) + m_guardElements, elementBytes, false, counter);
    if (!buffer)
        return {};
    // The clear covers the whole buffer, guards included, so the guard words have to be written
    // after it.
    buffer->ClearUAVUint(clear);
    // The hidden counter is not part of the buffer's contents, so clearing the elements does not
    // reset it.
    if (counter)
        buffer->ResetCounter();
    WriteGuards(buffer, capacity);
    return buffer;
}

// Answers a list with both its buffers or an empty one, so callers need a single test. The count
// word reads zero until CopyCountTo fills it from the hidden counter.
VideoBlobTrackerNode::BlobList VideoBlobTrackerNode::NewList(RenderContext& ctx, uint32_t capacity)
{
    BlobList list;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return list;
    // Stored after raising it to one, so the bound given to the shader agrees with the buffer
    // NewBuffer makes.
    list.m_capacity = std::max(capacity, 1u);
    list.m_blobs = NewBuffer(ctx, list.m_capacity, kBlobBytes, true, 0);
    list.m_count = cache->LeaseRawBuffer(kCountBytes);
    if (!list.m_blobs || !list.m_count)
        return BlobList();
    list.m_count->ClearUAV();
    return list;
}

// Fills the elements past the usable capacity with a known word, so that a shader writing beyond
// its bound can be detected later. With capacity 10, 2 guard elements and 4-byte elements, bytes
// 40 to 47 are written as two words.
void VideoBlobTrackerNode::WriteGuards(D3D11::StructuredBuffer* buffer, uint32_t capacity)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (m_guardElements == 0 || !buffer || !buffer->m_buffer || !context)
        return;
    const uint32_t begin = std::max(capacity, 1u) * buffer->m_elementSize;
    const uint32_t end = buffer->m_elementCount * buffer->m_elementSize;
    if (begin >= end)
        return;
    const std::vector<uint32_t> words((end - begin) / 4, kGuardWord);
    // For a buffer, left and right are byte offsets and right is exclusive. The bottom has to lie
    // beyond the top, because Direct3D ignores an update with an empty box.
    Platform::Gpu::Box box;
    box.left = begin;
    box.right = end;
    box.bottom = 1;
    context->UpdateSubresource(buffer->m_buffer.Get(), 0, &box, words.data(), 0, 0);
}

// With guard elements on, copies the buffer to a staging one and counts the guard words that
// changed before releasing the lease. The capacity must be the one given to NewBuffer: a smaller
// one would count ordinary data as faults, a larger one would skip guards. With guards off, no
// readback takes place.
void VideoBlobTrackerNode::GiveBack(D3D11::StructuredBufferLease& buffer, uint32_t capacity)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (m_guardElements > 0 && buffer && buffer->m_buffer && context)
    {
        auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (staging->CreateStaging(buffer->m_elementCount, buffer->m_elementSize))
        {
            context->CopyResource(staging->m_buffer.Get(), buffer->m_buffer.Get());
            if (const auto* words = static_cast<const uint32_t*>(staging->LockRead(true)))
            {
                // Positions are in 32-bit words: capacity 10 with 2 guards of 4 bytes each checks
                // words 10 and 11.
                const uint32_t first = std::max(capacity, 1u) * buffer->m_elementSize / 4;
                const uint32_t last = buffer->m_elementCount * buffer->m_elementSize / 4;
                for (uint32_t i = first; i < last; ++i)
                    m_guardFaults += words[i] != kGuardWord ? 1u : 0u;
                staging->Unlock();
            }
        }
    }
    // Runs whether or not the check could be made, so a failed staging copy does not keep the
    // lease.
    buffer.Reset();
}

// The capacity travels with the list, so the guard check starts at the right element; assigning an
// empty list then drops the count buffer as well.
void VideoBlobTrackerNode::GiveBack(BlobList& list)
{
    GiveBack(list.m_blobs, list.m_capacity);
    list = BlobList();
}

// Turns the count held on the GPU into dispatch arguments, so it must follow the CopyCountTo that
// fills the count. An empty list leaves the arguments with their earlier contents.
void VideoBlobTrackerNode::GenerateArguments(D3D11::DrawIndirectArgumentBuffer* arguments, const BlobList& list)
{
    if (arguments && list)
        m_drawCall->GenerateDispatchRaw(arguments, list.m_count, kListGroup, list.m_capacity);
}

// The semantics are passed in because the same list serves as the main input of one pass and as
// the "previous" input of another.
void VideoBlobTrackerNode::BindList(const char* buffer, const char* count, const char* capacity, const BlobList& list)
{
    BaseShader& shader = *m_shader;
    SetReadable(shader, buffer, list.m_blobs);
    SetRaw(shader, count, list.m_count);
    shader.SetParam(capacity, list.m_capacity);
}

void VideoBlobTrackerNode::BindWritableList(const BlobList& list)
{
    SetWritable(*m_shader, "RWBLOBBUFFER", list.m_blobs);
    m_shader->SetParam("RWBLOBCAPACITY", list.m_capacity);
}

// Runs a pass with as many groups as the generated arguments say, since the CPU does not know how
// long a list is. Inputs and outputs must be bound beforehand. False means that nothing was
// dispatched.
bool VideoBlobTrackerNode::RunOver(RenderContext& ctx, const char* technique,
                                   D3D11::DrawIndirectArgumentBuffer* arguments)
{
    if (!arguments || !SelectTechnique(*m_shader, technique))
        return false;
    const ComputeProfileLabel label(technique, this);
    m_shader->DispatchIndirect(ctx, *arguments);
    return true;
}

void VideoBlobTrackerNode::Unbind()
{
    BaseShader& shader = *m_shader;
    for (const char* semantic : kBlobBufferSemantics)
    {
        // The prefix decides how a semantic is cleared: "RWBLOBBUFFER" as a writable binding,
        // "PREVBLOBBUFFER" as a readable one. A name added to the table has to follow that
        // pattern.
        if (semantic[0] == 'R' && semantic[1] == 'W')
            SetWritable(shader, semantic, nullptr);
        else
            SetReadable(shader, semantic, nullptr);
    }
    for (const char* semantic : kBlobRawSemantics)
        SetRaw(shader, semantic, nullptr);
    for (const char* semantic : kBlobTextureSemantics)
        SetTexture(shader, semantic, nullptr);
    for (const char* semantic : kBlobWritableTextureSemantics)
        shader.SetWritable(semantic, static_cast<const D3D11::Texture*>(nullptr));
}

// ---- Detect ----------------------------------------------------------------------------

void VideoBlobTrackerNode::Detect(RenderContext& ctx, D3D11::Texture* image)
{
    // The list from two frames ago is released before last frame's takes its place. This happens
    // ahead of the technique check, so a frame that cannot detect ends with an empty current list
    // and the later stages have nothing to work on.
    GiveBack(m_previous);
    m_previous = std::move(m_current);
    m_current = BlobList();
    BaseShader& shader = *m_shader;
    if (!shader.GetTechniqueByName("DownsamplePass0") || !shader.GetTechniqueByName("DownsamplePass"))
        return;
    // Made once and kept from frame to frame without being cleared, so its contents carry on until
    // ResetState.
    if (!m_indexCounter)
        m_indexCounter = NewBuffer(ctx, kBlobIndexCounterWords, 4, false, 0);
    if (!m_indexCounter)
        return;
    SetTexture(shader, "INPUTTEXTURE", image);
    // Stays bound for the passes that add blobs.
    SetWritable(shader, "RWBLOBINDEXCOUNTERBUFFER", m_indexCounter);
    shader.SetParam("MAXRADIUS", m_maxRadius.m_currentValue);
    shader.SetParam("THRESHOLD", m_threshold.m_currentValue);

    uint32_t width = image->m_desc.width;
    uint32_t height = image->m_desc.height;
    D3D11::TextureLease boxes = Reduce(ctx, image);
    // With no reduced level, as for an image with a side of 1, the gathering grid falls back to
    // the size of the image itself.
    if (boxes)
    {
        width = boxes->m_desc.width;
        height = boxes->m_desc.height;
    }
    Gather(ctx, boxes, width, height);
    boxes.Reset();
    Unbind();
}

// Builds the levels one from another and answers the last one made. The first pass works without a
// previous level; each later pass reads the one before it. If a level cannot be leased the loop
// stops and the coarsest finished one is used.
D3D11::TextureLease VideoBlobTrackerNode::Reduce(RenderContext& ctx, D3D11::Texture* image)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    BaseShader& shader = *m_shader;
    uint32_t sizes[kMaxLevels][2] = {};
    const uint32_t levels = ReductionLevels(image->m_desc.width, image->m_desc.height, sizes);
    D3D11::TextureLease previous;
    for (uint32_t i = 0; i < levels; ++i)
    {
        D3D11::TextureLease level =
            cache->LeaseTexture(sizes[i][0], sizes[i][1], Platform::Gpu::Format::R16G16B16A16_Float,
                                Platform::Gpu::Format::Unknown, 1, true, Platform::Gpu::Format::Unknown);
        if (!level)
            break;
        SetTexture(shader, "BLOBPOSITIONTEXTURE", previous);
        shader.SetWritable("RWBLOBPOSITIONTEXTURE", level.Get());
        const char* technique = i == 0 ? "DownsamplePass0" : "DownsamplePass";
        if (SelectTechnique(shader, technique))
        {
            const ComputeProfileLabel label(technique, this);
            shader.Dispatch(ctx, BlobGroups(sizes[i][0], kGroupSide), BlobGroups(sizes[i][1], kGroupSide), 1);
        }
        // The next round binds this level for reading, which requires that it is no longer bound
        // for writing.
        shader.SetWritable("RWBLOBPOSITIONTEXTURE", static_cast<const D3D11::Texture*>(nullptr));
        // The move also lets go of the level before, which no further pass reads, so at most two
        // levels are held at a time.
        previous = std::move(level);
    }
    SetTexture(shader, "BLOBPOSITIONTEXTURE", nullptr);
    return previous;
}

void VideoBlobTrackerNode::Gather(RenderContext& ctx, D3D11::Texture* boxes, uint32_t width, uint32_t height)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    BaseShader& shader = *m_shader;
    // Each pass writes into a fresh grid, because the one from the pass before is being read at
    // the same time.
    auto newGrid = [&] {
        D3D11::TextureLease grid = cache->LeaseTexture(width, height, Platform::Gpu::Format::R32_Uint,
                                                       Platform::Gpu::Format::Unknown, 1, true,
                                                       Platform::Gpu::Format::Unknown);
        if (grid)
            grid->ClearUAVUint(kBlobNoIndex);
        return grid;
    };
    D3D11::TextureLease grid = newGrid();
    // Room for one blob per cell: a 20 x 15 grid gives a capacity of 300.
    BlobList list = grid ? NewList(ctx, width * height) : BlobList();
    if (!list)
        return;
    BindWritableList(list);
    shader.SetWritable("RWBLOBINDEXTEXTURE", grid.Get());
    SetTexture(shader, "BLOBPOSITIONTEXTURE", boxes);
    if (SelectTechnique(shader, "GatherBlobs"))
    {
        const ComputeProfileLabel label("GatherBlobs", this);
        shader.Dispatch(ctx, BlobGroups(width, kGroupSide), BlobGroups(height, kGroupSide), 1);
    }
    Unbind();
    // The number of blobs added lives in the hidden counter, which a shader cannot read as an
    // ordinary value; copying it into the count buffer makes it available to later passes and to
    // GenerateArguments.
    list.m_blobs->CopyCountTo(list.m_count);
    m_current = std::move(list);
    GenerateArguments(m_currentArguments.Get(), m_current);

    // Each round reads the current list and grid and writes a new pair, which then becomes the
    // current one. When a new pair cannot be made the loop ends, and the last complete list
    // stands.
    for (uint32_t pass = 0; pass < kCombinePasses; ++pass)
    {
        D3D11::TextureLease nextGrid = newGrid();
        BlobList next = nextGrid ? NewList(ctx, width * height) : BlobList();
        if (!next)
            break;
        SetTexture(shader, "BLOBINDEXTEXTURE", grid);
        BindList("BLOBBUFFER", "BLOBCOUNTBUFFER", "BLOBCAPACITY", m_current);
        BindWritableList(next);
        shader.SetWritable("RWBLOBINDEXTEXTURE", nextGrid.Get());
        (void)RunOver(ctx, "CombineBlobs", m_currentArguments.Get());
        Unbind();
        next.m_blobs->CopyCountTo(next.m_count);
        GiveBack(m_current);
        m_current = std::move(next);
        grid = std::move(nextGrid);
        // The new list has its own count, so the arguments of the old one would dispatch the wrong
        // number of groups in the next round.
        GenerateArguments(m_currentArguments.Get(), m_current);
    }
}

// ---- Match -----------------------------------------------------------------------------

void VideoBlobTrackerNode::Match(RenderContext& ctx)
{
    BaseShader& shader = *m_shader;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // Without a previous list, as on the first frame, the detected blobs stay in m_current
    // unmatched.
    if (!m_previous || !m_current || !context || !shader.GetTechniqueByName("MatchBlobsPass0") ||
        !shader.GetTechniqueByName("EvaluateBlobMatches"))
        return;
    GenerateArguments(m_currentArguments.Get(), m_current);
    GenerateArguments(m_previousArguments.Get(), m_previous);
    const uint32_t currentCapacity = m_current.m_capacity;
    const uint32_t previousCapacity = m_previous.m_capacity;

    // Each buffer is the size of the list it describes: the previous blobs
    // index their own matches and matched values.
    D3D11::StructuredBufferLease currentMatches = NewBuffer(ctx, currentCapacity, kMatchBytes, false, 0);
    D3D11::StructuredBufferLease previousMatches = NewBuffer(ctx, previousCapacity, kMatchBytes, false, 0);
    D3D11::StructuredBufferLease currentMatched = NewBuffer(ctx, currentCapacity, 4, false, 0);
    D3D11::StructuredBufferLease previousMatched = NewBuffer(ctx, previousCapacity, 4, false, 0);
    // Holds blobs only and no count of its own; CarryAndAdd therefore pairs it with the count of
    // the previous list.
    BlobList copy;
    copy.m_capacity = previousCapacity;
    copy.m_blobs = NewBuffer(ctx, previousCapacity, kBlobBytes, false, 0);
    if (currentMatches && previousMatches && currentMatched && previousMatched && copy)
    {
        // Matches are evaluated in both directions, current against previous and the reverse, so
        // the claim passes can consult each side's view of the other.
        EvaluateMatches(ctx, m_current, m_previous, *m_currentArguments, currentMatches);
        EvaluateMatches(ctx, m_previous, m_current, *m_previousArguments, previousMatches);
        // The copy starts as the previous blobs, guard elements included.
        context->CopyResource(copy.m_blobs->m_buffer.Get(), m_previous.m_blobs->m_buffer.Get());

        // All the claim passes share this one set of bindings. The previous blobs are bound as
        // they were, for reading, while the copy is bound for writing, since one buffer cannot
        // serve as both in a pass.
        SetReadable(shader, "BLOBMATCHBUFFER", currentMatches);
        SetReadable(shader, "PREVBLOBMATCHBUFFER", previousMatches);
        SetWritable(shader, "RWBLOBSMATCHEDBUFFER", currentMatched);
        SetWritable(shader, "RWPREVBLOBSMATCHEDBUFFER", previousMatched);
        BindWritableList(copy);
        BindList("BLOBBUFFER", "BLOBCOUNTBUFFER", "BLOBCAPACITY", m_current);
        BindList("PREVBLOBBUFFER", "PREVBLOBCOUNTBUFFER", "PREVBLOBCAPACITY", m_previous);
        RunClaims(ctx);
        Unbind();

        BlobList tracked = NewList(ctx, TrackedCapacity(previousCapacity, currentCapacity));
        if (tracked)
        {
            CarryAndAdd(ctx, copy, previousMatched, currentMatched, tracked);
            tracked.m_blobs->CopyCountTo(tracked.m_count);
            // The detected list can go only now, because AddNewPoints read from it. If the tracked
            // list could not be made, the detected one is kept instead.
            GiveBack(m_current);
            m_current = std::move(tracked);
        }
    }
    // Each buffer is returned with the capacity it was made with. This runs on the failure path
    // too, where some of the leases may be empty.
    GiveBack(currentMatches, currentCapacity);
    GiveBack(previousMatches, previousCapacity);
    GiveBack(currentMatched, currentCapacity);
    GiveBack(previousMatched, previousCapacity);
    GiveBack(copy);
}

// The matches have one entry per blob in `from`, so the arguments must come from that list as
// well. Swapping the two lists gives the opposite direction with the same technique.
void VideoBlobTrackerNode::EvaluateMatches(RenderContext& ctx, const BlobList& from, const BlobList& to,
                                           D3D11::DrawIndirectArgumentBuffer& arguments,
                                           D3D11::StructuredBuffer* matches)
{
    BindList("BLOBBUFFER", "BLOBCOUNTBUFFER", "BLOBCAPACITY", from);
    BindList("PREVBLOBBUFFER", "PREVBLOBCOUNTBUFFER", "PREVBLOBCAPACITY", to);
    SetWritable(*m_shader, "RWBLOBMATCHBUFFER", matches);
    (void)RunOver(ctx, "EvaluateBlobMatches", &arguments);
    Unbind();
}

// Runs the opening pass once and then the second pass once per threshold, ending with the final
// one. The matched values stay in their buffers between the runs, so each run continues from the
// claims of those before it and the order of the thresholds affects the result.
void VideoBlobTrackerNode::RunClaims(RenderContext& ctx)
{
    BaseShader& shader = *m_shader;
    (void)RunOver(ctx, "MatchBlobsPass0", m_previousArguments.Get());
    for (const float threshold : kWeightThresholds)
    {
        shader.SetParam("WEIGHTTHRESHOLD", threshold);
        (void)RunOver(ctx, "MatchBlobsPass1", m_previousArguments.Get());
    }
    shader.SetParam("WEIGHTTHRESHOLD", kFinalWeightThreshold);
    (void)RunOver(ctx, "MatchBlobsPass1", m_previousArguments.Get());
}

void VideoBlobTrackerNode::CarryAndAdd(RenderContext& ctx, const BlobList& copy,
                                       D3D11::StructuredBuffer* previousMatched,
                                       D3D11::StructuredBuffer* currentMatched, BlobList& tracked)
{
    BaseShader& shader = *m_shader;
    // One writable binding for both passes: the new blobs follow the
    // carried ones behind the same counter.
    BindWritableList(tracked);
    if (shader.GetTechniqueByName("UpdateOldPoints"))
    {
        SetReadable(shader, "BLOBBUFFER", copy.m_blobs);
        // The copy was made from the previous blobs element by element, so their count is valid
        // for it.
        SetRaw(shader, "BLOBCOUNTBUFFER", m_previous.m_count);
        shader.SetParam("BLOBCAPACITY", copy.m_capacity);
        SetReadable(shader, "BLOBSMATCHEDBUFFER", previousMatched);
        BindList("PREVBLOBBUFFER", "PREVBLOBCOUNTBUFFER", "PREVBLOBCAPACITY", m_previous);
        (void)RunOver(ctx, "UpdateOldPoints", m_previousArguments.Get());
    }
    // Comes second so that the carried blobs take the first places in the tracked list. It reads
    // the matched values of the current blobs, where the pass above read those of the previous
    // ones.
    if (shader.GetTechniqueByName("AddNewPoints"))
    {
        BindList("BLOBBUFFER", "BLOBCOUNTBUFFER", "BLOBCAPACITY", m_current);
        SetReadable(shader, "BLOBSMATCHEDBUFFER", currentMatched);
        (void)RunOver(ctx, "AddNewPoints", m_currentArguments.Get());
    }
    Unbind();
}

// ---- Draw and Locate -------------------------------------------------------------------

D3D11::RenderTarget* VideoBlobTrackerNode::Draw(RenderContext& ctx, D3D11::Texture* image)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    RenderServices* services = ctx.Services();
    BaseShader& shader = *m_shader;
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName("VisualiseBlobs");
    if (!m_current || !services || !m_visualisation)
        return nullptr;
    D3D11::RenderTarget* target =
        cache->GetRenderTarget(image->m_desc.width, image->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target)
        return nullptr;
    // Cleared before the technique is tried, so the target is fully transparent when no blobs are
    // drawn.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (technique && stack.Push(targets, 1, nullptr, false))
    {
        const ComputeProfileLabel label("VisualiseBlobs", this);
        shader.SetTechnique(technique);
        BindList("BLOBBUFFER", "BLOBCOUNTBUFFER", "BLOBCAPACITY", m_current);
        BaseGeometry& points = *m_visualisation;
        // The CPU does not know how many blobs are live, so one point is issued per entry of the
        // capacity; the count is bound beside the list for the shader. With a point list, vertices
        // and primitives are equal in number.
        points.m_vertexCount = m_current.m_capacity;
        points.m_primitiveCount = m_current.m_capacity;
        points.m_topology = kBlobPointListTopology;
        (void)points.Draw(ctx, &shader);
        Unbind();
        if (stack.Pop())
            (void)stack.Apply();
    }
    return target;
}

void VideoBlobTrackerNode::Locate(RenderContext& ctx)
{
    // The buffer of the last frame goes back first, with the entry count it was made with. If this
    // frame has no list or gets no buffer, the node is left with no locations and not with
    // outdated ones.
    GiveBack(m_featureLocations, m_featureLocationCount);
    m_featureLocationCount = 0;
    if (!m_current)
        return;
    // The list may hold more blobs than can be published, so the shader is given this limit as its
    // own parameter.
    const uint32_t entries = std::min(m_current.m_capacity, kMaxFeatureLocations);
    D3D11::StructuredBufferLease locations = NewBuffer(ctx, entries, kLocationBytes, true, kBlobMinusOne);
    if (!locations)
        return;
    BaseShader& shader = *m_shader;
    BindList("BLOBBUFFER", "BLOBCOUNTBUFFER", "BLOBCAPACITY", m_current);
    SetWritable(shader, "RWFEATURELOCATIONBUFFER", locations);
    shader.SetParam("FEATURELOCATIONCAPACITY", entries);
    if (SelectTechnique(shader, "UpdateLocationBuffer"))
    {
        const ComputeProfileLabel label("UpdateLocationBuffer", this);
        // Sized by the capacity on the CPU, not by generated arguments, so it covers every
        // possible entry of the list however few are live.
        shader.Dispatch(ctx, BlobGroups(m_current.m_capacity, kListGroup), 1, 1);
    }
    Unbind();
    // The buffer and its entry count are set together, because the next Locate or ResetState uses
    // the count to find the guards.
    m_featureLocations = std::move(locations);
    m_featureLocationCount = entries;
}

} // namespace Halvenmark::Fwd
