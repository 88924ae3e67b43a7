// One 1920 x 1080 frame of segment work as the foreground mask node runs
// it: a mask of 200 blobs is labelled in ten passes, the used labels are
// numbered and compacted, the segments are matched against the previous
// frame's on quarter-size labels and get their static bodies; every count
// stays on the GPU. The engine side counts, from the third frame on, frames
// in which the render-target cache grew and heap blocks taken. Beside it a
// plain GL program makes the same passes as compute programs on objects
// made once.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// The shader texts below write this size out as literals: `Ground` divides by 960 and 540, and the
// match pass clamps to 1919 and 1079. A new size has to be carried into them as well.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// 20 x 10 blobs of 16 x 16 pixels on a grid of 96 x 108 pixel cells.
constexpr uint32_t kBlobColumns = 20;
constexpr uint32_t kBlobRows = 10;
constexpr uint32_t kBlobSide = 16;
constexpr uint32_t kCellWidth = kWidth / kBlobColumns;
constexpr uint32_t kCellHeight = kHeight / kBlobRows;
// Sizes the label tables of the plain program and its table dispatches. `CAPACITY` in the shader
// text is a literal of its own and bounds each index into those tables, so the two have to agree;
// the same holds for `kMatched` and `MATCHED`.
constexpr uint32_t kLabels = Fwd::VisionProcessingUtils::kSegmentLabelCapacity;
constexpr uint32_t kMatched = Fwd::VisionProcessingUtils::kMaxMatchedSegments;

// White blobs on black, one texel a word (A8B8G8R8); odd frames move every
// blob two pixels right, so that matching has work.
std::vector<uint32_t> SegmentBenchMask(uint32_t shift)
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight, 0xFF000000u);
    for (uint32_t row = 0; row < kBlobRows; ++row)
        for (uint32_t column = 0; column < kBlobColumns; ++column)
        {
            // Centres the blob in its cell: (96 - 16) / 2 = 40, so the first blob covers x 40 to
            // 55, or 42 to 57 with a shift of 2. The last column ends at 1881 when shifted, clear
            // of the border strip that the plain label pass leaves unlabelled.
            const uint32_t left = column * kCellWidth + (kCellWidth - kBlobSide) / 2 + shift;
            const uint32_t top = row * kCellHeight + (kCellHeight - kBlobSide) / 2;
            for (uint32_t y = top; y < top + kBlobSide; ++y)
                for (uint32_t x = left; x < left + kBlobSide; ++x)
                    texels[size_t(y) * kWidth + x] = 0xFFFFFFFFu;
        }
    return texels;
}

