// What the render device's owning-thread check costs: 10,000 scissor
// changes (the cheapest state call on the immediate context), each reaching
// the context through GpuContext as the render path does, against the same
// calls on a context pointer fetched once; and 10,000 checks alone.
#include "BenchRenderDevice.h"
#include "D3D11/DeviceAccess.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform::Gpu;

constexpr int kCallsPerFrame = 10000;

void BM_ScissorThroughAccessor(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerFrame; ++i)
        {
            const ScissorRect rect{0, 0, 16 + (i & 15), 16};
            D3D11::GpuContext()->RSSetScissorRects(1, &rect);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerFrame);
}
BENCHMARK(BM_ScissorThroughAccessor)->Unit(benchmark::kMicrosecond);

void BM_ScissorOnHeldContext(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    DeviceContext* context = D3D11::GpuContext();
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerFrame; ++i)
        {
            const ScissorRect rect{0, 0, 16 + (i & 15), 16};
            context->RSSetScissorRects(1, &rect);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerFrame);
}
BENCHMARK(BM_ScissorOnHeldContext)->Unit(benchmark::kMicrosecond);

void BM_OwningThreadCheck(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerFrame; ++i)
            benchmark::DoNotOptimize(setup.renderDevice->IsOwningThread());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerFrame);
}
BENCHMARK(BM_OwningThreadCheck)->Unit(benchmark::kMicrosecond);

} // namespace
