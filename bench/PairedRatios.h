#pragma once

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

// The counters of a paired benchmark, whose engine and plain frames take
// turns within one iteration so that the machine's load swings hit both:
// the median of the per-turn ratios, the ratio of the two best frames, and
// each side's median frame in milliseconds. `ours` and `peers` hold the
// seconds of the engine's and the plain program's frames, turn by turn.
inline double MedianOfFrames(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

inline void ReportPairedRatios(benchmark::State& state, const std::vector<double>& ours,
                               const std::vector<double>& peers)
{
    std::vector<double> ratios(ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ratios[i] = ours[i] / peers[i];
    state.counters["ratio_median"] = MedianOfFrames(ratios);
    state.counters["ratio_best"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(peers.begin(), peers.end());
    state.counters["engine_ms_median"] = MedianOfFrames(ours) * 1000.0;
    state.counters["plain_ms_median"] = MedianOfFrames(peers) * 1000.0;
}
