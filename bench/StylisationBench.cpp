// The stylisation effects at 1920 x 1080, one layer per frame each:
// halftone (four screens of 240-point-wide grids through the geometry
// stage, then the composite), the procedural dot matrix and the cross
// hatch. The engine side counts what the render-target cache holds after
// each frame: from the third frame on it must neither grow nor hold more
// than the layer's one target locked.
#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Stylisation/CrossHatchPostProcess.h"
#include "Fwd/PostProcess/Stylisation/DotMatrixPostProcess.h"
#include "Fwd/PostProcess/Stylisation/HalftonePostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

int32_t Locked(const D3D11::RenderTargetCache::CacheEntryList& pool)
{
    int32_t locked = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        locked += pool[i]->IsLocked() ? 1 : 0;
    return locked;
}

std::unique_ptr<Fwd::BasePostProcessNode> MakeEffect(int64_t which)
{
    if (which == 0)
    {
        auto halftone = std::make_unique<Fwd::HalftonePostProcess>();
        halftone->m_maxPointSize.m_currentValue = 8.0f;
        halftone->m_pointScale.m_currentValue = 1.0f;
        return halftone;
    }
    if (which == 1)
    {
        auto dots = std::make_unique<Fwd::DotMatrixPostProcess>();
        dots->m_resolution.m_currentValue = 128.0f;
        dots->m_mode = 3;
        return dots;
    }
    auto hatch = std::make_unique<Fwd::CrossHatchPostProcess>();
    hatch->m_hatchTextureScale.m_currentValue = 10.0f;
    hatch->m_animationRate.m_currentValue = 1.0f;
    return hatch;
}

void BM_Stylisation1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    Fwd::RenderLayer layer;
    std::unique_ptr<Fwd::BasePostProcessNode> effect = MakeEffect(state.range(0));
    effect->m_endTime = 1000000;

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t overLocked = 0;
    for (auto _ : state)
    {
        manager.ResetFrame();
        manager.AddRenderLayer(&layer);
        if (!layer.m_compositionBuffer)
        {
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
            layer.m_compositionBuffer->Clear(0.6f, 0.4f, 0.2f, 1.0f);
        }
        ctx.m_currentRenderLayer = &layer;
        ctx.m_sceneTime = ctx.m_time = float(frame) / 60.0f;
        effect->RenderSelf(nullptr, ctx, &manager);
        manager.RenderPostProcessing(ctx, Fwd::PostProcessEntry::kStageOrdinary);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        if (frame == 3)
            entriesAtThirdFrame = entries;
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
        if (Locked(cache.m_renderTargets) != 1)
            ++overLocked;
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_not_one_locked"] = double(overLocked);
    state.SetItemsProcessed(state.iterations());
    manager.ResetFrame();
    layer.m_compositionBuffer.Reset();
    device.GetContext()->ClearState();
    effect.reset();
}
// 0: halftone, 1: dot matrix, 2: cross hatch.
BENCHMARK(BM_Stylisation1080p)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
