// Tracking 1,024 points between 640 x 360 frames by predicted three-level
// block matching, as the feature tracker runs it every frame: the
// prediction, pyramids of both frames, three matching passes and the final
// move limit. The frames alternate between a picture and the picture moved
// by (2, 1), so the points go back and forth. Beside it a plain GL program
// makes the same passes with buffers and targets made once. The engine side
// counts, from the third frame on, frames in which the render-target cache
// grew and heap blocks taken; the paired run also compares where both
// sides left the points. OpenCV, when found, tracks the same points through
// the same frames with its pyramidal flow, for reference only.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedPostChainFrames.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#if HM_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kGridSide = 32;
// 32 x 32 gives 1,024 points, a whole multiple of the 64 invocations in a compute group, so the
// passes that take one point per invocation fill 16 groups exactly.
constexpr uint32_t kPoints = kGridSide * kGridSide;
constexpr int32_t kShiftX = 2;
constexpr int32_t kShiftY = 1;
constexpr uint32_t kNoiseBlock = 4;
// At zero the distance factor in the plain match shader, 1 + bias x distance, is 1 for each
// candidate, so how far a candidate lies from the estimate does not change its cost.
constexpr float kDistanceBias = 0.0f;
// The plain match shader multiplies this by 225: when even the best candidate costs more than 225,
// the point keeps its estimate for that level instead of taking the candidate.
constexpr float kMaxError = 1.0f;
constexpr float kMaxMove = 100.0f;
// The plain program's target table has room for two reduced levels per frame, so its indexing fits
// a count of three; with more levels, the entries of frame 0 would run into those of frame 1.
constexpr int32_t kLevels = Fwd::VisionProcessingUtils::kBlockMatchLevels;

// Two packed floats, 8 bytes: the same stride as a vec2 in the shaders' std430 arrays. The byte
// sizes of the plain buffers and both readbacks rely on it, so a further field would break them.
struct BenchPoint
{
    float x, y;
};

// Grey block noise, moved by the shift in the second picture.
std::vector<uint32_t> BenchFrame(int32_t shiftX, int32_t shiftY)
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < int32_t(kHeight); ++y)
        for (int32_t x = 0; x < int32_t(kWidth); ++x)
        {
            // Adding 64 keeps the sum positive before the cast to unsigned: x = 0 with shift 2
            // gives 62, block 15, where -2 would wrap to a huge number. Texel (2, 1) of the moved
            // picture gives 64 on both axes, just as texel (0, 0) does in the unmoved one, so the
            // content moves by exactly (2, 1).
            const uint32_t bx = uint32_t(x - shiftX + 64) / kNoiseBlock;
            const uint32_t by = uint32_t(y - shiftY + 64) / kNoiseBlock;
            // Multiplication binds before the exclusive or, so both products are made first. The
            // unsigned arithmetic here and below wraps, which is well defined, and gives each
            // block the same value on every run.
            uint32_t k = bx * 73856093u ^ by * 19349663u;
            k = (k << 13) ^ k;
            k = k * (k * k * 15731u + 789221u) + 1376312589u;
            const uint32_t v = (k >> 8) & 0xFFu;
            // The same byte in all three colour channels makes the texel grey, and 0xFF on top
            // makes it opaque. Red and blue being equal, their order in the word does not matter.
            texels[size_t(y) * kWidth + x] = 0xFF000000u | (v << 16) | (v << 8) | v;
        }
    return texels;
}

// A grid over the picture's inside, away from its borders.
std::vector<BenchPoint> BenchSeeds()
{
    std::vector<BenchPoint> points;
    points.reserve(kPoints);
    // The grid runs row by row from (24, 24) to (582, 334). A match reaches 12 pixels left or up
    // and 11 right or down, so at full size it stays inside the picture. At quarter size 24
    // becomes 6, and there the window does cross the border, where the plain shader reads black.
    for (uint32_t j = 0; j < kGridSide; ++j)
        for (uint32_t i = 0; i < kGridSide; ++i)
            points.push_back({24.0f + float(i) * 18.0f, 24.0f + float(j) * 10.0f});
    return points;
}

// ---- The engine -----------------------------------------------------------------

