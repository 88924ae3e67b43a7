// A 1920 x 1080 frame stream played through the video source, one new frame
// a frame: the stream's prefetch thread fills the frame ahead (only its
// first row changes after the first fill, so the loader's CPU work stays
// out of the figure), the source fetches it (the upload), queues its chain
// and copies the frame into a cached target. Beside it a plain GL program
// makes the same upload and copy draw on targets made once. A second case
// runs the filter chain below the source each frame as well: greyscale,
// swizzle, transform and the 3 x 3 median, each one node of the source's
// chain drawing one pass of the vision utilities; the plain program draws
// the same four passes into targets of its own. The engine side counts,
// from the third frame on, frames in which the render-target cache grew and
// heap blocks taken; the paired runs compare both pictures at the end.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoSourceNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int32_t kEndTime = 1000000;
constexpr int32_t kStreamFrames = 250;
constexpr float kFrameRate = 25.0f;

// The first row of frame n: its number in every texel.
void FillFirstRow(uint32_t* row, int32_t frame)
{
    for (uint32_t x = 0; x < kWidth; ++x)
        row[x] = 0xFF000000u | uint32_t(frame);
}

// The rest of every frame: noise in red and green over a diagonal ramp of
// blue, opaque, so that each filter of the chain changes the picture.
uint32_t SourcePatternTexel(uint32_t x, uint32_t y)
{
    const uint32_t noise = (x * 73856093u) ^ (y * 19349663u);
    return 0xFF000000u | (((x + y) & 0xFFu) << 16) | ((noise >> 8) & 0xFFFFu);
}

void FillSourcePattern(uint8_t* pixels, size_t rowPitch)
{
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * rowPitch);
        for (uint32_t x = 0; x < kWidth; ++x)
            row[x] = SourcePatternTexel(x, y);
    }
}

// A stream whose frames are the pattern with the frame number in the first
// row. Each cache frame gets the whole pattern at its first load; later
// loads rewrite only the first row, which its staging memory keeps apart
// from.
class BenchFrameStream : public D3D11::VideoStreamPrefetcher
{
public:
    BenchFrameStream()
    {
        m_frameCount = kStreamFrames;
        for (int32_t i = 0; i < kCacheFrames; ++i)
        {
            auto* frame = new D3D11::VideoStreamCacheFrame;
            (void)frame->CreateTextures(kWidth, kHeight, Format::R8G8B8A8_Unorm);
            m_cacheFrames.Add(frame);
        }
        (void)StartThread();
    }
    ~BenchFrameStream() override { Close(); }
    void LoadFrame(Core::BaseStreamCacheFrame* base, int32_t index) override
    {
        auto* frame = static_cast<D3D11::VideoStreamCacheFrame*>(base);
        if (!frame->m_mappedTextureData)
            return;
        auto* pixels = static_cast<uint8_t*>(frame->m_mappedTextureData);
        // Loads run on the stream's one thread: the list needs no lock.
        const auto end = m_patterned.begin() + m_patternedCount;
        if (std::find(m_patterned.begin(), end, base) == end && m_patternedCount < kCacheFrames)
        {
            FillSourcePattern(pixels, size_t(frame->m_rowPitch));
            m_patterned[size_t(m_patternedCount++)] = base;
        }
        FillFirstRow(reinterpret_cast<uint32_t*>(pixels), index);
    }

private:
    std::array<const Core::BaseStreamCacheFrame*, kCacheFrames> m_patterned{};
    int32_t m_patternedCount = 0;
};

// The filters below the source and their settings.
enum class BenchVideoFilter
{
    Greyscale,
    Swizzle,
    Transform,
    Median
};
constexpr BenchVideoFilter kBenchFilterOrder[] = {BenchVideoFilter::Greyscale, BenchVideoFilter::Swizzle,
                                                  BenchVideoFilter::Transform, BenchVideoFilter::Median};
