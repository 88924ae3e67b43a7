#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

#include "HeapAccounting.h"
#include "PairedRatios.h"

// A paired benchmark of whole frames whose engine side must reach a steady
// heap: three frames of each side first, by when every list has grown to
// its size; then the timed turns; then the heap blocks one more engine
// frame takes. The program links HeapAccounting.cpp.
namespace Halvenmark::Bench {

template <typename Engine, typename Plain>
void RunPairedFrames(benchmark::State& state, Engine& engine, Plain& plain)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        engine.Run();
        plain.Run();
    }
    RunPairedRuns(state, engine, plain);
    const int64_t before = HeapAllocationCount();
    engine.Run();
    state.counters["heap_allocations_per_frame"] = double(HeapAllocationCount() - before);
}

} // namespace Halvenmark::Bench