struct EngineTrackingFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VisionProcessingUtils> utils = std::make_unique<Fwd::VisionProcessingUtils>();
    Core::Ref<D3D11::Texture> frames[2];
    Core::Ref<D3D11::StructuredBuffer> seeds = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> errors = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::RawBuffer> count = Core::MakeRefAdopted(new D3D11::RawBuffer);
    // Leases on the buffers holding the points of the last frame and of the one before it. Both
    // start empty; until a frame has tracked points, the seeds stand in for current.
    D3D11::StructuredBufferLease current;
    D3D11::StructuredBufferLease previous;
    int64_t frame = 0;
    // Stays true only if both shaders and all textures and buffers could be had. The benchmarks
    // check it before they run a frame, as a constructor has no return value to report a failure.
    bool made = false;

    explicit EngineTrackingFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        // Asking for both shaders here brings out a failure before any timing starts.
        made = utils->GetBlockMatchShader() && utils->GetShader();
        // Picture 0 is unmoved and picture 1 is moved by (2, 1). After a failed step the
        // short-circuit keeps later Create calls from running.
        for (int32_t i = 0; i < 2; ++i)
        {
            frames[i] = Core::MakeRefAdopted(new D3D11::Texture);
            const std::vector<uint32_t> texels = BenchFrame(i * kShiftX, i * kShiftY);
            made = made && frames[i]->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, texels.data(),
                                             kWidth * 4);
        }
        const std::vector<BenchPoint> points = BenchSeeds();
        const std::vector<float> zeros(kPoints, 0.0f);
        made = made && seeds->Create(kPoints, sizeof(BenchPoint), false, true, points.data()) &&
               errors->Create(kPoints, sizeof(float), false, true, zeros.data()) && count->Create(16, false, true);
        if (auto* words = made ? static_cast<uint32_t*>(count->Lock()) : nullptr)
        {
            // The point count goes in the first word and zeros in the other three, which fills the
            // 16 bytes the buffer was made with.
            const uint32_t data[4] = {kPoints, 0, 0, 0};
            std::memcpy(words, data, sizeof(data));
            count->Unlock();
        }
    }
    ~EngineTrackingFrames()
    {
        // The order matters: bindings are cleared first, then both leases are given up, then the
        // utilities and the manager go, and only after that is the cache told to release, when
        // nothing here holds its entries any longer.
        device.GetContext()->ClearState();
        current.Reset();
        previous.Reset();
        utils.reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        // Each frame starts from the points the last one produced; only before the first tracked
        // result does it start from the seeds.
        D3D11::StructuredBuffer* points = current ? current.Get() : seeds.Get();
        // Frame 0 matches from picture 0 into picture 1, frame 1 from picture 1 back into picture
        // 0, and so on. The newer picture is passed before the older one, and the error buffer is
        // the same on each call.
        D3D11::StructuredBuffer* tracked = utils->BlockMatchFeaturePoints(
            ctx, nullptr, points, previous.Get(), errors.Get(), frames[(frame + 1) % 2].Get(),
            frames[frame % 2].Get(), count.Get(), kDistanceBias, kMaxError, kMaxMove);
        // Without a result both leases stay as they are, so the next frame starts from the same
        // points, though the frame number still moves on and the pictures swap.
        if (tracked)
        {
            // The old points have to move to previous before current is overwritten, or the input
            // of the next prediction would be lost.
            previous = std::move(current);
            current = Fwd::HoldVisionBuffer(cache, tracked);
        }
        // Waiting for the GPU makes the measured time cover the work itself and not just its
        // submission; the plain side ends its frame with the same wait.
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }
    // Where the last frame left the points, read back through a staging
    // copy; empty without tracked points.
    std::vector<BenchPoint> Points()
    {
        std::vector<BenchPoint> points;
        Platform::Gpu::Device* gpu = Bench::SharedRenderDevice().device.Get();
        Platform::Gpu::DeviceContext* context = device.GetContext();
        if (!current || !current->m_buffer || !gpu || !context)
            return points;
        // Starting from the tracked buffer's own description keeps the size equal, which a
        // whole-resource copy needs. The fields changed below turn it into a buffer the CPU can
        // read and the pipeline cannot bind.
        Platform::Gpu::BufferDesc desc;
        current->m_buffer->GetDesc(&desc);
        desc.usage = Platform::Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
        desc.miscFlags = 0;
        desc.structureByteStride = 0;
        Core::Ref<Platform::Gpu::Buffer> staging;
        if (Platform::Gpu::Failed(gpu->CreateBuffer(desc, nullptr, &staging)))
            return points;
        context->CopyResource(staging.Get(), current->m_buffer.Get());
        Platform::Gpu::MappedSubresource mapped;
        if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
            return points;
        // The list is sized only once the map has succeeded, so each failure above returns an
        // empty list, which the paired run counts as all points differing.
        points.resize(kPoints);
        std::memcpy(points.data(), mapped.data, kPoints * sizeof(BenchPoint));
        context->Unmap(staging.Get(), 0);
        return points;
    }
};