constexpr float kBenchGreyScale = 1.0f;
constexpr float kBenchGreyThreshold = 0.0f;
// Blue and red trade places; alpha is one.
constexpr int32_t kBenchSwizzleCodes[4] = {2, 1, 0, 5};
constexpr float kBenchOffsetX = 0.05f;
constexpr float kBenchOffsetY = -0.03f;
constexpr float kBenchRotation = 0.1f;
constexpr float kBenchScaleX = 1.1f;
constexpr float kBenchScaleY = 0.95f;
// Clamped across, transparent black outside the image down.
constexpr uint32_t kBenchEdgeX = 0;
constexpr uint32_t kBenchEdgeY = 2;
constexpr float kBenchMedianBlend = 1.0f;

// One filter of the source's chain as the video filter nodes run it: the
// parent's image in, a new cache target holding one pass of the vision
// utilities out.
class BenchFilterNode : public Fwd::VideoProcessingBaseNode
{
public:
    explicit BenchFilterNode(BenchVideoFilter filter) : m_filter(filter) { SetEndTime(kEndTime); }
    void Process(Fwd::RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override
    {
        D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
        if (!input)
            return;
        switch (m_filter)
        {
        case BenchVideoFilter::Greyscale:
            outColour = m_visionUtils.Greyscale(kBenchGreyScale, input, ctx, kBenchGreyThreshold);
            break;
        case BenchVideoFilter::Swizzle:
            outColour = m_visionUtils.Swizzle(input, ctx, kBenchSwizzleCodes[0], kBenchSwizzleCodes[1],
                                              kBenchSwizzleCodes[2], kBenchSwizzleCodes[3]);
            break;
        case BenchVideoFilter::Transform:
            outColour = m_visionUtils.TransformVideo(kBenchOffsetX, input, ctx, kBenchOffsetY, kBenchRotation,
                                                     kBenchScaleX, kBenchScaleY, kBenchEdgeX, kBenchEdgeY);
            break;
        case BenchVideoFilter::Median: outColour = m_visionUtils.MedianFilter3x3(kBenchMedianBlend, input, ctx); break;
        }
    }

private:
    BenchVideoFilter m_filter;
};

// The engine's side: the source on the stream, one new frame a call; with
// filters, each filter a child of the one before, under the source.
struct EngineSourceFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<BenchFrameStream> stream = std::make_unique<BenchFrameStream>();
    std::unique_ptr<Fwd::VideoSourceNode> source = std::make_unique<Fwd::VideoSourceNode>();
    std::vector<std::unique_ptr<BenchFilterNode>> filters;
    int64_t frame = 0;
    int64_t chainRuns = 0;

    EngineSourceFrames(D3D11::RenderDevice& renderDevice, bool withFilters) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        ctx.m_timeStep = 1.0f / kFrameRate;
        ctx.m_sceneTime = 1.0f;
        source->SetEndTime(kEndTime);
        source->SetFrameStream(stream.get());
        if (!withFilters)
            return;
        Fwd::VideoProcessingBaseNode* parent = source.get();
        for (BenchVideoFilter filter : kBenchFilterOrder)
        {
            filters.push_back(std::make_unique<BenchFilterNode>(filter));
            parent->AddChild(filters.back().get());
            parent = filters.back().get();
        }
    }
    ~EngineSourceFrames()
    {
        device.GetContext()->ClearState();
        source->ResetState();
        for (auto& filter : filters)
            filter->ResetState();
        Fwd::VideoProcessingBaseNode* parent = source.get();
        for (auto& filter : filters)
        {
            parent->RemoveChild(filter.get());
            parent = filter.get();
        }
        filters.clear();
        source.reset();
        stream.reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    // One frame as the layer runs it: a new frame count, the nodes'
    // envelopes at their time, their submission and the pre-render jobs.
    void Frame()
    {
        // Mid-frame times, so each frame's number is exact.
        const float time = (float(frame % kStreamFrames) + 0.5f) / kFrameRate;
        manager->ResetFrame();
        ++ctx.m_frameCounter;
        ctx.m_time = time;
        source->UpdateEnvelopes(ctx, time, 0);
        for (auto& filter : filters)
            filter->UpdateEnvelopes(ctx, time, 0);
        source->SubmitRenderJobs(ctx, manager.get());
        for (auto& filter : filters)
            filter->SubmitRenderJobs(ctx, manager.get());
        chainRuns += manager->m_preRenderJobs.GetCount();
        manager->RenderPreRenderOperations(ctx);
        manager->EndFrame();
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }
    // The chain's last image, one texel a word as RGBA8 reads back; empty
    // when there is none.
    std::vector<uint32_t> Picture() const
    {
        D3D11::RenderTarget* held = source->m_heldChainOutput.Get();
        Platform::Gpu::Texture2D* texture = held && held->m_texture ? held->m_texture->m_texture.Get() : nullptr;
        return Bench::ReadPackedTexels(Bench::SharedRenderDevice().device.Get(), device.GetContext(), texture);
    }
};

