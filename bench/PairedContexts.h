#pragma once

// What the paired benchmarks share that run the engine's frame in its own
// context and a plain GL program's in a DirectContext, turn by turn.

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "DirectGl.h"
#include "PairedRatios.h"

namespace Halvenmark::Bench {

// One paired iteration where each side first makes its own context current
// and then times its frame alone, so neither frame pays for the switch.
template <typename EngineFrame, typename PlainFrame>
void PairedContextTurn(benchmark::State& state, std::vector<double>& ours, std::vector<double>& peers,
                       const DirectContext& direct, EngineFrame&& engineFrame, PlainFrame&& plainFrame)
{
    PairedTurn(
        state, ours, peers,
        [&] {
            direct.MakeEngineCurrent();
            return TimedSeconds(engineFrame);
        },
        [&] {
            direct.MakeOwnCurrent();
            return TimedSeconds(plainFrame);
        });
}

// As below, where each side answers the seconds of its own turn, for an
// engine side that times only a part of its frame; each side's context is
// current when its turn runs.
template <typename CountEntries, typename EngineTurn, typename PlainTurn>
double PairedTimedTurnsCountingEntries(benchmark::State& state, std::vector<double>& ours,
                                       std::vector<double>& peers, const DirectContext& direct,
                                       CountEntries&& countEntries, EngineTurn&& engineTurn, PlainTurn&& plainTurn)
{
    const int32_t entriesBefore = countEntries();
    for (auto _ : state)
        PairedTurn(
            state, ours, peers,
            [&] {
                direct.MakeEngineCurrent();
                return engineTurn();
            },
            [&] {
                direct.MakeOwnCurrent();
                return plainTurn();
            });
    direct.MakeEngineCurrent();
    const double entriesMade = double(countEntries() - entriesBefore);
    direct.MakeOwnCurrent();
    return entriesMade;
}

// The whole benchmark loop of paired turns, started in the engine's context
// after its warm frames, answering how many entries `countEntries` (the
// engine's cache, read in its context) grew by across the loop: 0 when the
// warm frames only reuse what they made. The direct context is current
// when it returns, for the plain program's objects to be deleted.
template <typename CountEntries, typename EngineFrame, typename PlainFrame>
double PairedContextTurnsCountingEntries(benchmark::State& state, std::vector<double>& ours,
                                         std::vector<double>& peers, const DirectContext& direct,
                                         CountEntries&& countEntries, EngineFrame&& engineFrame,
                                         PlainFrame&& plainFrame)
{
    return PairedTimedTurnsCountingEntries(
        state, ours, peers, direct, countEntries, [&] { return TimedSeconds(engineFrame); },
        [&] { return TimedSeconds(plainFrame); });
}

// Times a plain program's frames alone, in a context of its own: the
// program is made from the arguments, built, warmed by one frame and then
// run once per iteration; it is gone before its context closes.
template <typename Plain, typename... Args>
void TimePlainFrames(benchmark::State& state, Args&&... args)
{
    DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    Plain plain(std::forward<Args>(args)...);
    if (!plain.Create())
        return state.SkipWithError("a pass did not link");
    plain.Frame();
    for (auto _ : state)
        plain.Frame();
}

} // namespace Halvenmark::Bench