// Matching takes buffers as well as textures from the cache, so all four lists are summed; a rise
// between two calls means that an entry was made.
int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() +
           cache.m_textures.GetCount();
}

void BM_TrackPoints640(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineTrackingFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no block-match effect");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(cache); });
}
// Wall-clock time is used because a frame ends by waiting for the GPU, which CPU time may not
// show.
BENCHMARK(BM_TrackPoints640)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Halves an image with a 3 x 3 filter weighted 1 2 1, 2 4 2, 1 2 1, which sums to 16. Target pixel
// (10, 5) is centred on source pixel (20, 10). Reads past the border repeat the edge texel, so the
// divisor holds there too.
const char* const kPlainPyramid = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
vec4 loadClamped(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0); }
void main()
{
    ivec2 c = ivec2(gl_FragCoord.xy) * 2;
    vec4 sum = vec4(0.0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += loadClamped(c + ivec2(dx, dy)) * float((2 - abs(dx)) * (2 - abs(dy)));
    result = sum / 16.0;
}
)";

// Common start of the three compute shaders, joined to each body as adjacent string literals; the
// version line has to come first in the source. The binding numbers and uniform locations are the
// ones Create and Frame use as plain numbers, so they must change together.
#define PLAIN_TRACK_HEADER \
    "#version 450\n" \
    "layout(local_size_x = 64) in;\n" \
    "layout(std430, binding = 0) readonly buffer Current { vec2 current[]; };\n" \
    "layout(std430, binding = 1) readonly buffer Previous { vec2 previous[]; };\n" \
    "layout(std430, binding = 2) buffer Estimate { vec2 estimate[]; };\n" \
    "layout(std430, binding = 3) readonly buffer Coarse { vec2 coarse[]; };\n" \
    "layout(std430, binding = 4) buffer FrameError { float frameError[]; };\n" \
    "layout(std430, binding = 5) buffer Accumulated { float accumulated[]; };\n" \
    "layout(location = 0) uniform uint count;\n" \
    "layout(location = 1) uniform int level;\n" \
    "layout(location = 2) uniform float distanceBias;\n" \
    "layout(location = 3) uniform float maxError;\n" \
    "layout(location = 4) uniform float maxMove;\n" \
    "layout(binding = 0) uniform sampler2D currentLevel;\n" \
    "layout(binding = 1) uniform sampler2D previousLevel;\n"

// Predicts steady motion: the point moves on by its last step. As the pictures alternate, a point
// that went from (24, 24) to (26, 25) is predicted at (28, 26) though it belongs back at (24, 24);
// that miss of (4, 2) lies within the search reach of 5. A previous point of (0, 0) counts as
// unset and leaves the point where it is.
const char* const kPlainEstimate = PLAIN_TRACK_HEADER R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count)
        return;
    vec2 c = current[i];
    vec2 p = previous[i];
    estimate[i] = p.x > 0.0 || p.y > 0.0 ? 2.0 * c - p : c;
}
)";

// One group handles one point. Its 64 invocations share the 11 x 11 candidates around the
// estimate: invocation t takes candidate t and, if below 121, t + 64, so the first 57 take two and
// the rest one. Each candidate compares a 14 x 14 block. The barrier lets invocation 0 read all
// the results; it then picks the cheapest, the lowest invocation on a tie. At level 2 a point at
// 24 becomes 6, with candidates 1 to 11, which scale back to 4 to 44 in steps of 4 for the finer
// levels to refine.
const char* const kPlainMatch = PLAIN_TRACK_HEADER R"(
shared float bestCost[64];
shared vec2 bestCandidate[64];
vec3 loadLevel(sampler2D s, ivec2 p)
{
    ivec2 size = textureSize(s, 0);
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)))
        return vec3(0.0);
    return texelFetch(s, p, 0).rgb;
}
void main()
{
    uint g = gl_WorkGroupID.x;
    if (g >= count)
        return;
    float scale = float(1 << level);
    vec2 P = current[g] / scale;
    vec2 E = coarse[g] / scale;
    ivec2 p = ivec2(P);
    vec3 c0 = loadLevel(previousLevel, p);
    uint t = gl_LocalInvocationID.x;
    float best = 1000000.0;
    vec2 bestC = E;
    for (uint k = t; k < 121u; k += 64u)
    {
        vec2 offset = vec2(float(k % 11u), float(k / 11u)) - 5.0;
        ivec2 c = ivec2(E + offset);
        float cost = 0.0;
        for (int y = -7; y <= 6; ++y)
            for (int x = -7; x <= 6; ++x)
            {
                vec3 d = loadLevel(currentLevel, c + ivec2(x, y)) - loadLevel(previousLevel, p + ivec2(x, y));
                cost += dot(d, d);
            }
        cost *= 1.0 + distanceBias * length(E - vec2(c));
        cost += 20.0 * length(c0 - loadLevel(currentLevel, c));
        if (cost < best)
        {
            best = cost;
            bestC = vec2(c);
        }
    }
    bestCost[t] = best;
    bestCandidate[t] = bestC;
    barrier();
    if (t != 0u)
        return;
    uint w = 0u;
    for (uint j = 1u; j < 64u; ++j)
        if (bestCost[j] < bestCost[w])
            w = j;
    float cost = bestCost[w];
    estimate[g] = (cost > maxError * 225.0 ? E : bestCandidate[w]) * scale;
    frameError[g] += cost * 0.00444444;
}
)";

