// One 1280 x 720 frame of motion estimation as the optical flow node runs
// it: Lucas-Kanade flow over three greyscale pyramid levels and the 8 x 8
// block motion vectors of the same two frames. Beside it a plain GL program
// draws and dispatches the same passes into targets made once, and (when it
// is found) OpenCV's pyramidal Lucas-Kanade tracks an 8-pixel grid of the
// same frames for reference. The engine side counts, from the third frame
// on, frames in which the render-target cache grew and heap blocks taken;
// the paired run also compares the flow and the vectors both sides made.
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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int32_t kFlowLevels = 3;
// The second frame is the first moved this far (right and down); the block
// matcher tries odd offsets only, so both are odd.
constexpr int32_t kShiftX = 3;
constexpr int32_t kShiftY = 1;
constexpr uint32_t kBlocksX = (kWidth + 7) / 8;
constexpr uint32_t kBlocksY = (kHeight + 7) / 8;

// Smooth texture in two scales: gradients everywhere for the flow, slow
// enough that the coarsest level does not alias, and detail the block
// matcher can lock on to.
uint32_t FlowPictureTexel(int32_t x, int32_t y)
{
    const float fx = float(x), fy = float(y);
    const float v = 0.5f + 0.25f * std::sin(fx * 0.07f) * std::cos(fy * 0.05f) +
                    0.2f * std::sin(fx * 0.13f + fy * 0.09f) * std::sin(fy * 0.11f - fx * 0.05f);
    const uint32_t grey = uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    return 0xFF000000u | grey << 16 | grey << 8 | grey;
}

std::vector<uint32_t> FlowPicture(int32_t shiftX, int32_t shiftY)
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            texels[size_t(y) * kWidth + x] = FlowPictureTexel(int32_t(x) - shiftX, int32_t(y) - shiftY);
    return texels;
}

// ---- The engine -----------------------------------------------------------------

struct EngineFlowFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VisionProcessingUtils> utils = std::make_unique<Fwd::VisionProcessingUtils>();
    Core::Ref<D3D11::Texture> previous = Core::MakeRefAdopted(new D3D11::Texture);
    Core::Ref<D3D11::Texture> current = Core::MakeRefAdopted(new D3D11::Texture);
    int64_t frame = 0;
    bool made = false;

    explicit EngineFlowFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        const std::vector<uint32_t> first = FlowPicture(0, 0);
        const std::vector<uint32_t> second = FlowPicture(kShiftX, kShiftY);
        made = utils->GetShader() &&
               previous->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, first.data(), kWidth * 4) &&
               current->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, second.data(), kWidth * 4);
    }
    ~EngineFlowFrames()
    {
        device.GetContext()->ClearState();
        utils.reset();
        previous.Reset();
        current.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    // The flow and the vectors stay locked for the caller to read when
    // asked for; otherwise both go back before the frame ends.
    void Frame(D3D11::RenderTargetLease* flowOut = nullptr, D3D11::TextureLease* vectorsOut = nullptr)
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        D3D11::RenderTargetLease flow =
            Fwd::HoldVisionTarget(cache, utils->OpticalFlowTrack(current.Get(), previous.Get(), kFlowLevels, ctx));
        D3D11::TextureLease vectors(cache, cache.m_textures,
                                    utils->MotionVectorEstimate(current.Get(), previous.Get(), ctx));
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        if (flowOut)
            *flowOut = std::move(flow);
        if (vectorsOut)
            *vectorsOut = std::move(vectors);
    }
};

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
}

void BM_VideoFlow720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineFlowFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no vision effect");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(cache); });
}
// A frame takes about two seconds on the software rasteriser: a fixed count
// keeps the run short and still reaches frames past the third.
BENCHMARK(BM_VideoFlow720)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainFlowVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

#define PLAIN_FLOW_HEADER \
    "#version 450\n" \
    "layout(binding = 0) uniform sampler2D image;\n" \
    "vec4 loadClamped(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0); }\n"

const char* const kPlainGrey = PLAIN_FLOW_HEADER R"(
layout(location = 0) out vec4 result;
void main()
{
    vec4 c = loadClamped(ivec2(gl_FragCoord.xy));
    result = vec4(clamp(0.5867 * c.r + 0.2989 * c.g + 0.1144 * c.b, 0.0, 1.0));
}
)";

