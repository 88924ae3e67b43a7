// The render device's listener bookkeeping as a show grows: an empty frame
// (BeginFrame, EndFrame) with 1k to 64k idle listeners registered beside 16
// with end-of-frame work, against the same frame with only the 16; and
// registering then removing N listeners in a shuffled order, per listener.
#include <algorithm>
#include <random>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/Renderer/RenderDeviceListener.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;

class IdleListener : public Core::RenderDeviceListener
{
public:
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
};

// Stands for a shader clearing its bindings at the end of the frame.
class WorkingListener : public IdleListener
{
public:
    void OnEndFrame() override { benchmark::DoNotOptimize(++m_frames); }

private:
    uint64_t m_frames = 0;
};

constexpr int kWorkingListeners = 16;

void BM_EmptyFrameWithIdleListeners(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    D3D11::RenderDevice& device = *setup.renderDevice;
    std::vector<IdleListener> idle(static_cast<size_t>(state.range(0)));
    std::vector<WorkingListener> working(kWorkingListeners);
    // The working ones spread among the idle ones, as shaders among textures.
    const size_t stride = idle.size() / kWorkingListeners + 1;
    for (size_t i = 0, w = 0; i < idle.size() || w < working.size(); ++i)
    {
        if (i % stride == 0 && w < working.size())
            device.AddListener(&working[w++]);
        if (i < idle.size())
            device.AddListener(&idle[i]);
    }
    device.BeginFrame();
    device.EndFrame();
    for (auto _ : state)
    {
        device.BeginFrame();
        device.EndFrame();
    }
    for (IdleListener& listener : idle)
        device.RemoveListener(&listener);
    for (WorkingListener& listener : working)
        device.RemoveListener(&listener);
    state.counters["listeners"] = double(idle.size() + working.size());
}
BENCHMARK(BM_EmptyFrameWithIdleListeners)->Arg(0)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)
    ->Unit(benchmark::kMicrosecond);

void BM_AddThenRemoveListeners(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    D3D11::RenderDevice& device = *setup.renderDevice;
    std::vector<IdleListener> idle(static_cast<size_t>(state.range(0)));
    std::vector<IdleListener*> order;
    for (IdleListener& listener : idle)
        order.push_back(&listener);
    std::shuffle(order.begin(), order.end(), std::mt19937(64));
    for (auto _ : state)
    {
        for (IdleListener& listener : idle)
            device.AddListener(&listener);
        for (IdleListener* listener : order)
            device.RemoveListener(listener);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(idle.size()));
}
BENCHMARK(BM_AddThenRemoveListeners)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
