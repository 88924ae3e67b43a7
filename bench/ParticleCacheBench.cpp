// Playback of a recorded run of 65,536 particles and 300 LZF-compressed
// frames, one frame a benchmark iteration as the cache emitter asks for it
// (the frame and the next one fetched, four frames prefetched), beside a
// plain loop that reads and decompresses the same blocks into mapped upload
// buffers and copies them to the GPU on one thread, and beside the map,
// unmap and copies alone (the render thread's share of a frame, the goal's
// yardstick), once on two unchanging buffers and once over eight slots
// freshly written by another thread, as playback's are. Each iteration ends by reading one word back, so the time
// includes the GPU's copies. Counter: the bytes one open cache holds.

#include <benchmark/benchmark.h>

#include <lzf.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Fwd::ParticleCacheFormat;

constexpr uint32_t kParticles = 65536;
constexpr uint32_t kFrames = 300;

// Written once per process: a grid of particles drifting frame by frame.
const std::string& CacheFile()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/hm_bench_pcache_XXXXXX";
        const int descriptor = ::mkstemp(pattern);
        if (descriptor >= 0)
            ::close(descriptor);
        Fwd::ParticleGPUCacheWriter writer;
        if (!writer.Begin(pattern, kParticles))
            return std::string();
        std::vector<float> positions(size_t(kParticles) * 4);
        std::vector<uint32_t> colours(size_t(kParticles) * 2);
        for (uint32_t f = 0; f < kFrames; ++f)
        {
            for (uint32_t p = 0; p < kParticles; ++p)
            {
                positions[4 * p] = float(p % 16) * 0.5f;
                positions[4 * p + 1] = float(p / 4096) * 0.5f;
                positions[4 * p + 2] = float(f) * 0.01f;
                positions[4 * p + 3] = p % 7 == 0 ? 0.0f : 2.0f;
                colours[2 * p] = 0x3C003800u | (f & 0xFF);
                colours[2 * p + 1] = 0x3C003C00u;
            }
            if (!writer.AddFrame(positions.data(), colours.data()))
                return std::string();
        }
        return writer.Finish() ? std::string(pattern) : std::string();
    }();
    return path;
}

void WaitForGpu(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging)
{
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    box.right = 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        context->Unmap(staging, 0);
}

struct Buffers
{
    Core::Ref<D3D11::StructuredBuffer> uploadPositions, uploadColours, gpuPositions, gpuColours, readback;

    bool Create()
    {
        uploadPositions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        uploadColours = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        gpuPositions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        gpuColours = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        readback = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        return uploadPositions->CreateStaging(kParticles, 16) && uploadColours->CreateStaging(kParticles, 8) &&
               gpuPositions->Create(kParticles, 16, false, false, nullptr) &&
               gpuColours->Create(kParticles, 8, false, false, nullptr) && readback->CreateStaging(1, 4);
    }

    void Upload()
    {
        Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
        context->CopyResource(gpuPositions->m_buffer.Get(), uploadPositions->m_buffer.Get());
        context->CopyResource(gpuColours->m_buffer.Get(), uploadColours->m_buffer.Get());
    }
};

void BM_ParticleCachePlayback(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || CacheFile().empty())
    {
        state.SkipWithError("no GPU device or no cache file");
        return;
    }
    Fwd::ParticleGPUCache cache;
    Buffers buffers;
    if (!cache.Open(CacheFile()) || !buffers.Create())
    {
        state.SkipWithError("cache not opened");
        return;
    }
    uint32_t frame = 0;
    int64_t missed = 0;
    for (auto _ : state)
    {
        const int32_t a = cache.Fetch(int32_t(frame));
        const int32_t b = cache.Fetch(int32_t((frame + 1) % kFrames));
        if (a < 0 || b < 0)
            ++missed;
        else
            cache.Prefetch(int32_t(frame), 4);
        WaitForGpu(cache.GetPositionBuffer(a < 0 ? 0 : a)->m_buffer.Get(), buffers.readback->m_buffer.Get());
        frame = (frame + 1) % kFrames;
    }
    state.counters["resident_bytes"] = double(cache.GetResidentBytes());
    state.counters["missed_frames"] = double(missed);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticleCachePlayback)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether the worker has finished with the frame (or it is not asked for).
bool Ready(const Fwd::ParticleGPUCache& cache, int32_t frame)
{
    for (int32_t s = 0; s < Fwd::ParticleGPUCache::kSlotCount; ++s)
    {
        const Fwd::ParticleGPUCache::Slot slot = cache.GetSlotState(s);
        if (slot.m_frame == frame)
            return slot.m_state == Fwd::ParticleGPUCache::kIdle || slot.m_state == Fwd::ParticleGPUCache::kLoaded;
    }
    return true;
}