// The node's sequence each frame: label, match with the previous record,
// build the static bodies, let the previous record go and keep this one.
struct EngineSegmentFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VisionProcessingUtils> utils = std::make_unique<Fwd::VisionProcessingUtils>();
    Core::Ref<D3D11::Texture> masks[2] = {Core::MakeRefAdopted(new D3D11::Texture),
                                          Core::MakeRefAdopted(new D3D11::Texture)};
    // The record of the frame before, which still owns the labels, bounds and bodies that the next
    // frame matches against. It is default-constructed until the first frame has run.
    Fwd::VisionProcessingUtils::SegmentationResult previous;
    int64_t frame = 0;
    // False when the shader or one of the masks could not be made. The caller has to test it
    // before the first `Frame`, which uses both without a check.
    bool made = false;

    explicit EngineSegmentFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        made = utils->GetShader() != nullptr;
        for (uint32_t i = 0; i < 2 && made; ++i)
        {
            const std::vector<uint32_t> texels = SegmentBenchMask(i * 2);
            made = masks[i]->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kWidth * 4);
        }
    }
    ~EngineSegmentFrames()
    {
        // Teardown runs from user to owner: bindings are cleared first, then the record, the utils
        // and the masks go, then the manager. The cache is emptied last, so that entries held by
        // the record can go with the rest.
        device.GetContext()->ClearState();
        previous.Release();
        utils.reset();
        masks[0].Reset();
        masks[1].Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        Fwd::VisionProcessingUtils::SegmentationResult result;
        // Even frames take the unshifted mask and odd ones the mask moved by two pixels, so two
        // frames in a row never show the same picture.
        utils->GenerateSegments(result, masks[frame & 1].Get(), ctx);
        utils->MatchSegments(result, &previous, ctx);
        result.m_staticBodyBuffer = utils->GenerateGPUStaticBodiesFromSegments(result, &previous, ctx);
        // This has to follow both calls that take `&previous`, as they need the older record
        // intact. The move hands this frame's buffers over, so the local result has nothing left
        // to give back when it leaves scope.
        previous = std::move(result);
        device.GetContext()->Flush();
        // Waits until the GPU has finished, so the wall time of a frame covers its passes and not
        // just the time to queue them.
        glFinish();
        ++frame;
    }
    // Copies the count back from the GPU, which stalls the pipeline, so it belongs after the timed
    // loop. Without a count buffer, as before the first frame, the answer is 0.
    uint32_t SegmentCount()
    {
        Platform::Gpu::Device* gpu = Bench::SharedRenderDevice().device.Get();
        return previous.m_countBuffer
                   ? Bench::ReadFirstBufferWord(gpu, device.GetContext(), previous.m_countBuffer->m_buffer.Get())
                   : 0;
    }
};

// Sums the four pools of the cache, so that growth in any one of them shows as a larger number
// between two frames.
int32_t SegmentCacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() +
           cache.m_textures.GetCount();
}

void BM_VideoSegments1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineSegmentFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no vision effect");
    // The lambda is handed over so that the frame runner can sample the cache size itself; `cache`
    // is a reference to the device's own cache, not a snapshot.
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return SegmentCacheEntries(cache); });
    state.counters["segments"] = double(engine.SegmentCount());
}
// Real time is used because the thread spends much of a frame waiting in `glFinish`, which CPU
// time would miss. The plain program runs with the same settings, so the two figures can be set
// side by side.
BENCHMARK(BM_VideoSegments1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

// The same passes as compute programs: labels ping-pong between two images,
// the label table, root counts, bounds, counts and remap live in storage
// buffers made once, and the final labels and bodies alternate between two
// of each so that a frame matches against the one before.
constexpr const char* kPlainSegmentCommon = R"(#version 450
layout(std430, binding = 0) buffer Parents { uint parents[]; };
layout(std430, binding = 1) buffer Roots { uint roots[]; };
layout(std430, binding = 2) buffer FirstBounds { uvec4 firstBounds[]; };
layout(std430, binding = 3) buffer Bounds { uvec4 bounds[]; };
layout(std430, binding = 4) buffer Counts { uint labelCounter; uint firstCount; uint keptCount; uint pad; };
layout(std430, binding = 5) buffer Remap { uint remap[]; };
layout(std430, binding = 6) buffer Arguments { uint arguments[3]; };
layout(std430, binding = 7) buffer Map { uint map[]; };
layout(std430, binding = 8) buffer PreviousBodies { float previousBodies[]; };
layout(std430, binding = 9) buffer Bodies { float bodies[]; };
layout(binding = 0) uniform sampler2D mask;
layout(r32ui, binding = 0) uniform uimage2D source;
layout(r32ui, binding = 1) uniform uimage2D target;
layout(location = 0) uniform uint firstPass;
const uint CAPACITY = 131072u;
const uint MATCHED = 1024u;
const uint NONE = 0xFFFFFFFFu;
uint NewLabel()
{
    uint n = atomicAdd(labelCounter, 1u);
    if (n >= CAPACITY)
        return NONE;
    parents[n] = n;
    return n;
}
vec3 Ground(float u, float v)
{
    vec3 ray = normalize(vec3(u / 960.0 - 1.0, -(v / 540.0 - 1.0), 1.0));
    float t = -1.0 / ray.y;
    return vec3(0.0, 1.0, 0.0) + t * ray;
}
)";

