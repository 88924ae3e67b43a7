// Scratch resources as every node family takes them: 1,000 requests a frame
// from a warm render-target cache, each followed by its unlock. Reports the
// time per request and the GPU objects a frame creates (zero once warm).
#include "Base/Ref.h"
#include "BenchRenderDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform::Gpu;
using D3D11::RenderTargetCache;

constexpr int kRequestsPerFrame = 1000;

struct Key
{
    uint32_t width;
    uint32_t height;
    Format format;
};

// Ten keys a frame's passes typically mix: the viewport and its fractions,
// fixed-size helpers, colour and float formats.
constexpr Key kKeys[] = {
    {RenderTargetCache::kViewportSize, RenderTargetCache::kViewportSize, Format::R8G8B8A8_Unorm},
    {RenderTargetCache::kViewportSize, RenderTargetCache::kViewportSize, Format::R16G16B16A16_Float},
    {RenderTargetCache::kViewportHalf, RenderTargetCache::kViewportHalf, Format::R16G16B16A16_Float},
    {RenderTargetCache::kViewportQuarter, RenderTargetCache::kViewportQuarter, Format::R16G16B16A16_Float},
    {RenderTargetCache::kViewportSize, RenderTargetCache::kViewportSize, Format::R32_Float},
    {256, 256, Format::R8G8B8A8_Unorm},
    {128, 128, Format::R16G16_Float},
    {64, 64, Format::R32G32B32A32_Float},
    {RenderTargetCache::kViewportHalf, RenderTargetCache::kViewportHalf, Format::R8G8B8A8_Unorm},
    {32, 32, Format::R8_Unorm},
};
constexpr int kKeyCount = int(sizeof kKeys / sizeof kKeys[0]);

using Setup = Bench::RenderDeviceSetup;

Setup& Shared()
{
    Setup& setup = Bench::SharedRenderDevice();
    if (setup.renderDevice)
    {
        setup.renderDevice->m_viewport.width = 320;
        setup.renderDevice->m_viewport.height = 180;
    }
    return setup;
}

// `held` requests stay locked together before they are returned, so the
// scans pass over that many locked entries of the same key.
void RunFrame(RenderTargetCache& cache, int held)
{
    D3D11::RenderTarget* taken[16];
    cache.AgeEntries();
    for (int i = 0; i < kRequestsPerFrame; i += held)
    {
        const Key& key = kKeys[(i / held) % kKeyCount];
        for (int h = 0; h < held; ++h)
            taken[h] = cache.GetRenderTarget(key.width, key.height, key.format, 1);
        benchmark::DoNotOptimize(taken[0]);
        for (int h = held - 1; h >= 0; --h)
            cache.UnlockRenderTarget(taken[h]);
    }
}

void BM_WarmCacheFrame(benchmark::State& state)
{
    Setup& setup = Shared();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    const int held = int(state.range(0));
    RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    cache.Clear();
    RunFrame(cache, held); // warms the cache: every key made once
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        RunFrame(cache, held);
    const uint64_t created = setup.device->GetCreatedObjectCount() - createdBefore;
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequestsPerFrame);
    state.counters["time_per_request"] = benchmark::Counter(
        double(state.iterations()) * kRequestsPerFrame, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["gpu_objects_created_per_frame"] = double(created) / double(state.iterations());
    state.counters["pooled_targets"] = double(cache.m_renderTargets.GetCount());
    cache.Clear();
}
BENCHMARK(BM_WarmCacheFrame)->Arg(1)->Arg(4)->Arg(16);

} // namespace
