#pragma once

#include "HeapAccounting.h"

#include "D3D11/RenderTargetCache.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace Halvenmark::Bench {

// Frames, the cache's size at the third and the blocks allocated since, for
// the generator benchmarks: After once a frame, Report when the loop ends.
struct GeneratorFrameCounts
{
    int64_t frame = 0;
    int32_t entriesAtThird = -1;
    int64_t growth = 0;
    int64_t allocationsBeforeThird = 0;
    // Read inside the loop: the benchmark library allocates as it ends one.
    int64_t allocationsAtLast = 0;

    void After(const D3D11::RenderTargetCache& cache)
    {
        ++frame;
        allocationsAtLast = HeapAllocationCount();
        const int32_t entries = cache.m_renderTargets.GetCount();
        if (frame == 2)
            allocationsBeforeThird = HeapAllocationCount();
        if (frame == 3)
            entriesAtThird = entries;
        else if (frame > 3 && entries != entriesAtThird)
            ++growth;
    }
    void Report(benchmark::State& state, const D3D11::RenderTargetCache& cache) const
    {
        state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
        state.counters["frames_growing_after_3"] = double(growth);
        state.counters["allocations_from_3"] =
            frame >= 3 ? double(allocationsAtLast - allocationsBeforeThird) : 0.0;
    }
};

} // namespace Halvenmark::Bench
