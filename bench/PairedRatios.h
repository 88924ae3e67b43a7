#pragma once

#include <algorithm>
#include <chrono>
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

// One iteration of a paired benchmark: each side switches to its own
// context and answers the seconds of its frame. Which goes first
// alternates, so neither always runs on the rasteriser the other has just
// warmed; the iteration's time is the two frames'.
template <typename EngineTurn, typename PlainTurn>
void PairedTurn(benchmark::State& state, std::vector<double>& ours, std::vector<double>& peers,
                EngineTurn&& engineTurn, PlainTurn&& plainTurn)
{
    double pair[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn)
    {
        if ((turn == 0) == (ours.size() % 2 == 0))
            pair[0] = engineTurn();
        else
            pair[1] = plainTurn();
    }
    ours.push_back(pair[0]);
    peers.push_back(pair[1]);
    state.SetIterationTime(pair[0] + pair[1]);
}

namespace Halvenmark::Bench {

// The seconds one frame takes on the steady clock: both sides of every
// paired benchmark are timed this one way, so their ratios compare alike.
template <typename Frame>
double TimedSeconds(Frame&& frame)
{
    const auto start = std::chrono::steady_clock::now();
    frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds of one Run of a frame object whose Checksum keeps its work
// from being optimised away.
template <typename Frame>
double TimedRun(Frame& frame)
{
    return TimedSeconds([&frame] {
        frame.Run();
        benchmark::DoNotOptimize(frame.Checksum());
    });
}

} // namespace Halvenmark::Bench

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

namespace Halvenmark::Bench {

// The paired loop over two frame objects (each with Run and Checksum), each
// turn timed by TimedRun, and its ratios reported.
template <typename EngineFrame, typename PlainFrame>
void RunPairedRuns(benchmark::State& state, EngineFrame& engine, PlainFrame& plain)
{
    std::vector<double> ours, peers;
    for (auto _ : state)
        PairedTurn(state, ours, peers, [&] { return TimedRun(engine); }, [&] { return TimedRun(plain); });
    ReportPairedRatios(state, ours, peers);
}

} // namespace Halvenmark::Bench
