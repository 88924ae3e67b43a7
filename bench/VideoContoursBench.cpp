// One 1280 x 720 frame of contour finding as the contour edge node runs it:
// the outline pixels of an edge picture become a GPU point list, each point
// links to a neighbour and the sixteen simplification passes shorten the
// straight runs; the point count never leaves the GPU. The engine side
// counts, from the third frame on, frames in which the render-target cache
// grew and heap blocks taken. When it is found, OpenCV traces the contours
// of the same picture with chain simplification for reference.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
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
#endif

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// The picture: one-pixel grid lines this far apart and three rings.
constexpr uint32_t kGridSpacing = 40;
constexpr float kRingRadii[3] = {90.0f, 200.0f, 310.0f};
constexpr float kContourThreshold = 0.5f;

bool ContourBenchLit(uint32_t x, uint32_t y)
{
    if (x % kGridSpacing == 0 || y % kGridSpacing == 0)
        return true;
    const float dx = float(x) - float(kWidth) * 0.5f;
    const float dy = float(y) - float(kHeight) * 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    for (const float radius : kRingRadii)
        if (std::fabs(r - radius) < 0.5f)
            return true;
    return false;
}

// White outlines on opaque black, one texel a word (A8B8G8R8).
std::vector<uint32_t> ContourBenchPicture()
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            texels[size_t(y) * kWidth + x] = ContourBenchLit(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
    return texels;
}

// One frame of the contour operation; the three buffers go back to the
// cache before the frame ends, as the node gives them back.
struct EngineContourFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VisionProcessingUtils> utils = std::make_unique<Fwd::VisionProcessingUtils>();
    Core::Ref<D3D11::Texture> picture = Core::MakeRefAdopted(new D3D11::Texture);
    int64_t frame = 0;
    bool made = false;

    explicit EngineContourFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        const std::vector<uint32_t> texels = ContourBenchPicture();
        made = utils->GetShader() &&
               picture->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kWidth * 4);
    }
    ~EngineContourFrames()
    {
        device.GetContext()->ClearState();
        utils.reset();
        picture.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        D3D11::StructuredBuffer* edges = nullptr;
        D3D11::StructuredBuffer* counts = nullptr;
        const D3D11::StructuredBufferLease points = Fwd::HoldVisionBuffer(
            cache, utils->ConnectPointsOnContours(edges, counts, picture.Get(), kContourThreshold, ctx));
        const D3D11::StructuredBufferLease edgeLease = Fwd::HoldVisionBuffer(cache, edges);
        const D3D11::StructuredBufferLease countLease = Fwd::HoldVisionBuffer(cache, counts);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }
};

int32_t ContourCacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() +
           cache.m_textures.GetCount();
}

void BM_VideoContours720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineContourFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no vision effect");
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t blocksAtThirdFrame = 0;
    for (auto _ : state)
    {
        engine.Frame();
        const int32_t entries = ContourCacheEntries(cache);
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
}
BENCHMARK(BM_VideoContours720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

#if HM_BENCH_OPENCV
// The library's contour tracing of the same outlines, straight runs kept as
// their end points. The lists are reserved before the loop.
void BM_OpenCvContours720(benchmark::State& state)
{
    cv::Mat binary(int(kHeight), int(kWidth), CV_8UC1);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            binary.at<uint8_t>(int(y), int(x)) = ContourBenchLit(x, y) ? 255 : 0;
    cv::Mat work;
    std::vector<std::vector<cv::Point>> contours;
    contours.reserve(4096);
    for (auto _ : state)
    {
        binary.copyTo(work);
        contours.clear();
        cv::findContours(work, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = double(contours.size());
}
BENCHMARK(BM_OpenCvContours720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
