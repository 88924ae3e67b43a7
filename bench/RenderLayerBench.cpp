// A deferred render layer at 1920 x 1080 through one frame's G-buffer and
// transparent passes, registered, drawn and released as the render manager
// does it. Reports the GPU memory the layer holds while the frame renders
// (one sample and four), and that a warm frame makes no GPU object: every
// target comes back from the render-target cache.
#include "BenchRenderDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/Device.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;
using D3D11::RenderTargetCache;

uint64_t LockedBytes(const RenderTargetCache::CacheEntryList& pool)
{
    uint64_t bytes = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        if (pool[i]->IsLocked())
            bytes += pool[i]->bytes;
    return bytes;
}

int32_t Entries(const RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_depthStencils.GetCount() + cache.m_textures.GetCount() +
           cache.m_structuredBuffers.GetCount();
}

// One frame of the layer; the bytes it held at the end of its passes.
uint64_t RunFrame(Fwd::RenderLayer& layer, Fwd::RenderManager& manager, Fwd::RenderContext& ctx,
                  RenderTargetCache& cache)
{
    cache.AgeEntries();
    manager.m_renderLayers.Add(&layer);
    ++layer.m_usageRefCount;
    layer.Begin(ctx, &manager, Fwd::RenderLayer::kPassGBuffer, Fwd::RenderLayer::kClearOwnDepth);
    layer.End(ctx, &manager, Fwd::RenderLayer::kPassGBuffer);
    layer.PrepareComposition(ctx);
    layer.Begin(ctx, &manager, Fwd::RenderLayer::kPassTransparent, 0);
    layer.End(ctx, &manager, Fwd::RenderLayer::kPassTransparent);
    const uint64_t held = LockedBytes(cache.m_renderTargets) + LockedBytes(cache.m_depthStencils);
    manager.m_renderLayers.Clear();
    layer.ReleaseUsage();
    return held;
}

void BM_DeferredLayerFrame1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    const bool multisampled = state.range(0) > 1;
    RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    cache.Clear();
    Fwd::RenderManager manager;
    manager.m_deferredRendering = true;
    manager.m_highDynamicRange = true;
    manager.m_multisampling = multisampled;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    ctx.m_outputWidth = 1920;
    ctx.m_outputHeight = 1080;
    uint64_t held = 0;
    {
        Fwd::RenderLayer layer;
        layer.m_ownDepthBuffer = true;
        layer.m_multisampled = multisampled;
        held = RunFrame(layer, manager, ctx, cache); // the first frame fills the cache
        const int32_t entries = Entries(cache);
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            benchmark::DoNotOptimize(RunFrame(layer, manager, ctx, cache));
        const uint64_t created = setup.device->GetCreatedObjectCount() - createdBefore;
        state.counters["layer_megabytes"] = double(held) / (1024.0 * 1024.0);
        state.counters["gpu_objects_created_per_frame"] = double(created) / double(state.iterations());
        state.counters["cache_entries_added"] = double(Entries(cache) - entries);
        state.counters["samples"] = double(layer.GetSampleCount(&manager));
    }
    cache.Clear();
}
BENCHMARK(BM_DeferredLayerFrame1080p)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
