#pragma once

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "HeapAccounting.h"
#include "PairedRatios.h"

// A paired benchmark of whole frames: an engine frame and a plain program's
// frame, each an object with Run (one frame) and Checksum (a value the
// frame's results feed, so none of its work can be dropped). The program
// links HeapAccounting.cpp.
namespace Halvenmark::Bench {

template <typename Frame>
double TimedFrame(Frame& frame)
{
    return TimedSeconds([&] {
        frame.Run();
        benchmark::DoNotOptimize(frame.Checksum());
    });
}

// Three frames of each first, by when every list has grown to its size;
// then the two take turns; then the heap blocks one more engine frame
// takes.
template <typename Engine, typename Plain>
void RunPairedFrames(benchmark::State& state, Engine& engine, Plain& plain)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        engine.Run();
        plain.Run();
    }
    std::vector<double> ours, peers;
    for (auto _ : state)
        PairedTurn(state, ours, peers, [&] { return TimedFrame(engine); }, [&] { return TimedFrame(plain); });
    ReportPairedRatios(state, ours, peers);
    const int64_t before = HeapAllocationCount();
    engine.Run();
    state.counters["heap_allocations_per_frame"] = double(HeapAllocationCount() - before);
}

} // namespace Halvenmark::Bench
