// Network video at 1920 x 1080: the handler's read-back of the frame it
// sends (one frame behind, red and blue exchanged) and a receiver's upload
// and commit of a received BGRA frame, each beside a plain GL program doing
// the same staging copies through a ring of two pixel-buffer objects. The
// engine side runs through the handler with a generated runtime binding and
// counts heap blocks allocated from the third frame on and the growth of the
// texture pool: neither may grow.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"

#include "Base/Ref.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/NDIHandler.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/GeneratedNDIRuntime.h"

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
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
constexpr uint32_t kRing = 2;
constexpr int kWarmFrames = 3;
constexpr size_t kTimingCapacity = size_t(1) << 16;

std::vector<uint8_t> SmoothFrame(uint32_t seed)
{
    std::vector<uint8_t> bytes(kFrameBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i / 64 + seed) & 0xFF);
    return bytes;
}

// The handler as the device holds it, bound to a runtime that counts what
// is sent and hands the same received frame back every time.
struct EngineSide
{
    EngineSide()
    {
        auto owned = std::make_unique<TestSupport::GeneratedNDIRuntime>();
        runtime = owned.get();
        runtime->m_keepSent = false;
        runtime->m_reuseFrames = true;
        (void)handler.Initialise();
        handler.BindRuntime(std::move(owned));
        handler.AddDiscoveredSource("Bench", "127.0.0.1");
        receiver = handler.FindOrCreateReceiver("Bench", "127.0.0.1");
    }
    D3D11::NDIHandler handler;
    TestSupport::GeneratedNDIRuntime* runtime = nullptr;
    Core::NDIReceiver* receiver = nullptr;
};

// The plain program's objects: the texture and the ring of buffers.
struct PlainSide
{
    PlainSide(GLenum externalFormat, const void* initial)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
        if (initial)
            glTextureSubImage2D(texture, 0, 0, 0, kWidth, kHeight, externalFormat, GL_UNSIGNED_BYTE, initial);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        glCreateBuffers(kRing, buffers);
        for (GLuint buffer : buffers)
            glNamedBufferData(buffer, GLsizeiptr(kFrameBytes), nullptr, GL_STREAM_READ);
        destination.resize(kFrameBytes);
    }
    ~PlainSide()
    {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(kRing, buffers);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint buffers[kRing] = {};
    uint32_t current = 0;
    std::vector<uint8_t> destination;
};

// Counts heap blocks from the third frame on and the pool's growth after
// the warm frames.
struct SteadyStateCounters
{
    void Frame(const D3D11::NDIHandler& handler)
    {
        ++frames;
        if (frames == kWarmFrames)
        {
            blocksAtThird = Bench::HeapAllocationCount();
            poolAtThird = handler.GetPoolSize();
        }
    }
    void Report(benchmark::State& state, const D3D11::NDIHandler& handler) const
    {
        if (frames <= kWarmFrames)
            return;
        state.counters["allocations_per_frame"] =
            double(Bench::HeapAllocationCount() - blocksAtThird) / double(frames - kWarmFrames);
        state.counters["pool_growth"] = double(handler.GetPoolSize()) - double(poolAtThird);
        state.counters["pool_size"] = double(handler.GetPoolSize());
    }
    int frames = 0;
    int64_t blocksAtThird = 0;
    size_t poolAtThird = 0;
};