void RunVideoSourceFrames(benchmark::State& state, bool withFilters)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineSourceFrames engine(*setup.renderDevice, withFilters);
    Bench::RunEngineFramesWatchingGrowth(state, engine,
                                         [&] { return cache.m_renderTargets.GetCount() + cache.m_textures.GetCount(); });
    state.counters["chain_runs_per_frame"] = engine.frame ? double(engine.chainRuns) / double(engine.frame) : 0.0;
}

void BM_VideoSourceStream1080(benchmark::State& state)
{
    RunVideoSourceFrames(state, false);
}
BENCHMARK(BM_VideoSourceStream1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_VideoSourceFilterChain1080(benchmark::State& state)
{
    RunVideoSourceFrames(state, true);
}
BENCHMARK(BM_VideoSourceFilterChain1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

const char* const kPlainSourceVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kPlainSourceCopy = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main() { result = texture(image, uv); }
)";

// The four filter passes, written plainly: c is the pixel read unfiltered.
const char* const kPlainGreyscale = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform float scale;
layout(location = 1) uniform float threshold;
layout(location = 0) out vec4 result;
void main()
{
    vec4 c = texelFetch(image, clamp(ivec2(gl_FragCoord.xy), ivec2(0), textureSize(image, 0) - 1), 0);
    float g = 0.5867 * c.r + 0.2989 * c.g + 0.1144 * c.b;
    result = vec4(clamp((g - threshold) * scale, 0.0, 1.0));
}
)";

const char* const kPlainSwizzle = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform mat4 channels;
layout(location = 1) uniform vec4 offset;
layout(location = 0) out vec4 result;
void main()
{
    vec4 c = texelFetch(image, clamp(ivec2(gl_FragCoord.xy), ivec2(0), textureSize(image, 0) - 1), 0);
    result = c * channels + offset;
}
)";

const char* const kPlainTransform = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform mat4 transform;
layout(location = 1) uniform uvec2 edges;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main()
{
    vec2 s = (vec4(uv, 0.0, 1.0) * transform).xy;
    if (edges.x == 1u)
        s.x = fract(s.x);
    else if (edges.x == 2u && (s.x < 0.0 || s.x > 1.0))
    {
        result = vec4(0.0);
        return;
    }
    if (edges.y == 1u)
        s.y = fract(s.y);
    else if (edges.y == 2u && (s.y < 0.0 || s.y > 1.0))
    {
        result = vec4(0.0);
        return;
    }
    result = texture(image, s);
}
)";

const char* const kPlainMedian = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform float blend;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(image, 0) - 1;
    vec4 block[9];
    float means[9];
    for (int k = 0; k < 9; ++k)
    {
        block[k] = texelFetch(image, clamp(p + ivec2(k % 3 - 1, k / 3 - 1), ivec2(0), last), 0);
        means[k] = (block[k].r + block[k].g + block[k].b) / 3.0;
    }
    vec4 m = block[4];
    for (int a = 0; a < 9; ++a)
    {
        int rank = 0;
        for (int b = 0; b < 9; ++b)
            rank += (means[b] < means[a] || (means[b] == means[a] && b < a)) ? 1 : 0;
        if (rank == 4)
            m = block[a];
    }
    result = block[4] + blend * (m - block[4]);
}
)";

