// One 640 x 360 frame of the blob tracker as a video chain runs it: the
// five-level reduction, gathering, three merge passes, matching with the
// last frame (two evaluations, the mutual pass and five claiming passes),
// carrying, adding, the drawing and the published locations. The picture
// alternates between two layouts of 120 dots, so every frame matches,
// carries and moves blobs. Beside it a plain GL program dispatches and
// draws the same passes into textures and buffers made once (its list
// passes cover each list's capacity, where the engine's are dispatched
// indirectly from the counts). The engine side counts, from the third frame
// on, frames in which the render-target cache grew and heap blocks taken;
// the paired run compares the blobs each side tracks.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoBlobTrackerNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kGridWidth = 20;
constexpr uint32_t kGridHeight = 11;
constexpr uint32_t kCells = kGridWidth * kGridHeight;
constexpr uint32_t kLevels = 5;
constexpr uint32_t kDots = 120;
// A dot covers pixels 12 to 14 of its 32-pixel cell in the first picture and 15 to 17 in the
// second, so this shift keeps it inside the cell. A shift above 17 would push dots over the cell's
// edge.
constexpr uint32_t kDotShift = 3;
constexpr float kThreshold = 0.005f;
// A blob last seen k frames ago has a counter of at most 5 - k and leaves the list at 0, so the
// list holds blobs last seen in one of five frames. Each frame sees at most kCells blobs and each
// of those is claimed at most once, which bounds the list at five grids.
constexpr uint32_t kTrackedCapacity = Fwd::VideoBlobTrackerNode::kMaxCounter * kCells;

// Two pictures of 3 x 3 dots, one per cell in a scatter over the grid; the
// second has every dot moved by kDotShift pixels right and down.
std::vector<uint32_t> BlobPicture(uint32_t shift)
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight, 0xFF000000u);
    for (uint32_t i = 0; i < kDots; ++i)
    {
        // 37 and 220 share no factor, so the 120 dots fall in 120 different cells. For i = 1 the
        // cell is 37, which is column 17 of row 1, and the unshifted dot starts at x = 17 * 32 +
        // 12 = 556, y = 32 + 12 = 44.
        const uint32_t cell = (i * 37u) % kCells;
        const uint32_t cx = (cell % kGridWidth) * 32 + 12 + shift;
        const uint32_t cy = (cell / kGridWidth) * 32 + 12 + shift;
        for (uint32_t y = cy; y < cy + 3; ++y)
            for (uint32_t x = cx; x < cx + 3; ++x)
                texels[size_t(y) * kWidth + x] = 0xFFFFFFFFu;
    }
    return texels;
}

// Reads a count back from the GPU, so the callers use it only after their timed loops.
uint32_t ReadFirstWord(Platform::Gpu::DeviceContext* context, Platform::Gpu::Buffer* buffer)
{
    return Bench::ReadFirstBufferWord(Bench::SharedRenderDevice().device.Get(), context, buffer);
}

// ---- The engine -----------------------------------------------------------------

struct EngineBlobFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VideoBlobTrackerNode> node = std::make_unique<Fwd::VideoBlobTrackerNode>();
    Core::Ref<D3D11::RenderTarget> pictures[2];
    int64_t frame = 0;
    // Stays false once a picture fails to be created, so the caller must test it before the first
    // Frame.
    bool made = true;

    explicit EngineBlobFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        // The context gets a plain pointer while the unique_ptr keeps ownership, so manager has to
        // outlive every Process call made with ctx.
        ctx.m_renderManager = manager.get();
        node->m_threshold.m_currentValue = kThreshold;
        for (uint32_t i = 0; i < 2; ++i)
        {
            const std::vector<uint32_t> texels = BlobPicture(i * kDotShift);
            pictures[i] = Core::MakeRefAdopted(new D3D11::RenderTarget);
            made = made && pictures[i]->Create(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
            if (made)
                device.GetContext()->UpdateSubresource(pictures[i]->m_texture->m_texture.Get(), 0, nullptr,
                                                       texels.data(), kWidth * 4, 0);
        }
    }
    // Bindings are cleared first so that the context no longer refers to what is about to go. The
    // cache is trimmed last, after the node, the pictures and the manager have let go of their
    // resources; trimming earlier could leave entries behind for the next benchmark on the shared
    // device.
    ~EngineBlobFrames()
    {
        device.GetContext()->ClearState();
        node->ResetState();
        node.reset();
        for (auto& picture : pictures)
            picture.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        D3D11::RenderTarget* out = nullptr;
        node->Process(ctx, out, pictures[frame % 2].Get());
        // The output is handed back every frame. Left locked, it could not be used again, and the
        // cache would need a new target for each frame, which the growth counter would then show.
        if (out)
            device.m_renderTargetCache->UnlockRenderTarget(out);
        // Flushing and then finishing makes the frame's time include the GPU work and not just its
        // submission. The plain program's Frame also ends in glFinish, so the two times compare
        // like with like.
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }
    uint32_t TrackedBlobs()
    {
        if (!node->m_current)
            return 0;
        // The count is clamped to the list's capacity, because a counter that appending passes
        // raise can run past the number of elements stored.
        return std::min(ReadFirstWord(device.GetContext(), node->m_current.m_count->m_buffer.Get()),
                        node->m_current.m_capacity);
    }
};