void BM_NDISendReadBackPaired(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const std::vector<uint8_t> rgba = SmoothFrame(7);
    Core::Ref<D3D11::Texture> frame = Core::MakeRefAdopted(new D3D11::Texture);
    if (!frame->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), kWidth * 4))
    {
        state.SkipWithError("no frame texture");
        return;
    }
    auto engine = std::make_unique<EngineSide>();
    engine->handler.m_sendingEnabled = 1;
    SteadyStateCounters counters;
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto plain = std::make_unique<PlainSide>(GL_RGBA, rgba.data());
    // Reserved, so that the timings' own storage is not counted per frame.
    std::vector<double> ours, peers;
    ours.reserve(kTimingCapacity);
    peers.reserve(kTimingCapacity);
    for (auto _ : state)
        Bench::PairedContextTurn(
            state, ours, peers, direct,
            [&] {
                counters.Frame(engine->handler);
                engine->handler.SendTexture(frame.Get());
                D3D11::GpuContext()->Flush();
            },
            [&] {
                // Map the buffer copied into one frame ago, exchange red and
                // blue into the destination, then queue this frame's copy
                // into the next buffer. Mapped for reading and writing, as
                // the layer maps staging memory that allows both.
                PlainSide& p = *plain;
                const auto* mapped = static_cast<const uint8_t*>(glMapNamedBufferRange(
                    p.buffers[p.current], 0, GLsizeiptr(kFrameBytes), GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
                if (mapped)
                {
                    uint8_t* to = p.destination.data();
                    for (size_t i = 0; i < kFrameBytes; i += 4)
                    {
                        to[i] = mapped[i + 2];
                        to[i + 1] = mapped[i + 1];
                        to[i + 2] = mapped[i];
                        to[i + 3] = mapped[i + 3];
                    }
                    glUnmapNamedBuffer(p.buffers[p.current]);
                }
                p.current = (p.current + 1) % kRing;
                // Read through a framebuffer, the quick path on the software
                // rasteriser (a texture image read is about three times
                // slower there).
                glBindFramebuffer(GL_READ_FRAMEBUFFER, p.framebuffer);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, p.buffers[p.current]);
                glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glFlush();
                benchmark::DoNotOptimize(p.destination.data());
            });
    plain.reset();
    direct.MakeEngineCurrent();
    counters.Report(state, engine->handler);
    state.counters["frames_sent"] = double(engine->runtime->m_framesSent);
    ReportPairedRatios(state, ours, peers);
    engine.reset();
    frame = nullptr;
}
BENCHMARK(BM_NDISendReadBackPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_NDIReceiveUploadPaired(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto engine = std::make_unique<EngineSide>();
    if (!engine->receiver)
    {
        state.SkipWithError("no receiver");
        return;
    }
    SteadyStateCounters counters;
    const std::vector<uint8_t> bgra = SmoothFrame(3);
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto plain = std::make_unique<PlainSide>(GL_BGRA, nullptr);
    // Reserved, so that the timings' own storage is not counted per frame.
    std::vector<double> ours, peers;
    ours.reserve(kTimingCapacity);
    peers.reserve(kTimingCapacity);
    uint32_t seed = 0;
    for (auto _ : state)
        Bench::PairedContextTurn(
            state, ours, peers, direct,
            [&] {
                counters.Frame(engine->handler);
                engine->runtime->Deliver(*engine->receiver, kWidth, kHeight, seed++);
                engine->handler.UpdateReceivers();
                D3D11::GpuContext()->Flush();
            },
            [&] {
                // Rows into the current buffer, then the buffer into the
                // texture, and the ring moves on.
                PlainSide& p = *plain;
                auto* mapped = static_cast<uint8_t*>(glMapNamedBufferRange(
                    p.buffers[p.current], 0, GLsizeiptr(kFrameBytes), GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
                if (mapped)
                {
                    for (uint32_t row = 0; row < kHeight; ++row)
                        std::memcpy(mapped + size_t(row) * kWidth * 4, bgra.data() + size_t(row) * kWidth * 4,
                                    size_t(kWidth) * 4);
                    glUnmapNamedBuffer(p.buffers[p.current]);
                }
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, p.buffers[p.current]);
                glTextureSubImage2D(p.texture, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
                p.current = (p.current + 1) % kRing;
                glFlush();
            });
    plain.reset();
    direct.MakeEngineCurrent();
    counters.Report(state, engine->handler);
    ReportPairedRatios(state, ours, peers);
    engine.reset();
}
BENCHMARK(BM_NDIReceiveUploadPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
