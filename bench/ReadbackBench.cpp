// Frame readback and image saving at 1080p on the software rasteriser:
// - the readback handler's RGBA8 ring (a copy and a non-waiting read per
//   frame) against glReadPixels into a ring of four pixel-buffer objects in
//   plain GL (goal: within 1.2x);
// - PNG files written by the handler's workers against four plain threads
//   each encoding with libpng (goal: within 1.1x);
// - the GPU run-length pass against the same coding on the CPU;
// - the three-scene GPU benchmark at its own 1920 x 1080.
// The CPU frame buffer of the handler is allocated once per Open, so every
// figure is of warm memory.

#include <benchmark/benchmark.h>

#include <png.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/Image/PNGFile.h"
#include "DirectGl.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Device/Benchmark.h"
#include "Fwd/Device/RenderReadbackHandler.h"
#include "Fwd/Output/ImageSaveWorkerThread.h"
#include "TestSupport/TempFolder.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kRing = 4;
constexpr int kPngFrames = 8;
constexpr int kPngThreads = 4;

// A frame of smooth gradients with flat bands, like rendered content.
std::vector<uint8_t> Frame()
{
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
            p[0] = uint8_t(x / 8);
            p[1] = uint8_t(y / 5);
            p[2] = (x / 64 + y / 64) % 2 ? 200 : 40;
            p[3] = 255;
        }
    }
    return rgba;
}

D3D11::RenderDevice* FrameDevice()
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return nullptr;
    static bool filled = false;
    if (!filled)
    {
        setup.renderDevice->AcquireFrameTargets(kWidth, kHeight);
        const std::vector<uint8_t> rgba = Frame();
        setup.context->UpdateSubresource(setup.renderDevice->m_frameColourTarget->m_texture->m_texture.Get(), 0,
                                         nullptr, rgba.data(), kWidth * 4, 0);
        filled = true;
    }
    return setup.renderDevice.get();
}