// Sums the four kinds of entry, so that a new target, structured buffer, raw buffer or texture
// changes the one number that the benchmarks compare.
int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() +
           cache.m_textures.GetCount();
}

void BM_VideoBlobTracker640x360(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineBlobFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no input");
    // The tracked list reaches its largest size by the fifth frame; the
    // counters start after the warm frames.
    for (int i = 0; i < 6; ++i)
        engine.Frame();
    const int32_t entriesAtStart = CacheEntries(cache);
    const int64_t blocksAtStart = Bench::HeapAllocationCount();
    int64_t growth = 0;
    for (auto _ : state)
    {
        engine.Frame();
        // The comparison is with the count at the start and not with the frame before, so one
        // extra entry that stays in the cache marks every later frame as well.
        if (CacheEntries(cache) != entriesAtStart)
            ++growth;
    }
    // Taken straight after the loop, before the counters below are inserted, since adding to that
    // map takes heap blocks of its own.
    const int64_t blocks = Bench::HeapAllocationCount() - blocksAtStart;
    state.counters["frames_growing_after_warmup"] = double(growth);
    state.counters["heap_blocks_after_warmup"] = double(blocks);
    state.counters["heap_blocks_per_frame"] = double(blocks) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["tracked_blobs"] = double(engine.TrackedBlobs());
}
// Wall time is used because a thread waiting in glFinish for the GPU need not be using CPU time.
BENCHMARK(BM_VideoBlobTracker640x360)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

#define PLAIN_BLOB_COMMON \
    "#version 450\n" \
    "struct Blob { vec2 minPos; vec2 maxPos; vec2 velocity; vec2 prev0; vec2 prev1; uint counter; uint index; };\n" \
    "struct Match { uvec4 indices; vec4 weights; };\n" \
    "layout(std430, binding = 0) buffer Counts { uint counts[]; };\n" \
    "layout(std430, binding = 1) buffer InBlobs { Blob inBlobs[]; };\n" \
    "layout(std430, binding = 2) buffer PrevBlobs { Blob prevBlobs[]; };\n" \
    "layout(std430, binding = 3) buffer OutBlobs { Blob outBlobs[]; };\n" \
    "layout(std430, binding = 4) buffer InMatch { Match inMatch[]; };\n" \
    "layout(std430, binding = 5) buffer PrevMatch { Match prevMatch[]; };\n" \
    "layout(std430, binding = 6) buffer Matched { uint matched[]; };\n" \
    "layout(std430, binding = 7) buffer PrevMatched { uint prevMatched[]; };\n" \
    "layout(std430, binding = 8) buffer Locations { vec4 locations[]; };\n" \
    "layout(location = 0) uniform uint inSlot;\n" \
    "layout(location = 1) uniform uint prevSlot;\n" \
    "layout(location = 2) uniform uint outSlot;\n" \
    "layout(location = 3) uniform uint inCap;\n" \
    "layout(location = 4) uniform uint prevCap;\n" \
    "layout(location = 5) uniform uint outCap;\n" \
    "layout(location = 6) uniform float threshold;\n" \
    "layout(location = 7) uniform float weightThreshold;\n" \
    "const uint NONE = 0xFFFFFFFFu;\n" \
    "const uint INDEX_SLOT = 15u;\n" \
    "const uint LOCATION_SLOT = 14u;\n" \
    "uint inCount() { return min(counts[inSlot], inCap); }\n" \
    "uint prevCount() { return min(counts[prevSlot], prevCap); }\n" \
    "vec2 centre(Blob b) { return 0.5 * (b.minPos + b.maxPos); }\n" \
    "void appendOut(Blob b) { uint i = atomicAdd(counts[outSlot], 1u); if (i < outCap) outBlobs[i] = b; }\n"

// Each texel covers 2 x 2 pixels and holds a box of one pixel to each side of their
// brightness-weighted centre, in 0 to 1 picture coordinates. A dot on pixels 12 to 14 gives
// centres 13 and 14.5, hence boxes 12 to 14 and 13.5 to 15.5, which the next level joins into 12
// to 15.5. With no pixel above the threshold the box is stored inverted, minimum above maximum,
// and later passes read that order as empty.
const char* const kPlainDownsample0 = "#version 450\nlayout(local_size_x = 8, local_size_y = 8) in;\n" R"(
layout(binding = 0) uniform sampler2D inputImage;
layout(rgba16f, binding = 0) uniform writeonly image2D level;
layout(location = 6) uniform float threshold;
void main()
{
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(id, imageSize(level))))
        return;
    vec2 size = vec2(textureSize(inputImage, 0));
    float weight = 0.0;
    vec2 c = vec2(0.0);
    for (int k = 0; k < 4; ++k)
    {
        ivec2 p = 2 * id + ivec2(k & 1, k >> 1);
        vec3 v = texelFetch(inputImage, p, 0).rgb;
        float w = clamp(0.3333 * (v.r + v.g + v.b) - threshold, 0.0, 1.0);
        weight += w;
        c += w * (vec2(p) + 0.5) / size;
    }
    vec4 box = vec4(100000.0, 1000000.0, -100000.0, -1000000.0);
    if (weight > 0.0)
    {
        c /= weight;
        box = vec4(c - 1.0 / size, c + 1.0 / size);
    }
    imageStore(level, id, box);
}
)";