const char* const kPlainSmooth = PLAIN_FLOW_HEADER R"(
layout(location = 0) uniform ivec2 axis;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    result = (loadClamped(p - 2 * axis) + 4.0 * loadClamped(p - axis) + 6.0 * loadClamped(p) +
              4.0 * loadClamped(p + axis) + loadClamped(p + 2 * axis)) / 16.0;
}
)";

const char* const kPlainDownsample = PLAIN_FLOW_HEADER R"(
layout(location = 0) out vec4 result;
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

// The same Lucas-Kanade window, iterations and limits as the engine's
// passes; REFINE starts from twice the coarser level's flow.
const char* const kPlainLucasKanade = R"(
layout(binding = 0) uniform sampler2D current;
layout(binding = 1) uniform sampler2D previous;
layout(binding = 2) uniform sampler2D coarser;
layout(location = 0) out vec4 result;
float prevAt(ivec2 q, ivec2 size) { return texelFetch(previous, clamp(q, ivec2(0), size - 1), 0).r; }
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(previous, 0);
    vec2 invSize = 1.0 / vec2(size);
    vec2 start = vec2(0.0);
#if REFINE
    start = 2.0 * textureLod(coarser, vec2(p) * 0.5 / vec2(textureSize(coarser, 0)), 0.0).xy;
#endif
    vec2 gradient[81];
    float previousValue[81];
    float gxx = 0.0, gxy = 0.0, gyy = 0.0;
    for (int k = 0; k < 81; ++k)
    {
        ivec2 q = p + ivec2(k % 9, k / 9) - 4;
        vec2 g = 0.5 * vec2(prevAt(q + ivec2(1, 0), size) - prevAt(q - ivec2(1, 0), size),
                            prevAt(q + ivec2(0, 1), size) - prevAt(q - ivec2(0, 1), size));
        gradient[k] = g;
        previousValue[k] = textureLod(previous, vec2(q) * invSize, 0.0).r;
        gxx += g.x * g.x;
        gxy += g.x * g.y;
        gyy += g.y * g.y;
    }
    float det = gxx * gyy - gxy * gxy;
    vec2 v = start;
    if (abs(det) >= 0.00001)
    {
        mat2 inverse = mat2(gyy, -gxy, -gxy, gxx) / det;
        for (int iteration = 0; iteration < 10; ++iteration)
        {
            vec2 b = vec2(0.0);
            for (int k = 0; k < 81; ++k)
            {
                vec2 q = vec2(p + ivec2(k % 9, k / 9) - 4) + v;
                b += gradient[k] * (previousValue[k] - textureLod(current, q * invSize, 0.0).r);
            }
            vec2 d = clamp(inverse * b, -4.0, 4.0);
            v += d;
            if (all(lessThan(abs(d), vec2(0.001))))
                break;
        }
    }
    result = vec4(v, 0.0, 0.0);
}
)";

const char* const kPlainMotionVectors = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D current;
layout(binding = 1) uniform sampler2D previous;
layout(binding = 0, rg16f) uniform writeonly image2D vectors;
shared uint distances[64];
vec3 frameAt(sampler2D frame, ivec2 q)
{
    ivec2 size = textureSize(frame, 0);
    if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
        return vec3(0.0);
    return texelFetch(frame, q, 0).rgb;
}
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    uint index = gl_LocalInvocationIndex;
    vec3 c = frameAt(current, p);
    float best = 1000000000.0;
    ivec2 bestOffset = ivec2(0);
    for (int dy = -15; dy <= 15; dy += 2)
        for (int dx = -15; dx <= 15; dx += 2)
        {
            vec3 d = abs(frameAt(previous, p + ivec2(dx, dy)) - c);
            distances[index] = uint(256.0 * (d.r + d.g + d.b));
            barrier();
            if (index == 0u)
            {
                uint sum = 0u;
                for (int t = 0; t < 64; ++t)
                    sum += distances[t];
                float score = float(sum) / 65.0;
                if (score < best)
                {
                    best = score;
                    bestOffset = ivec2(dx, dy);
                }
            }
            barrier();
        }
    if (index == 0u)
        imageStore(vectors, ivec2(gl_WorkGroupID.xy), vec4(-vec2(bestOffset), 0.0, 0.0));
}
)";

