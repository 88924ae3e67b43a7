// A 1920 x 1080 captured frame reaching the GPU: written into the mapped
// staging texture and sent on by the capture texture's UploadFrame (and the
// transform filter's), beside a plain GL program making the same staging
// copies through a ring of four pixel buffers. The engine side counts heap
// blocks from the third frame on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/MediaFoundationCaptureTexture.h"
#include "D3D11/TextureTransformVideoFilter.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"

namespace Halvenmark::Bench {
namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// A row is 1920 * 4 = 7680 bytes and a whole frame 8,294,400. The plain upload relies on rows
// being packed with no padding, as it sets no row stride when it reads the pixel buffer.
constexpr uint32_t kRowBytes = kWidth * 4;
constexpr uint32_t kRingSize = 4;

// Every 64 bytes (16 pixels) share one value, and the value wraps at 256. With seed 1, bytes 0 to
// 63 are 1, bytes 64 to 127 are 2, and byte 16320 starts a run of 0.
std::vector<uint8_t> MakeFrame(uint8_t seed)
{
    std::vector<uint8_t> frame(size_t(kRowBytes) * kHeight);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t((i / 64 + seed) & 0xFF);
    return frame;
}

// Returns wall time in seconds on a steady clock. The frames passed in end with glFinish, so the
// time includes the GPU's share of the copy and not just the issuing of commands.
double Timed(auto&& frame)
{
    const auto start = std::chrono::steady_clock::now();
    frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same copies by hand: map the ring's next pixel buffer, copy the rows,
// unmap, upload the texture from it.
struct PlainCaptureUpload
{
    GLuint texture = 0;
    GLuint buffers[kRingSize] = {};
    uint32_t current = 0;

    // Makes its objects in whichever context is current, so the plain context must be current
    // here, in Frame and in the destructor. Buffer storage is immutable: the map bits given here
    // are what let Frame map the buffers for reading and writing later.
    bool Open()
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, GLsizei(kWidth), GLsizei(kHeight));
        glCreateBuffers(GLsizei(kRingSize), buffers);
        for (GLuint buffer : buffers)
            glNamedBufferStorage(buffer, GLsizeiptr(kRowBytes) * kHeight, nullptr,
                                 GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT);
        return glGetError() == GL_NO_ERROR;
    }
    void Frame(const std::vector<uint8_t>& pixels)
    {
        const GLuint buffer = buffers[current];
        auto* mapped = static_cast<uint8_t*>(
            glMapNamedBufferRange(buffer, 0, GLsizeiptr(kRowBytes) * kHeight, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
        // A failed map gives null, and the loop then copies nothing.
        for (uint32_t y = 0; mapped && y < kHeight; ++y)
            std::memcpy(mapped + size_t(y) * kRowBytes, pixels.data() + size_t(y) * kRowBytes, kRowBytes);
        // The buffer must be unmapped before the upload, because GL refuses to source pixels from
        // a buffer that is still mapped this way.
        glUnmapNamedBuffer(buffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        // With an unpack buffer bound, the null pointer means offset 0 in that buffer. GL_BGRA
        // makes GL read the source bytes as blue, green, red, alpha while the texture stores RGBA.
        glTextureSubImage2D(texture, 0, 0, 0, GLsizei(kWidth), GLsizei(kHeight), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // Left bound, the buffer would turn the client pointer of a later upload in this context
        // into an offset.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        current = (current + 1) % kRingSize;
        glFinish();
    }
    ~PlainCaptureUpload()
    {
        glDeleteBuffers(GLsizei(kRingSize), buffers);
        glDeleteTextures(1, &texture);
    }
};

// One captured frame through the session path's texture.
struct EngineSessionUpload
{
    Core::Ref<D3D11::MediaFoundationCaptureTexture> texture =
        Core::MakeRefAdopted(new D3D11::MediaFoundationCaptureTexture);

    bool Open() { return texture->Create(kWidth, kHeight); }
    void Frame(const std::vector<uint8_t>& pixels)
    {
        (void)texture->UpdateTexture(pixels.data(), pixels.size());
        // UpdateTexture has to come first: it hands over the pixels that this call sends on.
        texture->UploadFrame();
        glFinish();
    }
};

// One captured sample through the filter-graph path's filter.
struct EngineFilterUpload
{
    Core::Ref<D3D11::TextureTransformVideoFilter> filter =
        Core::MakeRefAdopted(new D3D11::TextureTransformVideoFilter);

    bool Open()
    {
        // The height goes in negated, as -1080. The texture is asked for only once the format is
        // accepted, and a null one also counts as failure.
        return filter->ConfigureFrame(int32_t(kWidth), -int32_t(kHeight),
                                      HalvenmarkVideo::BaseTransformVideoFilter::kPixelTypeRgb32) &&
               filter->GetTexture();
    }
    void Frame(const std::vector<uint8_t>& pixels)
    {
        (void)filter->CopyFrame(pixels.data(), uint32_t(pixels.size()));
        filter->UploadFrame();
        glFinish();
    }
};

template <typename Engine>
void EngineAlone(benchmark::State& state)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    const std::vector<uint8_t> pixels = MakeFrame(1);
    {
        Engine engine;
        if (!engine.Open())
            return state.SkipWithError("capture textures not made");
        // Two frames run untimed, so the first measured frame is the third one. The counter below
        // starts at 2 to match.
        engine.Frame(pixels);
        engine.Frame(pixels);
        int64_t frame = 2;
        int64_t blocksAtThird = 0;
        for (auto _ : state)
        {
            engine.Frame(pixels);
            // The count is taken once the third frame is done, so the difference covers frame 4
            // onwards. A run with a single measured iteration ends at frame 3 and reports 0.
            if (++frame == 3)
                blocksAtThird = HeapAllocationCount();
        }
        // Read before the counters are set: setting them allocates.
        const int64_t blocksAfterThird = frame > 3 ? HeapAllocationCount() - blocksAtThird : 0;
        state.counters["frames"] = double(frame);
        state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
    }
    setup.context->ClearState();
}

template <typename Engine>
void PairedWithPlain(benchmark::State& state)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    const std::vector<uint8_t> pixels = MakeFrame(2);
    std::vector<double> engineTimes, plainTimes;
    {
        // Declaration order sets the lifetimes: the engine's textures are made before the plain
        // context opens and destroyed after it closes, with the engine's context made current
        // again in between.
        Engine engine;
        if (!engine.Open())
            return state.SkipWithError("capture textures not made");
        engine.Frame(pixels);
        engine.Frame(pixels);
        DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no plain GL context");
        {
            PlainCaptureUpload plain;
            if (!plain.Open())
                state.SkipWithError("plain textures not made");
            else
            {
                plain.Frame(pixels);
                plain.Frame(pixels);
            }
            // After a SkipWithError the loop runs no iterations, so the time lists stay empty and
            // no ratios are reported.
            for (auto _ : state)
                PairedTurn(
                    state, engineTimes, plainTimes,
                    [&] {
                        // The context switch sits outside Timed, so neither side is charged for
                        // it.
                        direct.MakeEngineCurrent();
                        return Timed([&] { engine.Frame(pixels); });
                    },
                    [&] {
                        direct.MakeOwnCurrent();
                        return Timed([&] { plain.Frame(pixels); });
                    });
            // The plain objects are deleted at the end of this block, and their names mean
            // something only in the context that made them.
            direct.MakeOwnCurrent();
        }
        direct.MakeEngineCurrent();
    }
    setup.context->ClearState();
    if (!engineTimes.empty())
        ReportPairedRatios(state, engineTimes, plainTimes);
}

void BM_CaptureTextureUploadFrame1080(benchmark::State& state)
{
    EngineAlone<EngineSessionUpload>(state);
}
// Real time is used because the thread spends part of each frame waiting in glFinish, which CPU
// time would not show.
BENCHMARK(BM_CaptureTextureUploadFrame1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransformFilterUploadFrame1080(benchmark::State& state)
{
    EngineAlone<EngineFilterUpload>(state);
}
BENCHMARK(BM_TransformFilterUploadFrame1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairedCaptureTextureUpload1080(benchmark::State& state)
{
    PairedWithPlain<EngineSessionUpload>(state);
}
// Manual time makes the library take the iteration time from what the paired turn reports, leaving
// the context switches out of it.
BENCHMARK(BM_PairedCaptureTextureUpload1080)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

void BM_PairedTransformFilterUpload1080(benchmark::State& state)
{
    PairedWithPlain<EngineFilterUpload>(state);
}
BENCHMARK(BM_PairedTransformFilterUpload1080)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
} // namespace Halvenmark::Bench
