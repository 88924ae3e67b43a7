// The FFT blur on a 1920 x 1080 layer per frame (a 512 x 512 transform at
// the default shrink), and frame feedback with three ghosts on the same
// layer. Each counts what the render-target cache holds after each frame:
// from the third frame on the pools must not grow, the kept spectrum and
// histories being the only entries held across frames.
#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Blur/FFTBlurPostProcess.h"
#include "Fwd/PostProcess/Blur/FrameFeedbackPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

template <typename Effect>
void RunFrames(benchmark::State& state, Effect& effect)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = 1.0f / 60.0f;
    int64_t frame = 0;
    int32_t targetsAtThird = -1, texturesAtThird = -1;
    int64_t growth = 0;
    for (auto _ : state)
    {
        ctx.m_time = 1.0f + float(frame) / 60.0f;
        D3D11::RenderTarget* target = cache.GetRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        effect.Render(target, ctx);
        cache.UnlockRenderTarget(target);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        const int32_t textures = cache.m_textures.GetCount();
        if (frame == 3)
        {
            targetsAtThird = targets;
            texturesAtThird = textures;
        }
        else if (frame > 3 && (targets != targetsAtThird || textures != texturesAtThird))
            ++growth;
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["cache_textures"] = double(cache.m_textures.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
}

void BM_FFTBlur1080p(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GL device");
    {
        Fwd::FFTBlurPostProcess blur;
        blur.m_blurSize.m_currentValue = 5.0f;
        blur.m_blendModeColour = Fwd::kBlendAdditive;
        RunFrames(state, blur);
        Bench::SharedRenderDevice().renderDevice->GetContext()->ClearState();
    }
}
BENCHMARK(BM_FFTBlur1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_FrameFeedbackThreeGhosts1080p(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GL device");
    {
        Fwd::FrameFeedbackPostProcess feedback;
        feedback.m_previousFrameFeedback.m_currentValue = 0.8f;
        feedback.m_frameRate.m_currentValue = 1000.0f;
        feedback.m_numGhosts.m_currentValue = 3.0f;
        feedback.m_ghostAlpha.m_currentValue = 0.5f;
        RunFrames(state, feedback);
        Bench::SharedRenderDevice().renderDevice->GetContext()->ClearState();
    }
}
BENCHMARK(BM_FrameFeedbackThreeGhosts1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