// Joins the boxes of four texels of the level before. Inverted boxes are skipped, and if all four
// are empty the result stays inverted, so emptiness travels up to the grid. Only the order of
// minimum and maximum carries this meaning, not the large numbers themselves.
const char* const kPlainDownsample = "#version 450\nlayout(local_size_x = 8, local_size_y = 8) in;\n" R"(
layout(binding = 1) uniform sampler2D previous;
layout(rgba16f, binding = 0) uniform writeonly image2D level;
void main()
{
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(id, imageSize(level))))
        return;
    vec4 box = vec4(100000.0, 1000000.0, -100000.0, -1000000.0);
    for (int k = 0; k < 4; ++k)
    {
        vec4 b = texelFetch(previous, 2 * id + ivec2(k & 1, k >> 1), 0);
        if (b.x < b.z && b.y < b.w)
            box = vec4(min(box.xy, b.xy), max(box.zw, b.zw));
    }
    imageStore(level, id, box);
}
)";

// Turns each non-empty cell into a blob and records its list index in the grid, so that merging
// can find neighbours by position. Boxes grow by 0.005 on each side, about 3.2 pixels across and
// 1.8 down, which lets nearly touching ones overlap. The count rises even when the list is full;
// readers therefore go through inCount and prevCount, which clamp it, and the cell gets NONE so it
// never points past the end.
const char* const kPlainGather = PLAIN_BLOB_COMMON "layout(local_size_x = 8, local_size_y = 8) in;\n" R"(
layout(binding = 1) uniform sampler2D boxes;
layout(r32ui, binding = 1) uniform writeonly uimage2D grid;
void main()
{
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(id, imageSize(grid))))
        return;
    vec4 box = texelFetch(boxes, id, 0);
    uint index = NONE;
    if (box.x < box.z)
    {
        index = atomicAdd(counts[outSlot], 1u);
        if (index < outCap)
            outBlobs[index] = Blob(box.xy - 0.005, box.zw + 0.005, vec2(0), vec2(0), vec2(0), 0u, 0u);
        else
            index = NONE;
    }
    imageStore(grid, id, uvec4(index));
}
)";

// A blob looks at the 7 x 7 cells around its centre. If an overlapping blob has a lower index this
// one returns without output, otherwise it takes in the boxes of those it overlaps, so of two
// overlapping blobs just the lower index is written. Overlap is tested against the blob's own box
// and not the growing one, which makes the result independent of the order of the visits. Clamping
// at the border visits some cells twice, which changes neither a minimum nor a maximum.
const char* const kPlainCombine = PLAIN_BLOB_COMMON "layout(local_size_x = 64) in;\n" R"(
layout(binding = 2) uniform usampler2D inGrid;
layout(r32ui, binding = 1) uniform writeonly uimage2D outGrid;
bool overlap(vec4 a, vec4 b) { return !(a.z < b.x || b.z < a.x || a.w < b.y || b.w < a.y); }
void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint count = inCount();
    if (i >= count)
        return;
    Blob blob = inBlobs[i];
    vec4 own = vec4(blob.minPos, blob.maxPos);
    ivec2 cells = textureSize(inGrid, 0);
    ivec2 cell = clamp(ivec2(centre(blob) * vec2(cells)), ivec2(0), cells - 1);
    vec4 box = own;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
        {
            uint j = texelFetch(inGrid, clamp(cell + ivec2(dx, dy), ivec2(0), cells - 1), 0).r;
            if (j == NONE || j == i || j >= count)
                continue;
            vec4 other = vec4(inBlobs[j].minPos, inBlobs[j].maxPos);
            if (!overlap(own, other))
                continue;
            if (j < i)
                return;
            box = vec4(min(box.xy, other.xy), max(box.zw, other.zw));
        }
    blob.minPos = box.xy;
    blob.maxPos = box.zw;
    uint k = atomicAdd(counts[outSlot], 1u);
    if (k >= outCap)
        return;
    blob.index = k;
    outBlobs[k] = blob;
    imageStore(outGrid, cell, uvec4(k));
}
)";

