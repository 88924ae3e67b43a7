// The tile lists of a deferred layer at 1920 x 1080, built as light
// accumulation builds them every frame: one compute dispatch of a group per
// 8 x 8 tile over a G-buffer whose every pixel holds geometry. Reports the
// GPU memory of the tile resources (one sample and four) and that a warm
// frame makes no GPU object: every tile resource comes back from the
// render-target cache.
#include "BenchRenderDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;
using D3D11::RenderTargetCache;
using Platform::Gpu::Format;

uint64_t LockedBytes(const RenderTargetCache::CacheEntryList& pool)
{
    uint64_t bytes = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        if (pool[i]->IsLocked())
            bytes += pool[i]->bytes;
    return bytes;
}

// What the tile lists hold: buffers and textures (the G-buffer is targets).
uint64_t TileBytes(const RenderTargetCache& cache)
{
    return LockedBytes(cache.m_structuredBuffers) + LockedBytes(cache.m_rawBuffers) + LockedBytes(cache.m_textures);
}

int32_t Entries(const RenderTargetCache& cache)
{
    return cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() + cache.m_textures.GetCount();
}

void BM_TileLists1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    const uint32_t samples = uint32_t(state.range(0));
    RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    cache.Clear();
    {
        Fwd::DeferredRenderer renderer;
        if (!renderer.EnsureResources())
        {
            state.SkipWithError("no deferred resources");
            return;
        }
        Fwd::RenderContext ctx;
        Fwd::RenderLayer layer;
        layer.m_deferred = true;
        layer.m_colourTarget = cache.LeaseRenderTarget(1920, 1080, Format::R16G16B16A16_Float, samples);
        layer.m_normalTarget = cache.LeaseRenderTarget(1920, 1080, Format::R16G16B16A16_Float, samples);
        layer.m_depthStencil = cache.LeaseDepthStencil(1920, 1080, Format::D24_Unorm_S8_Uint, samples);
        // Geometry everywhere: every tile is listed.
        setup.context->ClearDepthStencilView(layer.m_depthStencil->m_depthStencilView.Get(), Platform::Gpu::ClearFlag::Depth | Platform::Gpu::ClearFlag::Stencil, 0.5f, 0);
        const uint64_t before = TileBytes(cache);
        renderer.GenerateTileMSAAList(ctx, &layer); // the first frame fills the cache
        const uint64_t held = TileBytes(cache) - before;
        renderer.GenerateTileMSAAList(ctx, &layer);
        const int32_t entries = Entries(cache);
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
        {
            renderer.GenerateTileMSAAList(ctx, &layer);
            setup.context->Flush();
        }
        const uint64_t created = setup.device->GetCreatedObjectCount() - createdBefore;
        state.counters["tile_megabytes"] = double(held) / (1024.0 * 1024.0);
        state.counters["gpu_objects_created_per_frame"] = double(created) / double(state.iterations());
        state.counters["cache_entries_added"] = double(Entries(cache) - entries);
        layer.ReleaseTargets();
        setup.context->ClearState();
    }
    cache.Clear();
}
BENCHMARK(BM_TileLists1080p)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