// The plain program: every target made once; each frame draws and
// dispatches what the engine's frame does, in the same order.
struct PlainFlowFrames
{
    enum Program
    {
        Grey,
        Smooth,
        Downsample,
        LucasKanade0,
        LucasKanade,
        MotionVectors,
        ProgramCount
    };
    // Per frame (previous, current): the pyramid's levels, their smoothing
    // scratch and smoothed images; the flow of each level; the vectors.
    struct Pyramid
    {
        Bench::PlainGlTarget levels[kFlowLevels];
        Bench::PlainGlTarget scratch[kFlowLevels - 1];
        Bench::PlainGlTarget smoothed[kFlowLevels - 1];
    };

    GLuint programs[ProgramCount] = {};
    GLuint frames[2] = {};
    Pyramid pyramids[2];
    Bench::PlainGlTarget flows[kFlowLevels];
    GLuint vectors = 0;
    GLuint vertexArray = 0;

    static uint32_t Side(uint32_t side, int32_t level) { return side >> level; }

    bool Create()
    {
        const std::string refine0 = std::string("#version 450\n#define REFINE 0\n") + kPlainLucasKanade;
        const std::string refine1 = std::string("#version 450\n#define REFINE 1\n") + kPlainLucasKanade;
        const char* const pixels[MotionVectors] = {kPlainGrey, kPlainSmooth, kPlainDownsample, refine0.c_str(),
                                                   refine1.c_str()};
        for (int i = 0; i < MotionVectors; ++i)
            if (!(programs[i] = Bench::GlslProgram(kPlainFlowVertex, pixels[i])))
                return false;
        if (!(programs[MotionVectors] = Bench::GlslComputeProgram(kPlainMotionVectors)))
            return false;
        const std::vector<uint32_t> pictures[2] = {FlowPicture(0, 0), FlowPicture(kShiftX, kShiftY)};
        glCreateTextures(GL_TEXTURE_2D, 2, frames);
        for (int f = 0; f < 2; ++f)
        {
            glTextureStorage2D(frames[f], 1, GL_RGBA8, kWidth, kHeight);
            glTextureSubImage2D(frames[f], 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pictures[f].data());
            for (int32_t level = 0; level < kFlowLevels; ++level)
            {
                pyramids[f].levels[level] =
                    Bench::MakePlainGlTarget(Side(kWidth, level), Side(kHeight, level), GL_RGBA8);
                if (level + 1 < kFlowLevels)
                {
                    pyramids[f].scratch[level] =
                        Bench::MakePlainGlTarget(Side(kWidth, level), Side(kHeight, level), GL_RGBA8);
                    pyramids[f].smoothed[level] =
                        Bench::MakePlainGlTarget(Side(kWidth, level), Side(kHeight, level), GL_RGBA8);
                }
            }
        }
        for (int32_t level = 0; level < kFlowLevels; ++level)
            flows[level] = Bench::MakePlainGlTarget(Side(kWidth, level), Side(kHeight, level), GL_RG32F);
        glCreateTextures(GL_TEXTURE_2D, 1, &vectors);
        glTextureStorage2D(vectors, 1, GL_RG16F, kBlocksX, kBlocksY);
        glCreateVertexArrays(1, &vertexArray);
        return true;
    }
    void Draw(Program program, const Bench::PlainGlTarget& target, GLuint input)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        glUseProgram(programs[program]);
        glBindTextureUnit(0, input);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void BuildPyramid(int f)
    {
        Pyramid& pyramid = pyramids[f];
        Draw(Grey, pyramid.levels[0], frames[f]);
        for (int32_t level = 1; level < kFlowLevels; ++level)
        {
            glProgramUniform2i(programs[Smooth], 0, 1, 0);
            Draw(Smooth, pyramid.scratch[level - 1], pyramid.levels[level - 1].texture);
            glProgramUniform2i(programs[Smooth], 0, 0, 1);
            Draw(Smooth, pyramid.smoothed[level - 1], pyramid.scratch[level - 1].texture);
            Draw(Downsample, pyramid.levels[level], pyramid.smoothed[level - 1].texture);
        }
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        BuildPyramid(1);
        BuildPyramid(0);
        for (int32_t level = kFlowLevels - 1; level >= 0; --level)
        {
            glBindTextureUnit(1, pyramids[0].levels[level].texture);
            if (level + 1 < kFlowLevels)
                glBindTextureUnit(2, flows[level + 1].texture);
            Draw(level + 1 < kFlowLevels ? LucasKanade : LucasKanade0, flows[level], pyramids[1].levels[level].texture);
        }
        glUseProgram(programs[MotionVectors]);
        glBindTextureUnit(0, frames[1]);
        glBindTextureUnit(1, frames[0]);
        glBindImageTexture(0, vectors, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG16F);
        glDispatchCompute(kBlocksX, kBlocksY, 1);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
        glFinish();
    }
    std::vector<float> FlowTexels() const
    {
        std::vector<float> texels(size_t(kWidth) * kHeight * 2);
        glGetTextureImage(flows[0].texture, 0, GL_RG, GL_FLOAT, GLsizei(texels.size() * 4), texels.data());
        return texels;
    }
    std::vector<float> VectorTexels() const
    {
        std::vector<float> texels(size_t(kBlocksX) * kBlocksY * 2);
        glGetTextureImage(vectors, 0, GL_RG, GL_FLOAT, GLsizei(texels.size() * 4), texels.data());
        return texels;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteTextures(1, &vectors);
        for (Bench::PlainGlTarget& flow : flows)
            Bench::DeletePlainGlTarget(flow);
        for (Pyramid& pyramid : pyramids)
        {
            for (Bench::PlainGlTarget& target : pyramid.levels)
                Bench::DeletePlainGlTarget(target);
            for (Bench::PlainGlTarget& target : pyramid.scratch)
                Bench::DeletePlainGlTarget(target);
            for (Bench::PlainGlTarget& target : pyramid.smoothed)
                Bench::DeletePlainGlTarget(target);
        }
        glDeleteTextures(2, frames);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlVideoFlow720(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainFlowFrames>(state);
}
BENCHMARK(BM_PlainGlVideoFlow720)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Reads a float target of the engine back, two channels a texel.
std::vector<float> EngineTexels(D3D11::Texture& texture, D3D11::RenderDevice& device)
{
    std::vector<float> texels;
    Platform::Gpu::Device* gpu = Bench::SharedRenderDevice().device.Get();
    Platform::Gpu::DeviceContext* context = device.GetContext();
    if (!gpu || !context || !texture.m_texture)
        return texels;
    Platform::Gpu::Texture2DDesc desc;
    texture.m_texture->GetDesc(&desc);
    const bool half = desc.format == Format::R16G16_Float;
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Platform::Gpu::Texture2D> staging;
    if (Platform::Gpu::Failed(gpu->CreateTexture2D(desc, nullptr, &staging)))
        return texels;
    context->CopyResource(staging.Get(), texture.m_texture.Get());
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
        return texels;
    texels.resize(size_t(desc.width) * desc.height * 2);
    for (uint32_t y = 0; y < desc.height; ++y)
    {
        const auto* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
        for (uint32_t x = 0; x < desc.width * 2; ++x)
        {
            float value = 0.0f;
            if (half)
            {
                // Whole numbers of pixels: the half's exponent and mantissa
                // hold them exactly.
                uint16_t bits = 0;
                std::memcpy(&bits, row + x * 2, 2);
                const int32_t exponent = int32_t(bits >> 10 & 0x1F) - 15;
                const float mantissa = 1.0f + float(bits & 0x3FF) / 1024.0f;
                value = (bits & 0x7FFF) == 0 ? 0.0f : std::ldexp(mantissa, exponent) * (bits & 0x8000 ? -1.0f : 1.0f);
            }
            else
            {
                std::memcpy(&value, row + x * 4, 4);
            }
            texels[size_t(y) * desc.width * 2 + x] = value;
        }
    }
    context->Unmap(staging.Get(), 0);
    return texels;
}

// The share of (x, y) pairs within the tolerance of the frames' shift.
double ShareOnShift(const std::vector<float>& pairs, float tolerance)
{
    size_t on = 0;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        on += std::fabs(pairs[i] - float(kShiftX)) <= tolerance && std::fabs(pairs[i + 1] - float(kShiftY)) <= tolerance;
    return pairs.empty() ? 0.0 : double(on) / double(pairs.size() / 2);
}

// The largest difference between two equally long lists; a missing list
// gives infinity.
double LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size())
        return INFINITY;
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, double(std::fabs(a[i] - b[i])));
    return largest;
}

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns (0 when its warm frames made all it needs), the largest
// difference between the two sides' level-0 flows and between their motion
// vectors, and the shares of the engine's flow texels (within half a pixel)
// and vectors (exactly) that found the shift.
void BM_PairedVideoFlow720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    std::vector<float> engineFlow, plainFlow, engineVectors, plainVectors;
    {
        EngineFlowFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no vision effect");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainFlowFrames plain;
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [&] { return CacheEntries(cache); });
        plainFlow = plain.FlowTexels();
        plainVectors = plain.VectorTexels();
        plain.Release();
        direct.MakeEngineCurrent();
        D3D11::RenderTargetLease flow;
        D3D11::TextureLease vectors;
        engine.Frame(&flow, &vectors);
        if (flow && flow->m_texture)
            engineFlow = EngineTexels(*flow->m_texture, *setup.renderDevice);
        if (vectors)
            engineVectors = EngineTexels(*vectors, *setup.renderDevice);
    }
    state.counters["flow_largest_difference"] = LargestDifference(engineFlow, plainFlow);
    state.counters["vectors_largest_difference"] = LargestDifference(engineVectors, plainVectors);
    state.counters["engine_flow_on_shift"] = ShareOnShift(engineFlow, 0.5f);
    state.counters["engine_vectors_on_shift"] = ShareOnShift(engineVectors, 0.0f);
    state.counters["cache_entries_made"] = entriesMade;
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedVideoFlow720)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// ---- The CPU reference ------------------------------------------------------------