// Keeps the four cheapest candidates of the other list, sorted by rising cost, with NONE and
// 1000000 in unused places. A candidate is inserted before the first dearer one and the rest move
// down; on equal cost the earlier index stays ahead. Cost is ten times the distance of the centres
// plus the difference in size: a same-sized blob one cell to the side is 32 / 640 = 0.05 away and
// costs 0.5.
const char* const kPlainEvaluate = PLAIN_BLOB_COMMON "layout(local_size_x = 64) in;\n" R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= inCount())
        return;
    Blob blob = inBlobs[i];
    vec2 c = centre(blob);
    vec2 s = blob.maxPos - blob.minPos;
    uint indices[4] = uint[4](NONE, NONE, NONE, NONE);
    float weights[4] = float[4](1000000.0, 1000000.0, 1000000.0, 1000000.0);
    uint others = prevCount();
    for (uint j = 0u; j < others; ++j)
    {
        Blob o = prevBlobs[j];
        float cost = 10.0 * length(centre(o) - c) + length((o.maxPos - o.minPos) - s);
        uint slot = 4u;
        for (uint k = 0u; k < 4u; ++k)
            if (slot == 4u && cost < weights[k])
                slot = k;
        if (slot == 4u)
            continue;
        for (uint m = 3u; m > slot; --m)
        {
            indices[m] = indices[m - 1u];
            weights[m] = weights[m - 1u];
        }
        indices[slot] = j;
        weights[slot] = cost;
    }
    inMatch[i] = Match(uvec4(indices[0], indices[1], indices[2], indices[3]),
                       vec4(weights[0], weights[1], weights[2], weights[3]));
}
)";

// Blob p keeps its slot, its counter and its history, and takes only the box of the detected blob
// c. Writing to slot p keeps the copy in step with the previous list, which the carrying pass
// relies on when it reads both at the same index.
#define PLAIN_BLOB_CLAIM \
    "void claim(uint p, uint c) {\n" \
    "    Blob b = prevBlobs[p]; b.minPos = inBlobs[c].minPos; b.maxPos = inBlobs[c].maxPos;\n" \
    "    if (p < outCap) outBlobs[p] = b; prevMatched[p] = 1u; }\n"

// Pairs blobs that are each other's cheapest candidate. A detected blob has just one first choice,
// so at most one previous blob can pass the test for it and no race has to be settled here.
const char* const kPlainPass0 = PLAIN_BLOB_COMMON PLAIN_BLOB_CLAIM "layout(local_size_x = 64) in;\n" R"(
void main()
{
    uint p = gl_GlobalInvocationID.x;
    if (p >= prevCount())
        return;
    uint c = prevMatch[p].indices.x;
    if (c == NONE || c >= inCount() || inMatch[c].indices.x != p)
        return;
    atomicAdd(matched[c], 1u);
    claim(p, c);
}
)";

// Previous blobs still free try their candidates from cheapest to dearest. Several may want the
// same detected blob at once; atomicAdd returns 0 to one of them, and the others go on to their
// next candidate. Losers raise the count too, so it means only zero or not zero. Since the costs
// are sorted, the first one not below the threshold ends the search.
const char* const kPlainPass1 = PLAIN_BLOB_COMMON PLAIN_BLOB_CLAIM "layout(local_size_x = 64) in;\n" R"(
void main()
{
    uint p = gl_GlobalInvocationID.x;
    if (p >= prevCount() || prevMatched[p] != 0u)
        return;
    Match m = prevMatch[p];
    uint count = inCount();
    for (int k = 0; k < 4; ++k)
    {
        uint c = m.indices[k];
        if (c == NONE || c >= count || !(m.weights[k] < weightThreshold))
            return;
        if (atomicAdd(matched[c], 1u) == 0u)
        {
            claim(p, c);
            return;
        }
    }
}
)";

// inBlobs: the matched copy; prevMatched: the previous blobs' values.
const char* const kPlainUpdateOld = PLAIN_BLOB_COMMON "layout(local_size_x = 64) in;\n" R"(
void main()
{
    uint p = gl_GlobalInvocationID.x;
    if (p >= prevCount())
        return;
    Blob previous = prevBlobs[p];
    Blob b = inBlobs[p];
    vec2 v = previous.velocity;
    vec2 q = previous.prev0;
    uint n = previous.counter;
    if (prevMatched[p] != 0u)
    {
        b.velocity = centre(b) - centre(previous);
        b.counter = min(n + 1u, 5u);
    }
    else
    {
        if (n == 0u)
            return;
        vec2 move = 0.835 * v + 0.1 * q;
        b.minPos = previous.minPos + move;
        b.maxPos = previous.maxPos + move;
        b.velocity = 0.9 * v;
        b.counter = n - 1u;
    }
    b.prev0 = v;
    b.prev1 = q;
    b.index = previous.index;
    if (b.counter > 0u)
        appendOut(b);
}
)";

// Detected blobs that nobody claimed start with a count of 1, so they must be matched in the next
// frame to stay. Their identifiers come from a slot that is zeroed in Create and not cleared
// between frames, so the numbering runs on.
const char* const kPlainAddNew = PLAIN_BLOB_COMMON "layout(local_size_x = 64) in;\n" R"(
void main()
{
    uint c = gl_GlobalInvocationID.x;
    if (c >= inCount() || matched[c] != 0u)
        return;
    Blob b = inBlobs[c];
    b.counter = 1u;
    b.index = atomicAdd(counts[INDEX_SLOT], 1u);
    appendOut(b);
}
)";

