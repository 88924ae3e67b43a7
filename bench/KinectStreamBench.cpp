// Playing a 1920 x 1080 colour and 512 x 424 depth ".kinect" recording of
// 24 frames, a frame an iteration: through the stream's prefetcher (its
// thread decompresses into the mapped staging textures of 16 cache frames,
// the render thread unmaps and copies), against a plain loop on one thread
// that reads each frame's blocks from the same file, decompresses them with
// liblzf straight into mapped staging textures and copies those into shader
// textures. The engine side counts heap blocks taken from the third frame
// on.
#include <benchmark/benchmark.h>
#include <lzf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/System/DepthRecording.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Video/KinectStream.h"
#include "HeapAccounting.h"

namespace Halvenmark::Bench {
namespace {

// Writes one synthetic recording and plays it through two benchmarks so their rates can be
// compared. BenchRecording compresses the planes made by BenchPlane into a temporary file on its
// first call and keeps the index in memory. The stream benchmark needs just the file, which it
// opens by path, while the plain loop also takes block offsets and sizes from that index. Both
// wrap around the same frames, flush the GPU context once a frame and report decompressed bytes.
constexpr uint32_t kColourWidth = 1920;
constexpr uint32_t kColourHeight = 1080;
constexpr uint32_t kDepthWidth = 512;
constexpr uint32_t kDepthHeight = 424;
constexpr uint32_t kFrames = 24;

std::string BenchRecordingPath()
{
    return (std::filesystem::temp_directory_path() / "kinect_stream_bench.kinect").string();
}

// Smooth content, as a camera gives: compressible but not trivially.
std::vector<uint8_t> BenchPlane(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> plane(bytes);
    // The value climbs by one every 64 bytes and wraps at 256, with a seven-byte ripple on top:
    // byte 130 with seed 3 is 2 + 4 + 3 = 9. The seed shifts the whole plane, so successive frames
    // differ.
    for (size_t i = 0; i < bytes; ++i)
        plane[i] = uint8_t((i / 64 + (i % 7) + seed) & 0xFF);
    return plane;
}

// Writes the recording once per process; answers its index.
const std::vector<DepthRecordingIndexEntry>& BenchRecording()
{
    // A function-local static: the lambda runs on the first call, and later calls get the same
    // vector without touching the file.
    static const std::vector<DepthRecordingIndexEntry> index = [] {
        std::vector<DepthRecordingIndexEntry> entries;
        std::ofstream out(BenchRecordingPath(), std::ios::binary | std::ios::trunc);
        DepthRecordingHeader header;
        header.m_colourWidth = kColourWidth;
        header.m_colourHeight = kColourHeight;
        header.m_depthWidth = kDepthWidth;
        header.m_depthHeight = kDepthHeight;
        header.m_frameCount = kFrames;
        out.write(reinterpret_cast<const char*>(&header), sizeof(header));
        // Holds the place of the index table, since block sizes are unknown until compression.
        // Slots past the last frame stay zero.
        const std::vector<char> zeros(kDepthRecordingIndexEntries * sizeof(DepthRecordingIndexEntry), 0);
        out.write(zeros.data(), std::streamsize(zeros.size()));
        // Twice the raw colour plane (16,588,800 against 8,294,400 bytes), because lzf_compress
        // returns 0 when its output does not fit.
        std::vector<uint8_t> scratch(size_t(kColourWidth) * kColourHeight * 8);
        // Blocks follow the table directly, so the stored offsets hold only while this constant
        // equals the header size plus the full table size.
        uint64_t offset = kDepthRecordingDataOffset;
        for (uint32_t f = 0; f < kFrames; ++f)
        {
            DepthRecordingIndexEntry entry;
            entry.m_offset = offset;
            const std::vector<uint8_t> colour = BenchPlane(size_t(kColourWidth) * kColourHeight * 4, f);
            entry.m_colourSize = lzf_compress(colour.data(), unsigned(colour.size()), scratch.data(),
                                              unsigned(scratch.size()));
            out.write(reinterpret_cast<const char*>(scratch.data()), entry.m_colourSize);
            std::vector<uint8_t> depth = BenchPlane(size_t(kDepthWidth) * kDepthHeight * 2, f * 3);
            entry.m_depthSize =
                lzf_compress(depth.data(), unsigned(depth.size()), scratch.data(), unsigned(scratch.size()));
            out.write(reinterpret_cast<const char*>(scratch.data()), entry.m_depthSize);
            // A frame has one offset: its depth block starts at m_offset + m_colourSize, which is
            // why the two writes must stay adjacent and in this order.
            offset += entry.m_colourSize + entry.m_depthSize;
            entries.push_back(entry);
        }
        // Back to the start of the table to overwrite the zeros with the real entries.
        out.seekp(sizeof(header));
        out.write(reinterpret_cast<const char*>(entries.data()),
                  std::streamsize(entries.size() * sizeof(DepthRecordingIndexEntry)));
        // The recording goes with the process.
        std::atexit([] {
            // With an error code, a failed removal is ignored; an exception leaving an exit
            // handler would terminate the process.
            std::error_code ignored;
            std::filesystem::remove(BenchRecordingPath(), ignored);
        });
        // The output stream closes as the lambda returns, so the file is complete before a caller
        // can open it.
        return entries;
    }();
    return index;
}

void BM_KinectStreamPlayback(benchmark::State& state)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    (void)BenchRecording();
    Fwd::KinectStream stream;
    // Relies on the discarded BenchRecording call above having written the file.
    if (!stream.Open(BenchRecordingPath()))
    {
        state.SkipWithError("the recording did not open");
        return;
    }
    int64_t frames = 0;
    int64_t allocationsFromThirdFrame = 0;
    int64_t missed = 0;
    for (auto _ : state)
    {
        const int32_t frame = int32_t(frames % kFrames);
        stream.Prefetch(frame, Fwd::KinectStream::kPrefetchAhead);
        const int32_t slot = stream.FetchFrame(frame, true);
        // A negative slot counts as one missed frame.
        missed += slot < 0;
        benchmark::DoNotOptimize(stream.GetCacheFrame(slot));
        D3D11::GpuContext()->Flush();
        // The snapshot is taken after the second frame, leaving warm-up allocations out. A run of
        // 10 frames divides the growth by 8; a run of two or fewer reports no such counter.
        if (++frames == 2)
            allocationsFromThirdFrame = HeapAllocationCount();
    }
    if (frames > 2)
        state.counters["allocations_per_frame"] =
            double(HeapAllocationCount() - allocationsFromThirdFrame) / double(frames - 2);
    state.counters["missed_frames"] = double(missed);
    state.SetBytesProcessed(int64_t(frames) * (int64_t(kColourWidth) * kColourHeight * 4 +
                                                int64_t(kDepthWidth) * kDepthHeight * 2));
}
// Wall time, because decompression happens on the stream's thread and the render thread's CPU time
// would leave it out.
BENCHMARK(BM_KinectStreamPlayback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLzfIntoMappedMemory(benchmark::State& state)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const std::vector<DepthRecordingIndexEntry>& index = BenchRecording();
    using Format = D3D11::Texture::Format;
    // Yields an empty reference on failure, so one test below covers all four textures.
    auto make = [](uint32_t width, uint32_t height, Format format, bool staging) {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        const bool made = staging ? texture->CreateStaging(width, height, format)
                                  : texture->Create(width, height, 1, format, false, nullptr, 0);
        return made ? texture : Core::Ref<D3D11::Texture>();
    };
    Core::Ref<D3D11::Texture> colourStaging = make(kColourWidth, kColourHeight, Format::R8G8B8A8_Unorm, true);
    Core::Ref<D3D11::Texture> depthStaging = make(kDepthWidth, kDepthHeight, Format::R16_Unorm, true);
    Core::Ref<D3D11::Texture> colour = make(kColourWidth, kColourHeight, Format::R8G8B8A8_Unorm, false);
    Core::Ref<D3D11::Texture> depth = make(kDepthWidth, kDepthHeight, Format::R16_Unorm, false);
    std::FILE* file = std::fopen(BenchRecordingPath().c_str(), "rb");
    if (!colourStaging || !depthStaging || !colour || !depth || !file)
    {
        state.SkipWithError("no textures or no recording");
        if (file)
            std::fclose(file);
        return;
    }
    // As large as the writer's output limit, so any block in the recording fits.
    std::vector<uint8_t> scratch(size_t(kColourWidth) * kColourHeight * 8);
    int64_t frames = 0;
    int64_t damaged = 0;
    for (auto _ : state)
    {
        const DepthRecordingIndexEntry& entry = index[size_t(frames % kFrames)];
        D3D11::TextureMapping colourMap;
        D3D11::TextureMapping depthMap;
        if (!colourStaging->Lock(0, colourMap) || !depthStaging->Lock(0, depthMap))
        {
            // Leaves by break, not return, so the file is still closed below.
            state.SkipWithError("no mapping");
            break;
        }
        // One seek per frame is enough: reading the colour block leaves the file position at the
        // depth block.
        std::fseek(file, long(entry.m_offset), SEEK_SET);
        size_t read = std::fread(scratch.data(), 1, entry.m_colourSize, file);
        // lzf_decompress returns the bytes produced, or 0 on error, so anything but the full plane
        // size adds one. Rows are written back to back, which relies on a mapped row pitch of
        // exactly 1920 * 4 = 7680 bytes.
        damaged += lzf_decompress(scratch.data(), unsigned(read), colourMap.data,
                                  kColourWidth * kColourHeight * 4) != kColourWidth * kColourHeight * 4;
        read = std::fread(scratch.data(), 1, entry.m_depthSize, file);
        damaged +=
            lzf_decompress(scratch.data(), unsigned(read), depthMap.data, kDepthWidth * kDepthHeight * 2) !=
            kDepthWidth * kDepthHeight * 2;
        // Both textures must be unmapped before the GPU may copy from them.
        colourStaging->Unlock(0);
        depthStaging->Unlock(0);
        D3D11::GpuContext()->CopyResource(colour->m_texture.Get(), colourStaging->m_texture.Get());
        D3D11::GpuContext()->CopyResource(depth->m_texture.Get(), depthStaging->m_texture.Get());
        D3D11::GpuContext()->Flush();
        ++frames;
    }
    std::fclose(file);
    state.counters["damaged_blocks"] = double(damaged);
    state.SetBytesProcessed(int64_t(frames) * (int64_t(kColourWidth) * kColourHeight * 4 +
                                                int64_t(kDepthWidth) * kDepthHeight * 2));
}
BENCHMARK(BM_PlainLzfIntoMappedMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Halvenmark::Bench