void BM_ReadbackHandlerRing(benchmark::State& state)
{
    if (!FrameDevice())
    {
        state.SkipWithError("no GPU device");
        return;
    }
    Fwd::RenderReadbackHandler handler;
    if (!handler.Open(kWidth, kHeight, Fwd::RenderReadbackHandler::kUncompressed))
    {
        state.SkipWithError("Open failed");
        return;
    }
    for (auto _ : state)
    {
        (void)handler.CopyFrame();
        while (handler.m_copiedFrame - handler.m_readFrame >= kRing - 1)
            (void)handler.ReadFrame(true, false);
        (void)handler.ReadFrame(false, false);
        benchmark::DoNotOptimize(handler.GetFrameData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadbackHandlerRing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same steady state in plain GL: glReadPixels of a 1080p target into
// the next of four pixel-buffer objects, and the oldest one mapped once
// the GPU has written it.
void BM_ReadPixelsFourPBO(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    GLuint texture = 0, framebuffer = 0, buffers[kRing] = {};
    GLsync fences[kRing] = {};
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
    const std::vector<uint8_t> rgba = Frame();
    glTextureSubImage2D(texture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glCreateBuffers(kRing, buffers);
    const GLsizeiptr bytes = GLsizeiptr(kWidth) * kHeight * 4;
    for (GLuint buffer : buffers)
        glNamedBufferData(buffer, bytes, nullptr, GL_STREAM_READ);
    std::vector<uint8_t> frame(static_cast<size_t>(bytes));
    uint32_t written = 0, read = 0;
    auto readOldest = [&](bool wait) {
        const uint32_t slot = read % kRing;
        const GLenum status = glClientWaitSync(fences[slot], wait ? GL_SYNC_FLUSH_COMMANDS_BIT : 0,
                                               wait ? GL_TIMEOUT_IGNORED : 0);
        if (status == GL_TIMEOUT_EXPIRED)
            return;
        const void* mapped = glMapNamedBufferRange(buffers[slot], 0, bytes, GL_MAP_READ_BIT);
        std::memcpy(frame.data(), mapped, frame.size());
        glUnmapNamedBuffer(buffers[slot]);
        glDeleteSync(fences[slot]);
        fences[slot] = nullptr;
        ++read;
    };
    for (auto _ : state)
    {
        const uint32_t slot = written % kRing;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[slot]);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        ++written;
        while (written - read >= kRing - 1)
            readOldest(true);
        if (written > read)
            readOldest(false);
        benchmark::DoNotOptimize(frame.data());
    }
    while (written > read)
        readOldest(true);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(kRing, buffers);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadPixelsFourPBO)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight 1080p frames handed round-robin to four workers, waited for. The
// workers live as long as a handler's do, across frames.
void BM_PngWorkers(benchmark::State& state)
{
    const std::vector<uint8_t> rgba = Frame();
    TestSupport::TempFolder folder;
    std::vector<std::unique_ptr<Fwd::ImageSaveWorkerThread>> workers;
    for (int i = 0; i < kPngThreads; ++i)
    {
        workers.push_back(std::make_unique<Fwd::ImageSaveWorkerThread>(kWidth, kHeight, 0, 0, 90));
        (void)workers.back()->Start();
    }
    for (auto _ : state)
    {
        for (int frame = 0; frame < kPngFrames; ++frame)
            (void)workers[size_t(frame % kPngThreads)]->Submit(rgba.data(), kWidth, kHeight, 0, 0,
                                                               folder.Path() + "/w" + std::to_string(frame) + ".png",
                                                               kWidth * 4);
        for (auto& worker : workers)
            worker->WaitUntilIdle();
    }
    for (auto& worker : workers)
    {
        worker->Stop();
        (void)worker->WaitForExit();
    }
    state.SetItemsProcessed(state.iterations() * kPngFrames);
}
BENCHMARK(BM_PngWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

bool WritePlainPng(const std::string& path, const uint8_t* rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr) != 0;
}

// The same eight frames, two to each of four plain threads.
void BM_PngPlainThreads(benchmark::State& state)
{
    const std::vector<uint8_t> rgba = Frame();
    TestSupport::TempFolder folder;
    for (auto _ : state)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kPngThreads; ++t)
        {
            threads.emplace_back([&, t] {
                for (int frame = t; frame < kPngFrames; frame += kPngThreads)
                    (void)WritePlainPng(folder.Path() + "/p" + std::to_string(frame) + ".png", rgba.data());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kPngFrames);
}
BENCHMARK(BM_PngPlainThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The workers' encoder (the PNG writer every image path uses) in the same
// four plain threads, into memory: what the encoder costs apart from the
// workers' hand-over and file writing.
void BM_PngEncoderPlainThreads(benchmark::State& state)
{
    const std::vector<uint8_t> rgba = Frame();
    for (auto _ : state)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kPngThreads; ++t)
        {
            threads.emplace_back([&] {
                std::vector<uint8_t> out(size_t(kWidth) * kHeight * 8);
                for (int frame = 0; frame < kPngFrames / kPngThreads; ++frame)
                {
                    Core::PNGFile png;
                    size_t size = out.size();
                    (void)(png.SetImage(rgba.data(), kWidth, kHeight, 8, 4) && png.Encode(out.data(), size));
                    benchmark::DoNotOptimize(size);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kPngFrames);
}
BENCHMARK(BM_PngEncoderPlainThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunLengthGpu(benchmark::State& state)
{
    if (!FrameDevice())
    {
        state.SkipWithError("no GPU device");
        return;
    }
    Fwd::RenderReadbackHandler handler;
    (void)handler.Open(kWidth, kHeight, Fwd::RenderReadbackHandler::kRunLength);
    uint32_t size = 0;
    for (auto _ : state)
    {
        (void)handler.CompressFrameRLE();
        (void)handler.ReadRLEFrame(size, true);
        benchmark::DoNotOptimize(handler.GetCompressedFrameData());
    }
    state.counters["bytes"] = size;
}
BENCHMARK(BM_RunLengthGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU peer: the same line coding (runs of 2 to 120, literal packets of
// at most 64) over the frame in memory.
size_t CodeLinesOnCpu(const uint8_t* rgba, uint8_t* out)
{
    auto colour = [&](size_t pixel) {
        return (uint32_t(rgba[pixel * 4]) << 16) | (uint32_t(rgba[pixel * 4 + 1]) << 8) | rgba[pixel * 4 + 2];
    };
    auto put = [&](size_t& at, uint32_t c) {
        out[at++] = uint8_t(c >> 16);
        out[at++] = uint8_t(c >> 8);
        out[at++] = uint8_t(c);
    };
    size_t at = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        const size_t first = size_t(y) * kWidth;
        out[at++] = 1;
        uint32_t literalStart = 0;
        for (uint32_t x = 0; x < kWidth;)
        {
            const uint32_t c = colour(first + x);
            uint32_t n = 1;
            while (x + n < kWidth && n < 120 && colour(first + x + n) == c)
                ++n;
            const uint32_t pending = x - literalStart;
            if ((n >= 2 && pending > 0) || pending >= 64)
            {
                out[at++] = uint8_t(pending);
                for (uint32_t i = 0; i < pending; ++i)
                    put(at, colour(first + literalStart + i));
                literalStart = x;
            }
            if (n >= 2)
            {
                out[at++] = uint8_t(256 - n);
                put(at, c);
                literalStart = x + n;
            }
            x += n;
        }
        const uint32_t pending = kWidth - literalStart;
        if (pending > 0)
        {
            out[at++] = uint8_t(pending);
            for (uint32_t i = 0; i < pending; ++i)
                put(at, colour(first + literalStart + i));
        }
        out[at++] = 255;
    }
    return at;
}

void BM_RunLengthCpu(benchmark::State& state)
{
    const std::vector<uint8_t> rgba = Frame();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 8);
    size_t size = 0;
    for (auto _ : state)
    {
        size = CodeLinesOnCpu(rgba.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_RunLengthCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole three-scene benchmark at its own size; the reported counters
// are its seconds per frame on this rasteriser (a record, not GPU
// figures).
void BM_GpuBenchmarkRun(benchmark::State& state)
{
    if (!FrameDevice())
    {
        state.SkipWithError("no GPU device");
        return;
    }
    Fwd::Benchmark benchmark;
    for (auto _ : state)
        benchmark.Run();
    for (int32_t i = 0; i < benchmark.GetTestCount(); ++i)
        state.counters[benchmark.GetTestName(i)] = benchmark.GetTestTime(i);
}
BENCHMARK(BM_GpuBenchmarkRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