// The first pass gives each white pixel a label of its own and never reads `source`, so stale
// image contents do no harm. Later passes take the smallest parent among the 3 x 3 neighbours and
// lower the parent of the pixel's old label to it, so a merge reaches other pixels of that label
// through the table. Parents start as `parents[n] = n` and only fall while labelling runs. The
// mask makes 200 x 256 = 51200 labels, below the capacity of 131072.
constexpr const char* kPlainLabel = R"(
layout(local_size_x = 8, local_size_y = 8) in;
void main()
{
    ivec2 size = imageSize(target);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y)
        return;
    uint label = NONE;
    if (texelFetch(mask, p, 0).r >= 0.5)
    {
        if (firstPass != 0u)
            label = NewLabel();
        else if (p.x >= 10 && p.y >= 10 && p.x <= size.x - 12 && p.y <= size.y - 12)
        {
            uint m = NONE;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    ivec2 q = p + ivec2(dx, dy);
                    if (q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y)
                        continue;
                    uint l = imageLoad(source, q).x;
                    if (l < CAPACITY)
                        m = min(m, parents[l]);
                }
            if (m == NONE)
                label = NewLabel();
            else
            {
                uint own = imageLoad(source, p).x;
                if (own < CAPACITY)
                    atomicMin(parents[own], m);
                label = m;
            }
        }
    }
    imageStore(target, p, uvec4(label));
}
)";

// Replaces each label by its parent, one step and no further, and counts the pixels on that root.
// The image then holds roots, which frees the parent table for the numbering that follows.
constexpr const char* kPlainActive = R"(
layout(local_size_x = 8, local_size_y = 8) in;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target))))
        return;
    uint l = imageLoad(source, p).x;
    uint root = l < CAPACITY ? parents[l] : NONE;
    if (root < CAPACITY)
        atomicAdd(roots[root], 1u);
    imageStore(target, p, uvec4(root < CAPACITY ? root : NONE));
}
)";

// Gives each root in use the next free number and writes it over `parents[i]`, so from here on the
// table maps root to compact number. Roots 5 and 900 become 0 and 1 in whichever order the
// invocations run, so the numbers may differ from run to run.
constexpr const char* kPlainNumber = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < CAPACITY && roots[i] != 0u)
        parents[i] = atomicAdd(firstCount, 1u);
}
)";

// Writes compact numbers and gathers the bounds. The lower corner is kept as the maximum of the
// complement, so a table cleared to zero is a valid start for all four fields. For x from 40 to 55
// the first field ends as ~40 and the third as 55; complementing the first again gives 40.
constexpr const char* kPlainFinalise = R"(
layout(local_size_x = 8, local_size_y = 8) in;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target))))
        return;
    uint root = imageLoad(source, p).x;
    uint c = root < CAPACITY ? parents[root] : NONE;
    if (c < CAPACITY)
    {
        uvec2 u = uvec2(p);
        atomicMax(firstBounds[c].x, ~u.x);
        atomicMax(firstBounds[c].y, ~u.y);
        atomicMax(firstBounds[c].z, u.x);
        atomicMax(firstBounds[c].w, u.y);
    }
    imageStore(target, p, uvec4(c < CAPACITY ? c : NONE));
}
)";

// `b.z + b.x + 1u` wraps round to right minus left, since ~left is -left - 1. A blob from 40 to 55
// gives 15 and is kept; a segment has to span at least ten pixels both ways. An entry never
// touched gives 0 + 0 + 1 = 1 and is dropped, so the whole table can be walked without knowing how
// many are in use. Kept bounds are packed to the front, and `remap` records where each went.
constexpr const char* kPlainCleanUp = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= CAPACITY)
        return;
    uvec4 b = firstBounds[i];
    if (b.z + b.x + 1u > 8u && b.w + b.y + 1u > 8u)
    {
        uint j = atomicAdd(keptCount, 1u);
        bounds[j] = b;
        remap[i] = j;
    }
    else
        remap[i] = NONE;
}
)";