// Writes centres in clip space with y pointing up: a centre at (0.25, 0.25) becomes (-0.5, 0.5).
// Entries are packed by the atomic count, not by list index, so their order can differ from the
// list's.
const char* const kPlainLocate = PLAIN_BLOB_COMMON "layout(local_size_x = 64) in;\n" R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= inCount())
        return;
    Blob b = inBlobs[i];
    if (!(b.minPos.x < b.maxPos.x && b.minPos.y < b.maxPos.y))
        return;
    vec2 c = centre(b);
    uint k = atomicAdd(counts[LOCATION_SLOT], 1u);
    if (k < min(inCap, 1024u))
        locations[k] = vec4(2.0 * c.x - 1.0, 1.0 - 2.0 * c.y, 0.0, 1.0);
}
)";

// Draws one point for each place in the list without vertex attributes. Places past the count get
// size zero, which the geometry stage drops, so the draw call needs no count from the GPU. The
// colour is hashed from the identifier, and alpha shows the counter, reaching 0.2 + 0.16 * 5 = 1
// at the top.
const char* const kPlainVisualiseVertex = PLAIN_BLOB_COMMON R"(
layout(location = 0) out vec2 size;
layout(location = 1) out vec4 colour;
float hash(uint k)
{
    uint m = (k << 13) ^ k;
    return float((m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
}
void main()
{
    uint id = uint(gl_VertexID);
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    size = vec2(0.0);
    colour = vec4(0.0);
    if (id >= inCount())
        return;
    Blob b = inBlobs[id];
    vec2 c = centre(b);
    uint n = b.index;
    gl_Position = vec4(2.0 * c.x - 1.0, 1.0 - 2.0 * c.y, 0.0, 1.0);
    size = b.maxPos - b.minPos;
    colour = vec4(0.2 + 0.8 * hash(n), 0.2 + 0.8 * hash(13u * n + 117u), 0.2 + 0.8 * hash(23u * n),
                  0.2 + 0.16 * float(b.counter));
}
)";

// The full size serves as the half extent because clip space is 2 units wide and the picture 1: a
// blob 0.1 wide reaches 0.1 to each side in clip space, 0.2 of 2, which is again a tenth of the
// picture.
const char* const kPlainVisualiseGeometry = R"(#version 450
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(location = 0) in vec2 size[];
layout(location = 1) in vec4 colour[];
layout(location = 0) out vec4 outColour;
void main()
{
    if (!(size[0].x > 0.0 && size[0].y > 0.0))
        return;
    vec4 c = gl_in[0].gl_Position;
    vec2 h = size[0];
    outColour = colour[0];
    gl_Position = c + vec4(-h.x, h.y, 0, 0); EmitVertex();
    gl_Position = c + vec4(h.x, h.y, 0, 0); EmitVertex();
    gl_Position = c + vec4(-h.x, -h.y, 0, 0); EmitVertex();
    gl_Position = c + vec4(h.x, -h.y, 0, 0); EmitVertex();
    EndPrimitive();
}
)";

const char* const kPlainVisualiseFragment = R"(#version 450
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void main() { result = colour; }
)";

