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

void BM_VideoSourceStream1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    auto manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    ctx.m_renderManager = manager.get();
    ctx.m_timeStep = 1.0f / kFrameRate;
    ctx.m_sceneTime = 1.0f;
    auto stream = std::make_unique<BenchFrameStream>();
    auto source = std::make_unique<Fwd::VideoSourceNode>();
    source->SetEndTime(kEndTime);
    source->SetFrameStream(stream.get());

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t blocksAtThirdFrame = 0;
    int64_t chainRuns = 0;
    for (auto _ : state)
    {
        // Mid-frame times, so each frame's number is exact.
        const float time = (float(frame % kStreamFrames) + 0.5f) / kFrameRate;
        manager->ResetFrame();
        ctx.m_time = time;
        source->UpdateEnvelopes(ctx, time, 0);
        source->SubmitRenderJobs(ctx, manager.get());
        chainRuns += manager->m_preRenderJobs.GetCount();
        manager->RenderPreRenderOperations(ctx);
        manager->EndFrame();
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
        if (frame == 3)
        {
            entriesAtThirdFrame = entries;
            blocksAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
    }
    // Read before the counters are set: setting them allocates.
    const int64_t blocksAfterThird = frame > 3 ? Bench::HeapAllocationCount() - blocksAtThirdFrame : 0;
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
    state.counters["chain_runs_per_frame"] = frame ? double(chainRuns) / double(frame) : 0.0;
    device.GetContext()->ClearState();
    source->ResetState();
    source.reset();
    stream.reset();
    manager.reset();
    cache.ReleaseUnlocked();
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

void BM_PlainGlVideoSourceStream1080(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint copy = Bench::GlslProgram(kPlainSourceVertex, kPlainSourceCopy);
    if (!copy)
        return state.SkipWithError("the program did not link");
    // The frame as the loader leaves it (in a pixel buffer, as the stream's
    // staging texture holds it), its texture and the chain's target.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFF808080u);
    GLuint pixelBuffer = 0;
    glCreateBuffers(1, &pixelBuffer);
    glNamedBufferStorage(pixelBuffer, GLsizeiptr(pixels.size() * 4), pixels.data(), GL_DYNAMIC_STORAGE_BIT);
    std::vector<uint32_t> firstRow(kWidth);
    GLuint frameTexture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &frameTexture);
    glTextureStorage2D(frameTexture, 1, GL_RGBA8, kWidth, kHeight);
    glTextureParameteri(frameTexture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(frameTexture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(frameTexture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLuint target = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, kWidth, kHeight);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    int64_t frame = 0;
    for (auto _ : state)
    {
        FillFirstRow(firstRow.data(), int32_t(frame % kStreamFrames));
        glNamedBufferSubData(pixelBuffer, 0, GLsizeiptr(kWidth * 4), firstRow.data());
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
        glTextureSubImage2D(frameTexture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glUseProgram(copy);
        glBindTextureUnit(0, frameTexture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        ++frame;
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &frameTexture);
    glDeleteBuffers(1, &pixelBuffer);
    glDeleteProgram(copy);
}
BENCHMARK(BM_PlainGlVideoSourceStream1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