// Carries the packing over to the pixels: each gets the index of its segment in `bounds`, and
// pixels of dropped segments become `NONE`. The same index names the segment's body, which is what
// lets the next frame find that body from a label.
constexpr const char* kPlainIndices = R"(
layout(local_size_x = 8, local_size_y = 8) in;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target))))
        return;
    uint c = imageLoad(source, p).x;
    imageStore(target, p, uvec4(c < CAPACITY ? remap[c] : NONE));
}
)";

// Takes the label that most of the 2 x 2 block shares. `NONE` scores 0 however often it occurs, so
// (NONE, 5, 5, NONE) gives 5. Equal scores go to the earlier texel, so a lone 5 survives in first
// place but loses to a `NONE` there.
constexpr const char* kPlainDownsample = R"(
layout(local_size_x = 8, local_size_y = 8) in;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target))))
        return;
    ivec2 c = p * 2;
    uint l[4] = uint[4](imageLoad(source, c).x, imageLoad(source, c + ivec2(1, 0)).x,
                        imageLoad(source, c + ivec2(0, 1)).x, imageLoad(source, c + ivec2(1, 1)).x);
    uint best = l[0];
    int bestScore = -1;
    for (int k = 0; k < 4; ++k)
    {
        int score = 0;
        if (l[k] != NONE)
            for (int j = 0; j < 4; ++j)
                score += (j != k && l[j] == l[k]) ? 1 : 0;
        if (score > bestScore)
        {
            best = l[k];
            bestScore = score;
        }
    }
    imageStore(target, p, uvec4(best));
}
)";

// Rounds the kept count up to groups of 64: 200 segments give 3 + 1 = 4 groups, 1024 or more give
// 16, and none gives 0, which makes the indirect dispatches do nothing. Computing it on the GPU
// spares the CPU from reading the count.
constexpr const char* kPlainArguments = R"(
layout(local_size_x = 1) in;
void main()
{
    uint n = min(keptCount, MATCHED);
    arguments[0] = (n >> 6) + ((n & 63u) != 0u ? 1u : 0u);
    arguments[1] = 1u;
    arguments[2] = 1u;
}
)";

// source: the quarter-size previous labels.
constexpr const char* kPlainMatch = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= min(keptCount, MATCHED))
        return;
    ivec2 q = imageSize(source);
    uvec4 b = bounds[i];
    ivec2 lo = clamp(ivec2(~b.x, ~b.y) - 8, ivec2(0), ivec2(1919, 1079));
    ivec2 hi = clamp(ivec2(b.z, b.w) + 8, ivec2(0), ivec2(1919, 1079));
    ivec2 qlo = min(lo >> 2, q - 1);
    ivec2 qhi = min(hi >> 2, q - 1);
    uint labels[4] = uint[4](NONE, NONE, NONE, NONE);
    uint votes[4] = uint[4](0u, 0u, 0u, 0u);
    uint held = 0u;
    for (int y = qlo.y; y <= qhi.y; ++y)
        for (int x = qlo.x; x <= qhi.x; ++x)
        {
            uint l = imageLoad(source, ivec2(x, y)).x;
            if (l == NONE)
                continue;
            bool found = false;
            for (uint k = 0u; k < held; ++k)
                if (labels[k] == l)
                {
                    votes[k] += 1u;
                    found = true;
                }
            if (!found && held < 4u)
            {
                labels[held] = l;
                votes[held] = 1u;
                held += 1u;
            }
        }
    uint best = NONE;
    uint most = 0u;
    for (uint k = 0u; k < held; ++k)
        if (votes[k] > most)
        {
            best = labels[k];
            most = votes[k];
        }
    map[i] = best;
}
)";