GLuint PlainVisualiseProgram()
{
    const char* texts[3] = {kPlainVisualiseVertex, kPlainVisualiseGeometry, kPlainVisualiseFragment};
    const GLenum types[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = glCreateProgram();
    for (int i = 0; i < 3; ++i)
    {
        const GLuint shader = glCreateShader(types[i]);
        glShaderSource(shader, 1, &texts[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // An attached shader is only marked for deletion here and goes away with the program.
        glDeleteShader(shader);
    }
    return Bench::LinkOrDelete(program);
}

// The same passes with textures and buffers made once. Lists: two detect
// lists of the grid's cells (merge passes go back and forth between them),
// two tracked lists of five grids (the matcher writes one, the next frame
// reads it as the previous blobs), the matched copy, two match and two
// matched buffers. Count slots: 0, 1 the detect lists, 2, 3 the tracked
// lists, 14 the locations, 15 the identifiers.
struct PlainBlobFrames
{
    // The ten compute passes must stay in the order of the compute array in Create and ahead of
    // Visualise, whose value is the bound of the loop that builds them.
    enum Program
    {
        Downsample0,
        Downsample,
        Gather,
        Combine,
        Evaluate,
        Pass0,
        Pass1,
        UpdateOld,
        AddNew,
        LocatePass,
        Visualise,
        ProgramCount
    };
    // The order must match the sizes array in Create, which gives each buffer its length by
    // position.
    enum Buffer
    {
        Counts,
        Detect0,
        Detect1,
        Tracked0,
        Tracked1,
        Copy,
        CurrentMatch,
        PreviousMatch,
        CurrentMatched,
        PreviousMatched,
        LocationBuffer,
        BufferCount
    };
    // Must equal the std430 size of the shaders' Blob: five vec2 make 40 bytes and two uint 8
    // more. A field added there changes this number, the buffer sizes and the copies.
    static constexpr uint32_t kBlobBytes = 48;
    static constexpr uint32_t kCountSlots = 16;

    GLuint programs[ProgramCount] = {};
    GLuint buffers[BufferCount] = {};
    GLuint pictures[2] = {};
    GLuint levels[kLevels] = {};
    GLuint grids[2] = {};
    GLuint vertexArray = 0;
    Bench::PlainGlTarget output;
    int64_t frame = 0;
    int32_t tracked = -1; // the tracked list holding the current blobs, -1 before the first match
    uint32_t levelSizes[kLevels][2] = {};

    bool Create()
    {
        const char* compute[] = {kPlainDownsample0, kPlainDownsample, kPlainGather, kPlainCombine, kPlainEvaluate,
                                 kPlainPass0,       kPlainPass1,      kPlainUpdateOld, kPlainAddNew, kPlainLocate};
        for (int i = 0; i < Visualise; ++i)
            programs[i] = Bench::GlslComputeProgram(compute[i]);
        programs[Visualise] = PlainVisualiseProgram();
        for (GLuint program : programs)
            if (!program)
                return false;
        const uint32_t sizes[BufferCount] = {
            kCountSlots * 4,           kCells * kBlobBytes,       kCells * kBlobBytes, kTrackedCapacity * kBlobBytes,
            kTrackedCapacity * kBlobBytes, kTrackedCapacity * kBlobBytes, kCells * 32, kTrackedCapacity * 32,
            kCells * 4,                kTrackedCapacity * 4,      1024 * 16};
        glCreateBuffers(BufferCount, buffers);
        for (int i = 0; i < BufferCount; ++i)
            glNamedBufferStorage(buffers[i], sizes[i], nullptr, GL_DYNAMIC_STORAGE_BIT);
        const uint32_t zero = 0;
        // Fresh storage has undefined contents. The counts need a defined start, above all the
        // identifier slot, which no later pass clears.
        glClearNamedBufferData(buffers[Counts], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(buffers[Tracked0], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(buffers[Tracked1], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glCreateTextures(GL_TEXTURE_2D, 2, pictures);
        for (uint32_t i = 0; i < 2; ++i)
        {
            const std::vector<uint32_t> texels = BlobPicture(i * kDotShift);
            glTextureStorage2D(pictures[i], 1, GL_RGBA8, kWidth, kHeight);
            glTextureSubImage2D(pictures[i], 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        uint32_t w = kWidth, h = kHeight;
        glCreateTextures(GL_TEXTURE_2D, kLevels, levels);
        for (uint32_t i = 0; i < kLevels; ++i)
        {
            // The heights go 180, 90, 45, 22, 11 and the widths 320, 160, 80, 40, 20, so the last
            // level has the grid's own size.
            w /= 2;
            h /= 2;
            levelSizes[i][0] = w;
            levelSizes[i][1] = h;
            glTextureStorage2D(levels[i], 1, GL_RGBA16F, GLsizei(w), GLsizei(h));
        }
        glCreateTextures(GL_TEXTURE_2D, 2, grids);
        for (GLuint grid : grids)
            glTextureStorage2D(grid, 1, GL_R32UI, kGridWidth, kGridHeight);
        glCreateVertexArrays(1, &vertexArray);
        output = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
        return true;
    }

    // Lets the next pass see what shaders have written, whether it reads through a storage buffer,
    // an image or a texel fetch. These passes feed one another in all three ways, so a missing
    // call could leave a pass reading old data.
    static void Barrier()
    {
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                        GL_TEXTURE_FETCH_BARRIER_BIT);
    }
    void ClearSlot(uint32_t slot)
    {
        const uint32_t zero = 0;
        glClearNamedBufferSubData(buffers[Counts], GL_R32UI, slot * 4, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }
    void ClearBuffer(Buffer buffer, uint32_t value)
    {
        glClearNamedBufferData(buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
    }
    // Uniforms belong to the program in use, so this has to follow glUseProgram and be repeated
    // after each change of program, even when the values are the same. Callers pass 0 for slots
    // and capacities that their pass does not read.
    static void Lists(uint32_t inSlot, uint32_t prevSlot, uint32_t outSlot, uint32_t inCap, uint32_t prevCap,
                      uint32_t outCap)
    {
        glUniform1ui(0, inSlot);
        glUniform1ui(1, prevSlot);
        glUniform1ui(2, outSlot);
        glUniform1ui(3, inCap);
        glUniform1ui(4, prevCap);
        glUniform1ui(5, outCap);
    }
    void Bind(GLuint binding, Buffer buffer) const { glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffers[buffer]); }
    // Rounds up, so that a partly filled last group still runs: 220 items in groups of 64 need 4
    // groups, or 256 invocations. The shaders return early for the ones past the end.
    static GLuint Groups(uint32_t items, uint32_t perGroup) { return (items + perGroup - 1) / perGroup; }

    void Frame()
    {
        Bind(0, Counts);
        // Detect: reduction, gathering, three merges.
        glUseProgram(programs[Downsample0]);
        glUniform1f(6, kThreshold);
        glBindTextureUnit(0, pictures[frame % 2]);
        for (uint32_t i = 0; i < kLevels; ++i)
        {
            if (i == 1)
                glUseProgram(programs[Downsample]);
            if (i > 0)
                glBindTextureUnit(1, levels[i - 1]);
            glBindImageTexture(0, levels[i], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
            glDispatchCompute(Groups(levelSizes[i][0], 8), Groups(levelSizes[i][1], 8), 1);
            Barrier();
        }
        glUseProgram(programs[Gather]);
        ClearSlot(0);
        Lists(0, 0, 0, 0, 0, kCells);
        Bind(3, Detect0);
        glBindTextureUnit(1, levels[kLevels - 1]);
        glBindImageTexture(1, grids[0], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
        glDispatchCompute(Groups(kGridWidth, 8), Groups(kGridHeight, 8), 1);
        Barrier();
        glUseProgram(programs[Combine]);
        // Three passes take this from 0 through 1 and 0 to 1, so the merged blobs end in Detect1
        // with their count in slot 1.
        uint32_t current = 0;
        for (int pass = 0; pass < 3; ++pass)
        {
            const uint32_t next = 1 - current;
            const uint32_t none = 0xFFFFFFFFu;
            // Merging writes only the cells of blobs that survive. Without this clear, the other
            // cells would keep indices from an earlier pass and point at unrelated blobs.
            // Gathering writes every cell and so needs no such clear.
            glClearTexImage(grids[next], 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
            ClearSlot(next);
            Lists(current, 0, next, kCells, 0, kCells);
            Bind(1, current == 0 ? Detect0 : Detect1);
            Bind(3, next == 0 ? Detect0 : Detect1);
            glBindTextureUnit(2, grids[current]);
            glBindImageTexture(1, grids[next], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
            glDispatchCompute(Groups(kCells, 64), 1, 1);
            Barrier();
            current = next;
        }
        const Buffer detected = current == 0 ? Detect0 : Detect1;
        uint32_t listSlot = current;
        uint32_t listCap = kCells;
        Buffer list = detected;
        if (tracked >= 0)
        {
            const Buffer previous = tracked == 0 ? Tracked0 : Tracked1;
            const uint32_t previousSlot = 2 + uint32_t(tracked);
            const uint32_t outSlot = 2 + uint32_t(1 - tracked);
            const Buffer out = tracked == 0 ? Tracked1 : Tracked0;
            // The two tracked lists swap roles each frame: with tracked at 0 the previous blobs
            // are in Tracked0 with slot 2, and the result goes to Tracked1 with slot 3. Matching
            // reads the old list while writing the new one, so they cannot share a buffer.
            Match(detected, current, previous, previousSlot, out, outSlot);
            tracked = 1 - tracked;
            list = out;
            listSlot = outSlot;
            listCap = kTrackedCapacity;
        }
        else
        {
            // The first frame's blobs become the previous list as they are.
            glCopyNamedBufferSubData(buffers[detected], buffers[Tracked0], 0, 0, kCells * kBlobBytes);
            // Copies the count as well, from the detect slot at byte offset 4 to slot 2 at offset
            // 8. The blobs arrive with a counter of 0, so one not matched in the next frame is
            // dropped at once instead of being moved on.
            glCopyNamedBufferSubData(buffers[Counts], buffers[Counts], current * 4, 2 * 4, 4);
            tracked = 0;
            list = Tracked0;
            listSlot = 2;
            listCap = kTrackedCapacity;
        }
        Locate(list, listSlot, listCap);
        Draw(list, listSlot, listCap);
        glFinish();
        ++frame;
    }
    void Match(Buffer detected, uint32_t detectedSlot, Buffer previous, uint32_t previousSlot, Buffer out,
               uint32_t outSlot)
    {
        glUseProgram(programs[Evaluate]);
        Lists(detectedSlot, previousSlot, 0, kCells, kTrackedCapacity, 0);
        Bind(1, detected);
        Bind(2, previous);
        Bind(4, CurrentMatch);
        glDispatchCompute(Groups(kCells, 64), 1, 1);
        // The second evaluation swaps the lists, so each previous blob also gets its four best
        // detected ones. No barrier is needed between the two, as they only read the lists and
        // write different match buffers.
        Lists(previousSlot, detectedSlot, 0, kTrackedCapacity, kCells, 0);
        Bind(1, previous);
        Bind(2, detected);
        Bind(4, PreviousMatch);
        glDispatchCompute(Groups(kTrackedCapacity, 64), 1, 1);
        Barrier();

        ClearBuffer(CurrentMatched, 0);
        ClearBuffer(PreviousMatched, 0);
        // Claims write new boxes into this copy, while the previous list keeps the old ones. The
        // carrying pass needs both, since it takes the velocity from their difference.
        glCopyNamedBufferSubData(buffers[previous], buffers[Copy], 0, 0, kTrackedCapacity * kBlobBytes);
        Bind(1, detected);
        Bind(2, previous);
        Bind(3, Copy);
        Bind(4, CurrentMatch);
        Bind(5, PreviousMatch);
        Bind(6, CurrentMatched);
        Bind(7, PreviousMatched);
        glUseProgram(programs[Pass0]);
        Lists(detectedSlot, previousSlot, 0, kCells, kTrackedCapacity, kTrackedCapacity);
        glDispatchCompute(Groups(kTrackedCapacity, 64), 1, 1);
        Barrier();
        glUseProgram(programs[Pass1]);
        Lists(detectedSlot, previousSlot, 0, kCells, kTrackedCapacity, kTrackedCapacity);
        // The passes share the matched flags, so a pair made under one threshold holds through the
        // later ones. The barrier after each pass lets the next see which blobs are taken.
        for (const float threshold : Fwd::VideoBlobTrackerNode::kWeightThresholds)
        {
            glUniform1f(7, threshold);
            glDispatchCompute(Groups(kTrackedCapacity, 64), 1, 1);
            Barrier();
        }
        glUniform1f(7, Fwd::VideoBlobTrackerNode::kFinalWeightThreshold);
        glDispatchCompute(Groups(kTrackedCapacity, 64), 1, 1);
        Barrier();

        ClearBuffer(out, 0);
        // This list was last filled two frames ago, so its count must restart at zero before
        // anything is appended.
        ClearSlot(outSlot);
        glUseProgram(programs[UpdateOld]);
        Lists(previousSlot, previousSlot, outSlot, kTrackedCapacity, kTrackedCapacity, kTrackedCapacity);
        Bind(1, Copy);
        Bind(2, previous);
        Bind(3, out);
        Bind(7, PreviousMatched);
        glDispatchCompute(Groups(kTrackedCapacity, 64), 1, 1);
        Barrier();
        glUseProgram(programs[AddNew]);
        // The out slot is not cleared between the two appending passes, and binding 3 still holds
        // the out list, so new blobs follow the carried ones: after 100 carried blobs the first
        // new one goes to place 100.
        Lists(detectedSlot, 0, outSlot, kCells, 0, kTrackedCapacity);
        Bind(1, detected);
        Bind(6, CurrentMatched);
        glDispatchCompute(Groups(kCells, 64), 1, 1);
        Barrier();
    }
    void Locate(Buffer list, uint32_t slot, uint32_t capacity)
    {
        const float minusOne = -1.0f;
        // Places that receive no location keep -1 in all four components; a written one has w = 1,
        // which tells the two apart.
        glClearNamedBufferData(buffers[LocationBuffer], GL_R32F, GL_RED, GL_FLOAT, &minusOne);
        ClearSlot(14);
        glUseProgram(programs[LocatePass]);
        Lists(slot, 0, 0, capacity, 0, 0);
        Bind(1, list);
        Bind(8, LocationBuffer);
        glDispatchCompute(Groups(capacity, 64), 1, 1);
        Barrier();
    }
    void Draw(Buffer list, uint32_t slot, uint32_t capacity)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, clear);
        glEnable(GL_BLEND);
        // The blend adds colours unscaled, so overlapping rectangles sum up and the order of the
        // list does not affect the picture.
        glBlendFunc(GL_ONE, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glUseProgram(programs[Visualise]);
        Lists(slot, 0, 0, capacity, 0, 0);
        Bind(1, list);
        // A core profile refuses to draw without a vertex array object, even though this one has
        // no attributes.
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_POINTS, 0, GLsizei(capacity));
        glDisable(GL_BLEND);
    }
    uint32_t TrackedBlobs() const
    {
        uint32_t counts[kCountSlots] = {};
        glGetNamedBufferSubData(buffers[Counts], 0, sizeof(counts), counts);
        return tracked < 0 ? 0 : std::min(counts[2 + tracked], kTrackedCapacity);
    }
    // Object names belong to a context, so this must run while the context that made them is
    // current.
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(BufferCount, buffers);
        glDeleteTextures(2, pictures);
        glDeleteTextures(kLevels, levels);
        glDeleteTextures(2, grids);
        Bench::DeletePlainGlTarget(output);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlBlobTracker640x360(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainBlobFrames plain;
    if (!plain.Create())
        return state.SkipWithError("a pass did not link");
    for (int i = 0; i < 6; ++i)
        plain.Frame();
    for (auto _ : state)
        plain.Frame();
    state.counters["tracked_blobs"] = double(plain.TrackedBlobs());
    plain.Release();
}
BENCHMARK(BM_PlainGlBlobTracker640x360)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns, and the blobs each side tracks at the end.
void BM_PairedBlobTracker640x360(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    uint32_t engineBlobs = 0, plainBlobs = 0;
    {
        // Declared before the direct context, so the engine is destroyed after it on each way out
        // of this block.
        EngineBlobFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no input");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainBlobFrames plain;
        if (!plain.Create())
        {
            // The engine's destructor makes GL calls, so its context has to be current again
            // before the return unwinds the block.
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 6,
                                                              [&] { return CacheEntries(cache); });
        // The plain side is read and released while its own context is still current; the engine's
        // count can only be read after the switch back.
        plainBlobs = plain.TrackedBlobs();
        plain.Release();
        direct.MakeEngineCurrent();
        engineBlobs = engine.TrackedBlobs();
    }
    state.counters["cache_entries_made"] = entriesMade;
    state.counters["engine_blobs"] = double(engineBlobs);
    state.counters["plain_blobs"] = double(plainBlobs);
    // Without a timed turn there is nothing to take a median or ratio of.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
// With manual time the reported figure is what the turns hand to the state, so warm frames and
// context switches need not count.
BENCHMARK(BM_PairedBlobTracker640x360)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