// The plain program: the frame in a pixel buffer (as the stream's staging
// texture holds it), its texture, the copy's target and one target per
// filter, made once; each frame writes the first row, unpacks the buffer,
// draws the copy and then each filter from the target before.
struct PlainSourceFrames
{
    static constexpr int kPasses = 5;
    bool withFilters = false;
    GLuint programs[kPasses] = {};
    GLuint pixelBuffer = 0;
    GLuint frameTexture = 0;
    GLuint targets[kPasses] = {};
    GLuint framebuffers[kPasses] = {};
    GLuint vertexArray = 0;
    std::vector<uint32_t> firstRow = std::vector<uint32_t>(kWidth);
    int64_t frame = 0;

    explicit PlainSourceFrames(bool filters) : withFilters(filters) {}

    int PassCount() const { return withFilters ? kPasses : 1; }
    static void LinearClamp(GLuint texture)
    {
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    bool Make()
    {
        const char* const fragments[kPasses] = {kPlainSourceCopy, kPlainGreyscale, kPlainSwizzle, kPlainTransform,
                                                kPlainMedian};
        for (int i = 0; i < PassCount(); ++i)
            if (!(programs[i] = Bench::GlslProgram(kPlainSourceVertex, fragments[i])))
                return false;
        if (withFilters)
        {
            // The settings the engine's filters bind, with the matrices the
            // engine builds for them.
            glProgramUniform1f(programs[1], 0, kBenchGreyScale);
            glProgramUniform1f(programs[1], 1, kBenchGreyThreshold);
            Core::Matrix channels;
            Core::Vector4 offset;
            Fwd::VisionProcessingUtils::SwizzleMatrix(kBenchSwizzleCodes, channels, offset);
            glProgramUniformMatrix4fv(programs[2], 0, 1, GL_TRUE, &channels.m[0][0]);
            glProgramUniform4f(programs[2], 1, offset.x, offset.y, offset.z, offset.w);
            const Core::Matrix transform = Fwd::VisionProcessingUtils::VideoTransformMatrix(
                kBenchOffsetX, kBenchOffsetY, kBenchRotation, kBenchScaleX, kBenchScaleY);
            glProgramUniformMatrix4fv(programs[3], 0, 1, GL_TRUE, &transform.m[0][0]);
            glProgramUniform2ui(programs[3], 1, kBenchEdgeX, kBenchEdgeY);
            glProgramUniform1f(programs[4], 0, kBenchMedianBlend);
        }
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        FillSourcePattern(reinterpret_cast<uint8_t*>(pixels.data()), size_t(kWidth) * 4);
        glCreateBuffers(1, &pixelBuffer);
        glNamedBufferStorage(pixelBuffer, GLsizeiptr(pixels.size() * 4), pixels.data(), GL_DYNAMIC_STORAGE_BIT);
        glCreateTextures(GL_TEXTURE_2D, 1, &frameTexture);
        glTextureStorage2D(frameTexture, 1, GL_RGBA8, kWidth, kHeight);
        LinearClamp(frameTexture);
        glCreateTextures(GL_TEXTURE_2D, PassCount(), targets);
        glCreateFramebuffers(PassCount(), framebuffers);
        for (int i = 0; i < PassCount(); ++i)
        {
            glTextureStorage2D(targets[i], 1, GL_RGBA8, kWidth, kHeight);
            LinearClamp(targets[i]);
            glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, targets[i], 0);
        }
        glCreateVertexArrays(1, &vertexArray);
        return true;
    }
    void Frame()
    {
        FillFirstRow(firstRow.data(), int32_t(frame % kStreamFrames));
        glNamedBufferSubData(pixelBuffer, 0, GLsizeiptr(kWidth * 4), firstRow.data());
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
        glTextureSubImage2D(frameTexture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        for (int i = 0; i < PassCount(); ++i)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            glUseProgram(programs[i]);
            glBindTextureUnit(0, i == 0 ? frameTexture : targets[i - 1]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
        ++frame;
    }
    // The last pass's target, one texel a word.
    std::vector<uint32_t> Picture() const
    {
        std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
        glGetTextureImage(targets[PassCount() - 1], 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size() * 4),
                          texels.data());
        return texels;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(PassCount(), framebuffers);
        glDeleteTextures(PassCount(), targets);
        glDeleteTextures(1, &frameTexture);
        glDeleteBuffers(1, &pixelBuffer);
        for (int i = 0; i < PassCount(); ++i)
            glDeleteProgram(programs[i]);
    }
};

void RunPlainVideoSourceFrames(benchmark::State& state, bool withFilters)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainSourceFrames plain(withFilters);
    if (!plain.Make())
        return state.SkipWithError("the program did not link");
    for (auto _ : state)
        plain.Frame();
    plain.Release();
}