// The render thread's time when playback runs at a frame rate the worker
// keeps ahead of: outside the timing, each iteration first lets the worker
// finish the frames it was asked for, as the time between two shown frames
// would.
void BM_ParticleCachePlaybackRenderThread(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || CacheFile().empty())
    {
        state.SkipWithError("no GPU device or no cache file");
        return;
    }
    Fwd::ParticleGPUCache cache;
    Buffers buffers;
    if (!cache.Open(CacheFile()) || !buffers.Create())
    {
        state.SkipWithError("cache not opened");
        return;
    }
    uint32_t frame = 0;
    int64_t missed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        while (!Ready(cache, int32_t(frame)) || !Ready(cache, int32_t((frame + 1) % kFrames)))
            std::this_thread::yield();
        state.ResumeTiming();
        const int32_t a = cache.Fetch(int32_t(frame));
        const int32_t b = cache.Fetch(int32_t((frame + 1) % kFrames));
        if (a < 0 || b < 0)
            ++missed;
        else
            cache.Prefetch(int32_t(frame), 4);
        WaitForGpu(cache.GetPositionBuffer(a < 0 ? 0 : a)->m_buffer.Get(), buffers.readback->m_buffer.Get());
        frame = (frame + 1) % kFrames;
    }
    state.counters["missed_frames"] = double(missed);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticleCachePlaybackRenderThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same blocks read and decompressed on the calling thread.
void BM_PlainReadDecompressAndCopy(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    Buffers buffers;
    if (!setup.device || CacheFile().empty() || !buffers.Create())
    {
        state.SkipWithError("no GPU device or no cache file");
        return;
    }
    FILE* file = std::fopen(CacheFile().c_str(), "rb");
    Header header;
    std::vector<IndexEntry> index(kFrames);
    if (!file || std::fread(&header, sizeof(header), 1, file) != 1 ||
        std::fread(index.data(), kEntrySize, kFrames, file) != kFrames)
    {
        if (file)
            std::fclose(file);
        state.SkipWithError("file not read");
        return;
    }
    std::vector<uint8_t> scratch(size_t(kParticles) * 32);
    auto decode = [&](bool compressed, uint64_t size, void* target, size_t targetSize) {
        if (!compressed)
            return std::fread(target, 1, size, file) == size;
        return std::fread(scratch.data(), 1, size, file) == size &&
               lzf_decompress(scratch.data(), unsigned(size), target, unsigned(targetSize)) == targetSize;
    };
    uint32_t frame = 0;
    for (auto _ : state)
    {
        const IndexEntry& entry = index[frame];
        void* positions = buffers.uploadPositions->Lock();
        void* colours = buffers.uploadColours->Lock();
        const bool read = std::fseek(file, long(entry.m_offset), SEEK_SET) == 0 &&
                          decode(entry.m_flags & kBlockACompressed, entry.m_sizeA, positions, size_t(kParticles) * 16) &&
                          decode(entry.m_flags & kBlockBCompressed, entry.m_sizeB, colours, size_t(kParticles) * 8);
        buffers.uploadPositions->Unlock();
        buffers.uploadColours->Unlock();
        if (!read)
        {
            state.SkipWithError("frame not decoded");
            break;
        }
        buffers.Upload();
        WaitForGpu(buffers.gpuPositions->m_buffer.Get(), buffers.readback->m_buffer.Get());
        frame = (frame + 1) % kFrames;
    }
    std::fclose(file);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_PlainReadDecompressAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The render thread's part alone: map, unmap and the two copies of one
// frame, and of the next one, as playback uploads at most two a frame.
void BM_PlainMapAndCopy(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    Buffers buffers;
    if (!setup.device || !buffers.Create())
    {
        state.SkipWithError("no GPU device");
        return;
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(buffers.uploadPositions->Lock());
        benchmark::DoNotOptimize(buffers.uploadColours->Lock());
        buffers.uploadPositions->Unlock();
        buffers.uploadColours->Unlock();
        buffers.Upload();
        WaitForGpu(buffers.gpuPositions->m_buffer.Get(), buffers.readback->m_buffer.Get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_PlainMapAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same map, unmap and copies over eight slot pairs, as many as the cache
// keeps resident, each iteration's upload first written (outside the timing)
// by another thread as the cache's worker writes a decoded frame. The plain
// map-and-copy above copies the same unchanged 1.5 MB every time, which
// stays in the processor's caches; here the copy reads bytes just written
// on another core into a buffer last touched eight frames ago, which is what
// playback's copy has to do. On the software rasteriser the GPU's copy is a
// memcpy on the calling thread, so that difference is the render thread's.
void BM_PlainMapAndCopyEightFreshSlots(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    std::vector<Buffers> slots(Fwd::ParticleGPUCache::kSlotCount);
    bool made = setup.device != nullptr;
    for (Buffers& slot : slots)
        made = made && slot.Create();
    if (!made)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    uint32_t frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Buffers& slot = slots[frame % slots.size()];
        void* positions = slot.uploadPositions->Lock();
        void* colours = slot.uploadColours->Lock();
        std::thread writer([positions, colours, frame] {
            std::memset(positions, int(frame & 0xFF), size_t(kParticles) * 16);
            std::memset(colours, int(frame & 0xFF), size_t(kParticles) * 8);
        });
        writer.join();
        state.ResumeTiming();
        slot.uploadPositions->Unlock();
        slot.uploadColours->Unlock();
        slot.Upload();
        WaitForGpu(slot.gpuPositions->m_buffer.Get(), slots[0].readback->m_buffer.Get());
        ++frame;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_PlainMapAndCopyEightFreshSlots)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