// Shortens a move beyond the limit but keeps its direction: with a limit of 100, (300, 400) has
// length 500 and becomes (60, 80). The division is reached only when the length exceeds the limit,
// so never for a zero move. The stored error falls by 5 per cent a frame unless the new one is
// larger: 1.0 followed by 0.5 leaves 0.95.
const char* const kPlainFinalise = PLAIN_TRACK_HEADER R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count)
        return;
    vec2 c = current[i];
    vec2 move = estimate[i] - c;
    float d = length(move);
    if (d > maxMove)
        estimate[i] = c + move / d * maxMove;
    accumulated[i] = max(accumulated[i] * 0.95, frameError[i]);
}
)";

// Create, Frame and Release all need the plain program's own context to be current. There is no
// destructor, so the GL objects live until Release is called.
struct PlainTrackingFrames
{
    enum Program
    {
        // The three compute programs have to stay adjacent and in this order, as Create fills them
        // by counting up from Estimate and later walks from Estimate to Finalise.
        Pyramid,
        Estimate,
        Match,
        Finalise,
        ProgramCount
    };
    // Frames 0 and 1 with levels 1 and 2 of each.
    enum Target
    {
        // Level n of frame f sits at f x 2 + n - 1, so level 2 of frame 1 is entry 3. Create and
        // Frame compute this index and do not use the names.
        Frame0Level1,
        Frame0Level2,
        Frame1Level1,
        Frame1Level2,
        TargetCount
    };
    enum Buffer
    {
        // The entries up to EstimateB hold points of 8 bytes and those after it one float per
        // point. Create tells them apart by position, so a new buffer must go on the proper side.
        Points0,
        Points1,
        Points2,
        EstimateA,
        EstimateB,
        FrameErrors,
        Accumulated,
        BufferCount
    };

    GLuint programs[ProgramCount] = {};
    GLuint frames[2] = {};
    Bench::PlainGlTarget targets[TargetCount] = {};
    GLuint buffers[BufferCount] = {};
    GLuint vertexArray = 0;
    // Which of the three point buffers holds this frame's, the last frame's
    // and the next frame's points; the last frame's starts unset (zeros).
    int32_t currentPoints = Points0;
    int32_t previousPoints = Points1;
    int32_t nextPoints = Points2;
    int64_t frame = 0;

