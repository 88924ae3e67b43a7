#pragma once

// The plain-program and paired runs the post-chain benchmarks share: an
// engine side made from the shared render device (`Made()`, `Frame()` and
// the `cache` it draws from) and a plain side in a direct context of its own
// (`Create()`, `Frame()`, `Release()`).

#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

namespace Halvenmark::Bench {

// One plain frame per iteration, after a first frame that makes what the
// program keeps.
template <typename Plain>
void RunPlainFrames(benchmark::State& state)
{
    DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    Plain plain;
    if (!plain.Create())
        return state.SkipWithError("a pass did not link");
    plain.Frame();
    for (auto _ : state)
        plain.Frame();
    plain.Release();
}

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians and the cache entries the engine made across
// the turns, as `countEntries(engine)` counts them.
template <typename Engine, typename Plain, typename CountEntries>
void RunPairedFramesCountingEntries(benchmark::State& state, CountEntries&& countEntries)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    {
        Engine engine(*setup.renderDevice);
        if (!engine.Made())
            return state.SkipWithError("an effect did not load");
        DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        Plain plain;
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        entriesMade = WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                       [&] { return countEntries(engine); });
        plain.Release();
        direct.MakeEngineCurrent();
    }
    state.counters["cache_entries_made"] = entriesMade;
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}

} // namespace Halvenmark::Bench