// Twelve floats a body: centre, size, previous centre, id, previous index, pad.
constexpr const char* kPlainBodies = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= min(keptCount, MATCHED))
        return;
    uvec4 b = bounds[i];
    vec3 a = Ground(float(~b.x), float(b.w));
    vec3 c2 = Ground(float(b.z), float(b.w));
    vec3 centre = vec3((a.x + c2.x) * 0.5, 0.3, (a.z + c2.z) * 0.5);
    vec3 halfSize = vec3(abs(c2.x - a.x) * 0.5, 0.3, abs(c2.z - a.z) * 0.5);
    uint p = map[i];
    vec3 size = 0.1 * halfSize;
    vec3 previousCentre = centre;
    if (p < MATCHED)
    {
        uint o = p * 12u;
        vec3 qc = vec3(previousBodies[o], previousBodies[o + 1u], previousBodies[o + 2u]);
        vec3 qs = vec3(previousBodies[o + 3u], previousBodies[o + 4u], previousBodies[o + 5u]);
        vec3 qp = vec3(previousBodies[o + 6u], previousBodies[o + 7u], previousBodies[o + 8u]);
        size = qs + 0.1 * (halfSize - qs);
        previousCentre = centre - (0.95 * (qc - qp) + 0.05 * (centre - qc));
    }
    else
        p = NONE;
    uint o = i * 12u;
    bodies[o] = centre.x; bodies[o + 1u] = centre.y; bodies[o + 2u] = centre.z;
    bodies[o + 3u] = size.x; bodies[o + 4u] = size.y; bodies[o + 5u] = size.z;
    bodies[o + 6u] = previousCentre.x; bodies[o + 7u] = previousCentre.y; bodies[o + 8u] = previousCentre.z;
    bodies[o + 9u] = uintBitsToFloat(i);
    bodies[o + 10u] = uintBitsToFloat(p);
}
)";

// Call `Create` once, then `Frame` as often as needed, then `Release`, all with the same context
// current. The parity of `frame` picks the mask, the final labels and the body buffer to write;
// the other labels and bodies are those of the frame before.
struct PlainSegmentFrames
{
    // The order has to match `texts` in `Create`, which fills `programs` by position.
    enum Program { Label, Active, Number, Finalise, CleanUp, Indices, Downsample, Arguments, Match, Bodies, ProgramCount };
    // Each value is also the binding point of that buffer in the shared shader text, and the
    // position of its size in `Create`. Only the two body buffers are rebound, as they swap roles
    // from frame to frame.
    enum Buffer
    {
        ParentsBuffer,
        RootsBuffer,
        FirstBoundsBuffer,
        BoundsBuffer,
        CountsBuffer,
        RemapBuffer,
        ArgumentsBuffer,
        MapBuffer,
        BodiesA,
        BodiesB,
        BufferCount
    };
    GLuint programs[ProgramCount] = {};
    GLuint buffers[BufferCount] = {};
    GLuint masks[2] = {};
    // Scratch images of the labelling and clean-up passes; nothing in them has to last beyond the
    // frame.
    GLuint labels[2] = {};
    GLuint finals[2] = {};
    GLuint half = 0;
    GLuint quarter = 0;
    int64_t frame = 0;