void BM_PlainGlVideoSourceStream1080(benchmark::State& state)
{
    RunPlainVideoSourceFrames(state, false);
}
BENCHMARK(BM_PlainGlVideoSourceStream1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_PlainGlVideoSourceFilterChain1080(benchmark::State& state)
{
    RunPlainVideoSourceFrames(state, true);
}
BENCHMARK(BM_PlainGlVideoSourceFilterChain1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// How far two pictures of the same frame lie apart: the largest difference
// of a channel in 8-bit steps and the pixels that differ at all; a picture
// missing or of another size counts as far apart.
struct PictureDifference
{
    int32_t largest = 0;
    int64_t pixels = 0;
};

PictureDifference ComparePictures(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& peer)
{
    PictureDifference difference;
    if (ours.empty() || ours.size() != peer.size())
        return {255, int64_t(std::max(ours.size(), peer.size()))};
    for (size_t i = 0; i < ours.size(); ++i)
    {
        if (ours[i] == peer[i])
            continue;
        ++difference.pixels;
        for (int shift = 0; shift < 32; shift += 8)
            difference.largest = std::max(difference.largest, std::abs(int32_t((ours[i] >> shift) & 0xFFu) -
                                                                       int32_t((peer[i] >> shift) & 0xFFu)));
    }
    return difference;
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone in its own context, so that other work on the
// machine slows both alike. Counters: the median of the per-turn ratios,
// the ratio of the best times and both medians in milliseconds; then how
// far the last pictures of both lie apart (both have shown the same frame).
void RunPairedVideoSourceFrames(benchmark::State& state, bool withFilters)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    PictureDifference difference;
    {
        EngineSourceFrames engine(*setup.renderDevice, withFilters);
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainSourceFrames plain(withFilters);
        if (!plain.Make())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("the program did not link");
        }
        for (int i = 0; i < 3; ++i)
            plain.Frame();
        direct.MakeEngineCurrent();
        for (int i = 0; i < 3; ++i)
            engine.Frame();
        for (auto _ : state)
            Bench::PairedContextTurn(state, ours, peers, direct, [&] { engine.Frame(); }, [&] { plain.Frame(); });
        direct.MakeOwnCurrent();
        const std::vector<uint32_t> peerPicture = plain.Picture();
        plain.Release();
        direct.MakeEngineCurrent();
        difference = ComparePictures(engine.Picture(), peerPicture);
    }
    state.counters["image_difference"] = double(difference.largest);
    state.counters["differing_pixels"] = double(difference.pixels);
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["engine_ms_best"] = *std::min_element(ours.begin(), ours.end()) * 1000.0;
    state.counters["plain_ms_best"] = *std::min_element(peers.begin(), peers.end()) * 1000.0;
}

void BM_PairedVideoSourceStream1080(benchmark::State& state)
{
    RunPairedVideoSourceFrames(state, false);
}
BENCHMARK(BM_PairedVideoSourceStream1080)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

void BM_PairedVideoSourceFilterChain1080(benchmark::State& state)
{
    RunPairedVideoSourceFrames(state, true);
}
BENCHMARK(BM_PairedVideoSourceFilterChain1080)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
