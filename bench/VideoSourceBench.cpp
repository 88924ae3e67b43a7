// A 1920 x 1080 frame stream played through the video source, one new frame
// a frame: the stream's prefetch thread fills the frame ahead (only its
// first row changes, so the loader's CPU work stays out of the figure),
// the source fetches it (the upload), queues its chain and copies the frame
// into a cached target. Beside it a plain GL program makes the same upload
// and copy draw on targets made once. The engine side counts, from the
// third frame on, frames in which the render-target cache grew and heap
// blocks taken.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoSourceNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// A stream whose frames are a grey picture with the frame number in the
// first row.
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
        if (frame->m_mappedTextureData)
            FillFirstRow(static_cast<uint32_t*>(frame->m_mappedTextureData), index);
    }
};

// The engine's side: the source on the stream, one new frame a call.
struct EngineSourceFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<BenchFrameStream> stream = std::make_unique<BenchFrameStream>();
    std::unique_ptr<Fwd::VideoSourceNode> source = std::make_unique<Fwd::VideoSourceNode>();
    int64_t frame = 0;
    int64_t chainRuns = 0;

    explicit EngineSourceFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        ctx.m_timeStep = 1.0f / kFrameRate;
        ctx.m_sceneTime = 1.0f;
        source->SetEndTime(kEndTime);
        source->SetFrameStream(stream.get());
    }
    ~EngineSourceFrames()
    {
        device.GetContext()->ClearState();
        source->ResetState();
        source.reset();
        stream.reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    // One frame as the layer runs it: a new frame count, the node's
    // envelopes at its time, its submission and the pre-render jobs.
    void Frame()
    {
        // Mid-frame times, so each frame's number is exact.
        const float time = (float(frame % kStreamFrames) + 0.5f) / kFrameRate;
        manager->ResetFrame();
        ++ctx.m_frameCounter;
        ctx.m_time = time;
        source->UpdateEnvelopes(ctx, time, 0);
        source->SubmitRenderJobs(ctx, manager.get());
        chainRuns += manager->m_preRenderJobs.GetCount();
        manager->RenderPreRenderOperations(ctx);
        manager->EndFrame();
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }
};

void BM_VideoSourceStream1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineSourceFrames engine(*setup.renderDevice);
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t blocksAtThirdFrame = 0;
    for (auto _ : state)
    {
        engine.Frame();
        const int32_t entries = cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
        if (engine.frame == 3)
        {
            entriesAtThirdFrame = entries;
            blocksAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (engine.frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
    }
    // Read before the counters are set: setting them allocates.
    const int64_t blocksAfterThird = engine.frame > 3 ? Bench::HeapAllocationCount() - blocksAtThirdFrame : 0;
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
    state.counters["chain_runs_per_frame"] = engine.frame ? double(engine.chainRuns) / double(engine.frame) : 0.0;
}
BENCHMARK(BM_VideoSourceStream1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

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

// The plain program: the frame in a pixel buffer (as the stream's staging
// texture holds it), its texture and the chain's target, made once; each
// frame writes the first row, unpacks the buffer and draws the copy.
struct PlainSourceFrames
{
    GLuint copy = 0;
    GLuint pixelBuffer = 0;
    GLuint frameTexture = 0;
    GLuint target = 0;
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
    std::vector<uint32_t> firstRow = std::vector<uint32_t>(kWidth);
    int64_t frame = 0;

    bool Make()
    {
        copy = Bench::GlslProgram(kPlainSourceVertex, kPlainSourceCopy);
        if (!copy)
            return false;
        const std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFF808080u);
        glCreateBuffers(1, &pixelBuffer);
        glNamedBufferStorage(pixelBuffer, GLsizeiptr(pixels.size() * 4), pixels.data(), GL_DYNAMIC_STORAGE_BIT);
        glCreateTextures(GL_TEXTURE_2D, 1, &frameTexture);
        glTextureStorage2D(frameTexture, 1, GL_RGBA8, kWidth, kHeight);
        glTextureParameteri(frameTexture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(frameTexture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(frameTexture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCreateTextures(GL_TEXTURE_2D, 1, &target);
        glTextureStorage2D(target, 1, GL_RGBA8, kWidth, kHeight);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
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
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glUseProgram(copy);
        glBindTextureUnit(0, frameTexture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        ++frame;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &target);
        glDeleteTextures(1, &frameTexture);
        glDeleteBuffers(1, &pixelBuffer);
        glDeleteProgram(copy);
    }
};

void BM_PlainGlVideoSourceStream1080(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainSourceFrames plain;
    if (!plain.Make())
        return state.SkipWithError("the program did not link");
    for (auto _ : state)
        plain.Frame();
    plain.Release();
}
BENCHMARK(BM_PlainGlVideoSourceStream1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone in its own context, so that other work on the
// machine slows both alike. Counters: the median of the per-turn ratios,
// the ratio of the best times and both medians in milliseconds.
void BM_PairedVideoSourceStream1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    {
        EngineSourceFrames engine(*setup.renderDevice);
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        const auto toEngine = [&] {
            eglMakeCurrent(direct.previousDisplay, direct.previousDraw, direct.previousRead, direct.previousContext);
        };
        const auto toPlain = [&] { eglMakeCurrent(direct.display, EGL_NO_SURFACE, EGL_NO_SURFACE, direct.context); };
        const auto timed = [](auto&& frame) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        PlainSourceFrames plain;
        if (!plain.Make())
        {
            toEngine();
            return state.SkipWithError("the program did not link");
        }
        for (int i = 0; i < 3; ++i)
            plain.Frame();
        toEngine();
        for (int i = 0; i < 3; ++i)
            engine.Frame();
        for (auto _ : state)
        {
            // Which goes first alternates, so neither always runs on the
            // rasteriser the other has just warmed.
            double pair[2] = {0, 0};
            for (int turn = 0; turn < 2; ++turn)
            {
                if ((turn == 0) == (ours.size() % 2 == 0))
                {
                    toEngine();
                    pair[0] = timed([&] { engine.Frame(); });
                }
                else
                {
                    toPlain();
                    pair[1] = timed([&] { plain.Frame(); });
                }
            }
            ours.push_back(pair[0]);
            peers.push_back(pair[1]);
            state.SetIterationTime(pair[0] + pair[1]);
        }
        toPlain();
        plain.Release();
        toEngine();
    }
    if (ours.empty())
        return;
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> ratios(ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ratios[i] = ours[i] / peers[i];
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_best"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(peers.begin(), peers.end());
    state.counters["engine_ms_median"] = median(ours) * 1000.0;
    state.counters["plain_ms_median"] = median(peers) * 1000.0;
}
BENCHMARK(BM_PairedVideoSourceStream1080)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