    bool Create()
    {
        const char* texts[ProgramCount] = {kPlainLabel,   kPlainActive,     kPlainNumber,    kPlainFinalise,
                                           kPlainCleanUp, kPlainIndices,    kPlainDownsample, kPlainArguments,
                                           kPlainMatch,   kPlainBodies};
        for (int i = 0; i < ProgramCount; ++i)
        {
            // The shared text comes first because it opens with `#version`, which GLSL wants ahead
            // of any other statement.
            const std::string text = std::string(kPlainSegmentCommon) + texts[i];
            programs[i] = Bench::GlslComputeProgram(text.c_str());
            if (!programs[i])
                return false;
        }
        // In the order of `Buffer`: one word a label, 16 bytes for a `uvec4`, 16 for the four
        // counters, 12 for the three dispatch arguments and 48 for a body of twelve floats.
        const GLsizeiptr sizes[BufferCount] = {kLabels * 4, kLabels * 4, kLabels * 16, kLabels * 16, 16,
                                               kLabels * 4, 12,          kMatched * 4, kMatched * 48, kMatched * 48};
        glCreateBuffers(BufferCount, buffers);
        for (int i = 0; i < BufferCount; ++i)
            glNamedBufferStorage(buffers[i], sizes[i], nullptr, GL_DYNAMIC_STORAGE_BIT);
        // Storage made without data has undefined contents. The working tables are cleared or
        // written within each frame, but the first frame binds `BodiesB` as the previous bodies
        // before anything has written it.
        Clear(BodiesA, 0u);
        Clear(BodiesB, 0u);
        glCreateTextures(GL_TEXTURE_2D, 2, masks);
        for (uint32_t i = 0; i < 2; ++i)
        {
            const std::vector<uint32_t> texels = SegmentBenchMask(i * 2);
            glTextureStorage2D(masks[i], 1, GL_RGBA8, kWidth, kHeight);
            glTextureSubImage2D(masks[i], 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            glTextureParameteri(masks[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(masks[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        auto image = [](GLuint& texture, uint32_t width, uint32_t height) {
            glCreateTextures(GL_TEXTURE_2D, 1, &texture);
            glTextureStorage2D(texture, 1, GL_R32UI, GLsizei(width), GLsizei(height));
        };
        for (uint32_t i = 0; i < 2; ++i)
        {
            image(labels[i], kWidth, kHeight);
            image(finals[i], kWidth, kHeight);
        }
        image(half, kWidth / 2, kHeight / 2);
        image(quarter, kWidth / 4, kHeight / 4);
        // The first frame matches against `finals[1]`, which no pass has written yet. Filled with
        // `NONE`, it yields no votes, so each body of that frame starts as new.
        const uint32_t none = 0xFFFFFFFFu;
        for (GLuint texture : finals)
            glClearTexImage(texture, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        return glGetError() == GL_NO_ERROR;
    }
    // Fills the whole buffer with one 32-bit word repeated, whatever its declared element type;
    // the buffer sizes are all multiples of four, as this needs.
    void Clear(Buffer buffer, uint32_t value)
    {
        glClearNamedBufferData(buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
    }
    // One pixel pass from `from` into `to`.
    void Pixels(Program program, GLuint from, GLuint to, uint32_t width, uint32_t height)
    {
        // `from` and `to` have to be different images, since the label pass reads neighbours while
        // others are being written.
        glUseProgram(programs[program]);
        glBindImageTexture(0, from, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
        glBindImageTexture(1, to, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
        // Rounds up to whole 8 x 8 groups. At 270 rows this gives 34 groups or 272 rows; the
        // shaders return early for the two rows beyond the image.
        glDispatchCompute((width + 7) / 8, (height + 7) / 8, 1);
        // The next pass may read the image just written as well as the tables, so both kinds of
        // access have to wait for these writes.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
    void Table(Program program)
    {
        glUseProgram(programs[program]);
        // Walks the full capacity, 2048 groups for 131072 labels. The division drops a remainder,
        // so the capacity has to stay a multiple of 64 or the last labels would be skipped.
        glDispatchCompute(kLabels / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }
    void Frame()
    {
        const uint32_t current = uint32_t(frame & 1);
        const uint32_t before = current ^ 1u;
        for (int i = 0; i < BufferCount; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), buffers[i]);
        // Overrides two bindings of the loop above. On even frames `BodiesB` is read and `BodiesA`
        // written, on odd frames the reverse.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, buffers[current ? BodiesA : BodiesB]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 9, buffers[current ? BodiesB : BodiesA]);
        glBindTextureUnit(0, masks[current]);
        Clear(ParentsBuffer, 0u);
        // Sets all three counters back to zero. Left alone, the label counter would grow by 51200
        // a frame and run past the capacity in the third.
        Clear(CountsBuffer, 0u);
        for (uint32_t pass = 0; pass < Fwd::VisionProcessingUtils::kSegmentLabellingPasses; ++pass)
        {
            glProgramUniform1ui(programs[Label], 0, pass == 0 ? 1u : 0u);
            // Pass 0 writes `labels[1]`, pass 1 writes `labels[0]` and so on. The passes after the
            // loop read `labels[0]`, so the number of labelling passes has to stay even.
            Pixels(Label, labels[pass & 1], labels[(pass + 1) & 1], kWidth, kHeight);
        }
        // The tenth pass wrote labels[0].
        Clear(RootsBuffer, 0u);
        Clear(FirstBoundsBuffer, 0u);
        Pixels(Active, labels[0], labels[1], kWidth, kHeight);
        // Has to run between the two pixel passes: it needs the complete root counts, and the next
        // pass looks its numbers up.
        Table(Number);
        Pixels(Finalise, labels[1], labels[0], kWidth, kHeight);
        Clear(RemapBuffer, 0u);
        Clear(BoundsBuffer, 0u);
        Table(CleanUp);
        Pixels(Indices, labels[0], finals[current], kWidth, kHeight);

        // Segments start out unmatched.
        Clear(MapBuffer, 0xFFFFFFFFu);
        // Works on the labels of the frame before, whose values index the previous bodies
        // directly. Two halvings bring 1920 x 1080 down to 480 x 270, so matching visits a
        // sixteenth of the texels.
        Pixels(Downsample, finals[before], half, kWidth / 2, kHeight / 2);
        Pixels(Downsample, half, quarter, kWidth / 4, kHeight / 4);
        glUseProgram(programs[Arguments]);
        glDispatchCompute(1, 1, 1);
        // The command barrier makes the group counts visible to the indirect dispatches, which
        // read them as commands and not as shader storage.
        glMemoryBarrier(GL_COMMAND_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[ArgumentsBuffer]);
        // Each segment searches its box grown by 8 pixels and votes among the first four labels it
        // meets; a tie goes to the one met first. A blob now at x 42 to 57 searches 34 to 65,
        // which is columns 8 to 16 at quarter size, and the same blob a frame earlier lies in
        // columns 10 to 13.
        glUseProgram(programs[Match]);
        glBindImageTexture(0, quarter, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        // The bodies pass writes only as many slots as there are segments, so without this the
        // rest would still hold bodies from two frames ago.
        Clear(current ? BodiesB : BodiesA, 0u);
        glUseProgram(programs[Bodies]);
        // Uses the same group counts, still bound. A matched body moves its size a tenth of the
        // way to the new one and derives its previous centre mostly from its earlier motion; an
        // unmatched one starts at a tenth of its size and at rest.
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glFinish();
        ++frame;
    }
    uint32_t SegmentCount() const
    {
        uint32_t counts[4] = {};
        glGetNamedBufferSubData(buffers[CountsBuffer], 0, sizeof(counts), counts);
        // The third word is `keptCount`, the segments left after the size test. The buffer is
        // cleared at the start of each frame, so this is the count of the last one, and at least
        // one frame must have run.
        return counts[2];
    }
    void Release()
    {
        // GL ignores names that are zero, so objects that were never made need no test here.
        glDeleteBuffers(BufferCount, buffers);
        glDeleteTextures(2, masks);
        glDeleteTextures(2, labels);
        glDeleteTextures(2, finals);
        glDeleteTextures(1, &half);
        glDeleteTextures(1, &quarter);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlSegments1080(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainSegmentFrames plain;
    if (!plain.Create())
        return state.SkipWithError("a pass did not link");
    // One frame outside the timing, so that the first timed frame already has labels and bodies to
    // match against.
    plain.Frame();
    for (auto _ : state)
        plain.Frame();
    // Read before `Release`, which deletes the counter buffer.
    state.counters["segments"] = double(plain.SegmentCount());
    plain.Release();
}
BENCHMARK(BM_PlainGlSegments1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