    bool Create()
    {
        if (!(programs[Pyramid] = Bench::GlslProgram(kPlainVertex, kPlainPyramid)))
            return false;
        const char* const computes[3] = {kPlainEstimate, kPlainMatch, kPlainFinalise};
        for (int32_t i = 0; i < 3; ++i)
            if (!(programs[Estimate + i] = Bench::GlslComputeProgram(computes[i])))
                return false;
        glCreateTextures(GL_TEXTURE_2D, 2, frames);
        for (int32_t i = 0; i < 2; ++i)
        {
            const std::vector<uint32_t> texels = BenchFrame(i * kShiftX, i * kShiftY);
            glTextureStorage2D(frames[i], 1, GL_RGBA8, kWidth, kHeight);
            glTextureSubImage2D(frames[i], 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            for (int32_t level = 1; level < kLevels; ++level)
                targets[i * 2 + level - 1] =
                    Bench::MakePlainGlTarget(GLsizei(kWidth >> level), GLsizei(kHeight >> level), GL_RGBA8);
        }
        glCreateBuffers(BufferCount, buffers);
        const std::vector<BenchPoint> seeds = BenchSeeds();
        // Sized for the largest buffer, 2,048 floats or 8,192 bytes, so that the same zeros can
        // fill the point buffers and the smaller error buffers.
        const std::vector<float> zeros(size_t(kPoints) * 2, 0.0f);
        for (int32_t i = 0; i < BufferCount; ++i)
        {
            const bool point = i <= EstimateB;
            const GLsizeiptr bytes = GLsizeiptr(kPoints) * (point ? 8 : 4);
            glNamedBufferStorage(buffers[i], bytes, i == Points0 ? static_cast<const void*>(seeds.data()) : zeros.data(),
                                 GL_DYNAMIC_STORAGE_BIT);
        }
        // The vertex shader works from the vertex number alone, but a core profile still needs a
        // vertex array bound in order to draw.
        glCreateVertexArrays(1, &vertexArray);
        // These values stay in the programs from frame to frame; only the level, at location 1, is
        // set anew before each match.
        for (int32_t i = Estimate; i <= Finalise; ++i)
        {
            glProgramUniform1ui(programs[i], 0, kPoints);
            glProgramUniform1f(programs[i], 2, kDistanceBias);
            glProgramUniform1f(programs[i], 3, kMaxError);
            glProgramUniform1f(programs[i], 4, kMaxMove);
        }
        return true;
    }
    void Clear(Buffer buffer, uint32_t word)
    {
        glClearNamedBufferData(buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &word);
    }
    void ClearPoints(int32_t buffer)
    {
        // All bits set reads as NaN in a float, so a point that no pass wrote would show up as
        // differing in the paired comparison and not pass for a real position.
        const uint32_t ones = 0xFFFFFFFFu;
        glClearNamedBufferData(buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &ones);
    }
    void DrawPyramid(GLuint source, const Bench::PlainGlTarget& target)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        // The viewport has the target's size, so the fragment coordinates the shader doubles are
        // target pixels.
        glViewport(0, 0, target.width, target.height);
        glUseProgram(programs[Pyramid]);
        glBindTextureUnit(0, source);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void Compute(Program program, GLuint groups)
    {
        glUseProgram(programs[program]);
        glDispatchCompute(groups, 1, 1);
        // The next pass reads what this one wrote to storage buffers, and without the barrier it
        // might see old contents.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }
    void Frame()
    {
        const int32_t now = int32_t((frame + 1) % 2);
        const int32_t before = int32_t(frame % 2);
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // Bindings 0, 1, 4 and 5 hold for the whole frame; only 2 and 3 change between the passes.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[currentPoints]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[previousPoints]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffers[FrameErrors]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, buffers[Accumulated]);

        ClearPoints(EstimateA);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[EstimateA]);
        Compute(Estimate, (kPoints + 63) / 64);

        // Levels 1 and 2 of both frames, each from the level above.
        for (int32_t image : {now, before})
        {
            // Level 1 must be drawn first, since level 2 reads it.
            DrawPyramid(frames[image], targets[image * 2]);
            DrawPyramid(targets[image * 2].texture, targets[image * 2 + 1]);
        }
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);

        // Each matching pass adds its cost to this buffer, so it is cleared once before the
        // levels, not between them.
        Clear(FrameErrors, 0u);
        int32_t coarse = EstimateA;
        for (int32_t level = kLevels - 1; level >= 0; --level)
        {
            // Two estimate buffers take turns so that no pass reads the one it writes. With three
            // levels, level 2 reads A and writes B, level 1 reads B and writes A, and level 0
            // reads A and writes straight into the next points.
            const int32_t fine = level == 0 ? nextPoints : coarse == EstimateA ? EstimateB : EstimateA;
            ClearPoints(fine);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[fine]);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffers[coarse]);
            glBindTextureUnit(0, level == 0 ? frames[now] : targets[now * 2 + level - 1].texture);
            glBindTextureUnit(1, level == 0 ? frames[before] : targets[before * 2 + level - 1].texture);
            glProgramUniform1i(programs[Match], 1, level);
            // Matching uses a whole group per point, hence 1,024 groups here against 16 for the
            // other two passes.
            Compute(Match, kPoints);
            coarse = fine;
        }
        // Binding 2 still holds the next points from level 0, so the move limit is applied to them
        // in place.
        Compute(Finalise, (kPoints + 63) / 64);
        glFinish();
        // The three point buffers rotate without a copy. After the first frame the new points in
        // Points2 become current, the seeds in Points0 become previous, and Points1 is free to be
        // written next.
        const int32_t oldPrevious = previousPoints;
        previousPoints = currentPoints;
        currentPoints = nextPoints;
        nextPoints = oldPrevious;
        ++frame;
    }
    std::vector<BenchPoint> Points() const
    {
        std::vector<BenchPoint> points(kPoints);
        // Frame has already rotated the buffers, so the current one holds the points it has just
        // written.
        glGetNamedBufferSubData(buffers[currentPoints], 0, GLsizeiptr(kPoints * 8), points.data());
        return points;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(BufferCount, buffers);
        glDeleteTextures(2, frames);
        for (Bench::PlainGlTarget& target : targets)
            Bench::DeletePlainGlTarget(target);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlTrackPoints640(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainTrackingFrames>(state);
}
BENCHMARK(BM_PlainGlTrackPoints640)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns (0 when its warm frames made all it needs) and the points the
// two sides left more than a hundredth of a pixel apart after the same
// frames, which shows both ran the same passes.
void BM_PairedTrackPoints640(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    std::vector<BenchPoint> enginePoints, plainPoints;
    {
        // The engine is declared before the plain context, so on leaving the block the context
        // goes first and the engine's destructor runs last.
        EngineTrackingFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no block-match effect");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainTrackingFrames plain;
        if (!plain.Create())
        {
            // The engine's destructor runs on this return and makes device calls, so its context
            // must be current again first.
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [&] { return CacheEntries(cache); });
        // The plain program's points are read and its objects deleted before the switch, while its
        // context is the current one after the turns; the engine's points need the engine's
        // context in the same way.
        plainPoints = plain.Points();
        plain.Release();
        direct.MakeEngineCurrent();
        enginePoints = engine.Points();
    }
    // A side without points counts every point.
    const bool both = enginePoints.size() == kPoints && plainPoints.size() == kPoints;
    int64_t differing = both ? 0 : int64_t(kPoints);
    // The test is written as not within the limit, so a NaN coordinate, for which each comparison
    // is false, counts as differing. Both axes have to agree within the limit.
    for (uint32_t i = 0; both && i < kPoints; ++i)
        differing += !(std::fabs(enginePoints[i].x - plainPoints[i].x) <= 0.01f &&
                       std::fabs(enginePoints[i].y - plainPoints[i].y) <= 0.01f);
    state.counters["points_differing"] = double(differing);
    state.counters["cache_entries_made"] = entriesMade;
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
// With manual time an iteration lasts as long as the code reports through the state, not as long
// as a loop body that holds both sides' frames.
BENCHMARK(BM_PairedTrackPoints640)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

// ---- The CPU reference ------------------------------------------------------------

#if HM_BENCH_OPENCV
// The library's pyramidal flow over the same frames and points: a 14 x 14
// window and three levels (0 to 2), on greyscale copies made once.
void BM_OpenCvTrackPoints640(benchmark::State& state)
{
    std::vector<uint32_t> texels[2] = {BenchFrame(0, 0), BenchFrame(kShiftX, kShiftY)};
    cv::Mat grey[2];
    // The matrix only wraps the texel memory, while the conversion writes into storage of its own.
    // Doing this before the loop keeps it out of the measured time.
    for (int32_t i = 0; i < 2; ++i)
        cv::cvtColor(cv::Mat(int(kHeight), int(kWidth), CV_8UC4, texels[i].data()), grey[i], cv::COLOR_RGBA2GRAY);
    std::vector<cv::Point2f> points, next;
    for (const BenchPoint& p : BenchSeeds())
        points.emplace_back(p.x, p.y);
    next.reserve(points.size());
    std::vector<uchar> status;
    std::vector<float> errors;
    int64_t frame = 0;
    for (auto _ : state)
    {
        // The last argument is the highest level, counted from 0, hence one less than the number
        // of levels. The pictures alternate as they do on the other two sides.
        cv::calcOpticalFlowPyrLK(grey[frame % 2], grey[(frame + 1) % 2], points, next, status, errors,
                                 cv::Size(14, 14), kLevels - 1);
        // The result is the next frame's input, and swapping reuses both allocations.
        points.swap(next);
        ++frame;
    }
    // The number of points fed in, not of those found: status is never read, and a lost point
    // stays in the list.
    state.counters["points"] = double(points.size());
}
BENCHMARK(BM_OpenCvTrackPoints640)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