#if HM_BENCH_OPENCV
// The library's pyramidal Lucas-Kanade on the same two frames' greyscale,
// three levels (maximum level 2) with the same 9 x 9 window and at most 10
// iterations to 0.001, tracking one point in each 8 x 8 block: a dense
// field at every pixel is not what the library's tracker is for. The
// pyramids are built inside the loop, as the engine builds its own.
void BM_OpenCvVideoFlow720(benchmark::State& state)
{
    std::vector<uint32_t> first = FlowPicture(0, 0);
    std::vector<uint32_t> second = FlowPicture(kShiftX, kShiftY);
    const cv::Mat previousColour(int(kHeight), int(kWidth), CV_8UC4, first.data());
    const cv::Mat currentColour(int(kHeight), int(kWidth), CV_8UC4, second.data());
    cv::Mat previousGrey, currentGrey;
    std::vector<cv::Point2f> points, tracked;
    std::vector<uint8_t> found;
    std::vector<float> errors;
    for (uint32_t y = 4; y < kHeight; y += 8)
        for (uint32_t x = 4; x < kWidth; x += 8)
            points.emplace_back(float(x), float(y));
    tracked.reserve(points.size());
    found.reserve(points.size());
    errors.reserve(points.size());
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.001);
    for (auto _ : state)
    {
        cv::cvtColor(previousColour, previousGrey, cv::COLOR_RGBA2GRAY);
        cv::cvtColor(currentColour, currentGrey, cv::COLOR_RGBA2GRAY);
        cv::calcOpticalFlowPyrLK(previousGrey, currentGrey, points, tracked, found, errors, cv::Size(9, 9),
                                 kFlowLevels - 1, criteria);
        benchmark::DoNotOptimize(tracked.data());
    }
    size_t on = 0;
    for (size_t i = 0; i < points.size() && i < tracked.size(); ++i)
        on += std::fabs(tracked[i].x - points[i].x - float(kShiftX)) <= 0.5f &&
              std::fabs(tracked[i].y - points[i].y - float(kShiftY)) <= 0.5f;
    state.counters["points"] = double(points.size());
    state.counters["points_on_shift"] = points.empty() ? 0.0 : double(on) / double(points.size());
}
BENCHMARK(BM_OpenCvVideoFlow720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
