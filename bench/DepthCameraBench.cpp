// Six 1280 x 720 depth-and-colour cameras at a frame each: through the
// RealSense 2 manager (poll threads, double buffers), the handler's staging
// uploads and a recording of the first camera, against a plain loop doing
// the same copies, LZF compression and uploads through the same device
// layer.
#include <benchmark/benchmark.h>
#include <lzf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/System/Realsense2Manager.h"
#include "D3D11/DepthTextureSet.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Realsense2Handler.h"
#include "HeapAccounting.h"
#include "TestSupport/GeneratedRealsense2Runtime.h"

namespace Halvenmark::Bench {
namespace {

namespace Rs2 = Platform::DepthCamera;
using Test::GeneratedRs2Frame;
using Test::GeneratedRs2Profile;

constexpr uint32_t kCameras = 6;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// The pattern rises by one every 64 bytes and wraps after 64 * 256 = 16384, so the seed only
// shifts it: with seed 1, byte 0 holds 1 and byte 64 holds 2. Z16 takes two bytes a pixel and any
// other format four, which gives 1843200 bytes for depth and 3686400 for colour.
std::shared_ptr<GeneratedRs2Frame> MakeBenchFrame(const Rs2::Rs2StreamProfile& profile, uint32_t seed)
{
    auto frame = std::make_shared<GeneratedRs2Frame>(profile, kWidth, kHeight, 0.0);
    const size_t bytes = size_t(kWidth) * kHeight * (profile.format == Rs2::kRs2FormatZ16 ? 2 : 4);
    frame->m_bytes.resize(bytes);
    // Smooth content, as a camera gives: compressible but not trivially.
    for (size_t i = 0; i < bytes; ++i)
        frame->m_bytes[i] = uint8_t((i / 64 + seed) & 0xFF);
    return frame;
}

// A path without an extension. Each benchmark appends its own suffixes, and the removals at its
// end must name the same ones or files stay behind in the temporary directory.
std::string BenchRecordingBase()
{
    return (std::filesystem::temp_directory_path() / "depth_camera_bench").string();
}

// Runs in lockstep: an iteration delivers one colour and one depth frame per camera, then waits
// until the manager and the recording have both counted them. No delivery is left over for the
// next iteration to pay for.
void BM_Realsense2CamerasThroughTheHandler(benchmark::State& state)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto world = std::make_shared<Test::GeneratedRs2World>();
    const auto depthProfile = GeneratedRs2Profile(Rs2::kRs2StreamDepth, Rs2::kRs2FormatZ16, kWidth, kHeight, 60);
    const auto colourProfile =
        GeneratedRs2Profile(Rs2::kRs2StreamColour, Rs2::kRs2FormatBgra8, kWidth, kHeight, 60);
    std::vector<std::shared_ptr<Test::GeneratedRs2Device>> cameras;
    for (uint32_t i = 0; i < kCameras; ++i)
        cameras.push_back(world->AddCamera("bench" + std::to_string(i), {depthProfile}, {colourProfile}));
    Realsense2Manager manager(Test::GeneratedRealsense2Runtime::Loader(world));
    if (manager.Init(true) != 0 || manager.GetInstanceCount() != kCameras)
    {
        state.SkipWithError("cameras not opened");
        return;
    }
    const Rs2::Rs2FrameRef depth = MakeBenchFrame(depthProfile, 1);
    const Rs2::Rs2FrameRef colour = MakeBenchFrame(colourProfile, 2);
    D3D11::Realsense2Handler handler;
    manager.StartRecording(BenchRecordingBase());
    // The waits below compare this with running totals, so it counts from the first delivery and
    // is raised before the frames go out.
    uint32_t frames = 0;
    int64_t allocationsFromThirdFrame = 0;
    for (auto _ : state)
    {
        ++frames;
        // The first two frames are left out of the allocation count as warm-up. After 10 frames
        // the difference covers frames 3 to 10, hence the division by frames - 2 = 8.
        if (frames == 3)
            allocationsFromThirdFrame = HeapAllocationCount();
        for (const auto& camera : cameras)
        {
            camera->Colour()->DeliverFrame(colour);
            camera->Depth()->DeliverFrame(depth);
        }
        // The poll threads take the frames in their own time. Without this wait the texture update
        // could run before some camera's new planes had arrived, and an iteration would measure
        // less than a full set of uploads.
        for (uint32_t i = 0; i < kCameras; ++i)
            while (manager.GetInstance(i)->GetDepthFrameCount() < frames ||
                   manager.GetInstance(i)->GetColourFrameCount() < frames)
                std::this_thread::yield();
        handler.UpdateTextures();
        // Waiting here puts the recording's work inside the measured time, as the plain loop has
        // its compression and file writes inside its own.
        while (manager.GetRecording().GetWrittenFrameCount() < frames)
            std::this_thread::yield();
        D3D11::GpuContext()->Flush();
    }
    // With fewer than three frames the start value was never taken and the unsigned frames - 2
    // would be zero or wrap, so the counter is left out.
    if (frames >= 3)
        state.counters["allocations_per_frame"] =
            double(HeapAllocationCount() - allocationsFromThirdFrame) / double(frames - 2);
    manager.StopRecording();
    manager.Shutdown();
    std::filesystem::remove(BenchRecordingBase() + ".Realsense2");
    std::filesystem::remove(BenchRecordingBase() + ".kskel");
}
// Wall-clock time is what counts here, because much of the work happens on other threads and the
// CPU time of this one would miss it.
BENCHMARK(BM_Realsense2CamerasThroughTheHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work by hand: copy each plane into a frame buffer, write it into a
// staging texture, copy that to the GPU texture, and compress the first
// camera's planes into a file.
void BM_PlainDepthUploads(benchmark::State& state)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    using Platform::Gpu::Format;
    const auto depthProfile = GeneratedRs2Profile(Rs2::kRs2StreamDepth, Rs2::kRs2FormatZ16, kWidth, kHeight, 60);
    const auto colourProfile =
        GeneratedRs2Profile(Rs2::kRs2StreamColour, Rs2::kRs2FormatBgra8, kWidth, kHeight, 60);
    const auto depth = MakeBenchFrame(depthProfile, 1);
    const auto colour = MakeBenchFrame(colourProfile, 2);
    struct Plain
    {
        std::vector<uint8_t> depthBuffer, colourBuffer;
        D3D11::DepthTextureSet set;
    };
    std::vector<Plain> cameras(kCameras);
    for (Plain& camera : cameras)
    {
        camera.depthBuffer.resize(depth->m_bytes.size());
        camera.colourBuffer.resize(colour->m_bytes.size());
        camera.set.m_depth = D3D11::MakeDepthHandlerTexture(kWidth, kHeight, Format::R16_Uint);
        camera.set.m_colour = D3D11::MakeDepthHandlerTexture(kWidth, kHeight, Format::R8G8B8A8_Unorm);
        // Two staging textures per plane, used in turn, so that the CPU writes one while the GPU
        // may still be copying from the other.
        D3D11::MakeDepthHandlerStagingRing(camera.set.m_depthStaging, 2, kWidth, kHeight, Format::R16_Uint);
        D3D11::MakeDepthHandlerStagingRing(camera.set.m_colourStaging, 2, kWidth, kHeight, Format::R8G8B8A8_Unorm);
    }
    // LZF can make incompressible data slightly larger and returns 0 when the output does not fit;
    // twice the larger plane leaves ample room for either plane.
    std::vector<uint8_t> scratch(colour->m_bytes.size() * 2);
    std::FILE* file = std::fopen((BenchRecordingBase() + ".plain").c_str(), "wb");
    // Copies row by row because the mapped pitch may be wider than the 5120 bytes of a colour row
    // or the 2560 of a depth row. If the mapping gives no pointer, no row is written. The write
    // must be finished before the copy is issued, as a mapped staging texture cannot be a copy
    // source.
    auto upload = [](D3D11::Texture* texture, D3D11::Texture* staging, const std::vector<uint8_t>& bytes,
                     uint32_t rowBytes) {
        D3D11::StagingWrite write(staging);
        auto* row = static_cast<uint8_t*>(write.Data());
        for (uint32_t y = 0; row && y < kHeight; ++y, row += write.Pitch())
            std::memcpy(row, bytes.data() + size_t(y) * rowBytes, rowBytes);
        write.Finish();
        D3D11::CopyStagingToTexture(texture, staging);
    };
    for (auto _ : state)
    {
        for (Plain& camera : cameras)
        {
            std::memcpy(camera.depthBuffer.data(), depth->m_bytes.data(), depth->m_bytes.size());
            std::memcpy(camera.colourBuffer.data(), colour->m_bytes.data(), colour->m_bytes.size());
        }
        for (Plain& camera : cameras)
        {
            // Both planes use the same slot, so the index flips only after the second upload: 0,
            // 1, 0 and so on.
            const uint32_t ring = camera.set.m_ring;
            upload(camera.set.m_colour.Get(), camera.set.m_colourStaging[ring].Get(), camera.colourBuffer, kWidth * 4);
            upload(camera.set.m_depth.Get(), camera.set.m_depthStaging[ring].Get(), camera.depthBuffer, kWidth * 2);
            camera.set.m_ring ^= 1;
        }
        // The compressed blocks follow each other with no length between them; nothing reads the
        // file before it is removed.
        for (const std::vector<uint8_t>* plane : {&cameras[0].colourBuffer, &cameras[0].depthBuffer})
        {
            const unsigned size = lzf_compress(plane->data(), unsigned(plane->size()), scratch.data(),
                                               unsigned(scratch.size()));
            std::fwrite(scratch.data(), 1, size, file);
        }
        // Submits the queued copies without waiting for the GPU to finish them, just as the other
        // benchmark does at the end of its iteration.
        D3D11::GpuContext()->Flush();
    }
    std::fclose(file);
    std::filesystem::remove(BenchRecordingBase() + ".plain");
    for (Plain& camera : cameras)
        camera.set.Release();
}
BENCHMARK(BM_PlainDepthUploads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Halvenmark::Bench
