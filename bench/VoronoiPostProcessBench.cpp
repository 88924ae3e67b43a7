// The Voronoi post process on a 1920 x 1080 layer per frame, its 4,096
// sites the particles a system's mesh emitter put on the vertices of an
// object read from a LightWave file, in "Reflection Warping" with the
// wrapper's defaults, beside a plain GL program making the same three
// passes (sites, per-tile search, cells) on buffers and targets made once,
// and the two in turns within one benchmark (the steadier ratio on a busy
// machine). The engine side counts, from the third frame on, the
// render-target cache's entries, its locked targets and buffers and the
// heap blocks allocated: none may change.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "VoronoiBenchScene.h"

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"
#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;
using namespace Halvenmark::Bench;

// What the engine frame needs around the effect: the layer, its manager
// and context.
struct VoronoiBenchEngine
{
    bool Make()
    {
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        if (!setup.device)
            return false;
        device = setup.renderDevice.get();
        device->SetViewport(0, 0, kVoronoiBenchWidth, kVoronoiBenchHeight);
        ctx.m_renderManager = &manager;
        ctx.m_timeStep = 1.0f / 60.0f;
        manager.AddRenderLayer(&layer);
        ctx.m_currentRenderLayer = &layer;
        D3D11::RenderTargetCache& cache = *device->m_renderTargetCache;
        layer.m_compositionBuffer =
            cache.LeaseRenderTarget(kVoronoiBenchWidth, kVoronoiBenchHeight, Format::R16G16B16A16_Float, 1);
        if (!layer.m_compositionBuffer)
            return false;
        layer.m_compositionBuffer->Clear(0.75f, 0.5f, 0.25f, 1.0f);
        return scene.Make(ctx);
    }
    void Frame()
    {
        scene.voronoi.Execute(ctx, &manager);
        device->GetContext()->Flush();
        glFinish();
    }
    void Release()
    {
        manager.ResetFrame();
        if (device)
            device->GetContext()->ClearState();
        scene.Release();
        layer.ReleaseTargets();
        layer.m_compositionBuffer.Reset();
    }

    D3D11::RenderDevice* device = nullptr;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    VoronoiBenchScene scene;
};

void BM_VoronoiPostProcess1080p(benchmark::State& state)
{
    // The device first: the effect makes its shared geometry when it is
    // constructed.
    (void)Bench::SharedRenderDevice();
    auto engine = std::make_unique<VoronoiBenchEngine>();
    if (!engine->Make())
    {
        engine->Release();
        return state.SkipWithError("no device, object or particles");
    }
    D3D11::RenderTargetCache& cache = *engine->device->m_renderTargetCache;
    int64_t frame = 0;
    int32_t targetsAtThird = -1, buffersAtThird = -1, lockedAtThird = -1;
    int64_t allocationsAtThird = 0, allocationsAfterThird = 0, growth = 0, locksChanged = 0;
    for (auto _ : state)
    {
        engine->Frame();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        const int32_t buffers = cache.m_structuredBuffers.GetCount();
        const int32_t locked =
            Bench::LockedCacheEntries(cache.m_renderTargets) + Bench::LockedCacheEntries(cache.m_structuredBuffers);
        if (frame == 3)
        {
            targetsAtThird = targets;
            buffersAtThird = buffers;
            lockedAtThird = locked;
            allocationsAtThird = Bench::HeapAllocationCount();
        }
        else if (frame > 3)
        {
            growth += targets != targetsAtThird || buffers != buffersAtThird ? 1 : 0;
            locksChanged += locked != lockedAtThird ? 1 : 0;
        }
    }
    if (frame > 3)
        allocationsAfterThird = Bench::HeapAllocationCount() - allocationsAtThird;
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_locks_changed_after_3"] = double(locksChanged);
    state.counters["heap_blocks_after_3"] = double(allocationsAfterThird);
    engine->Release();
}
// A frame takes seconds on the software rasteriser: a fixed count of them,
// enough to watch the cache and the heap past the third.
BENCHMARK(BM_VoronoiPostProcess1080p)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// ---- The plain GL half -----------------------------------------------------------------
void BM_PlainGlVoronoiPostProcess1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainVoronoiState plain;
    if (!plain.Make())
    {
        plain.Release();
        return state.SkipWithError("program did not link");
    }
    for (auto _ : state)
        plain.Frame();
    plain.Release();
}
BENCHMARK(BM_PlainGlVoronoiPostProcess1080p)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and in its own context. Counters: the median
// of the per-turn ratios, the ratio of the best times and both medians in
// milliseconds.
void BM_PairedVoronoiPostProcess1080p(benchmark::State& state)
{
    (void)Bench::SharedRenderDevice();
    auto engine = std::make_unique<VoronoiBenchEngine>();
    if (!engine->Make())
    {
        engine->Release();
        return state.SkipWithError("no device, object or particles");
    }
    std::vector<double> ours, peers;
    {
        Bench::DirectContext direct;
        if (!direct.Open())
        {
            engine->Release();
            return state.SkipWithError("no GL context");
        }
        PlainVoronoiState plain;
        if (plain.Make())
        {
            for (int i = 0; i < 3; ++i)
                plain.Frame();
            direct.MakeEngineCurrent();
            for (int i = 0; i < 3; ++i)
                engine->Frame();
            for (auto _ : state)
                Bench::PairedContextTurn(state, ours, peers, direct, [&] { engine->Frame(); }, [&] { plain.Frame(); });
            direct.MakeOwnCurrent();
        }
        else
        {
            state.SkipWithError("program did not link");
        }
        plain.Release();
        direct.MakeEngineCurrent();
    }
    engine->Release();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedVoronoiPostProcess1080p)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();

} // namespace
