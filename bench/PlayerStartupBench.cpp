// The player's start-up path on the demo project, as main runs it, to the
// first presented frame: the command line, the project, the render device
// on its window, the document, the warm-up and the first turn of the loop;
// then the shutdown, outside the timing. CPU time counts every thread of the
// process (the rasteriser's and the loaders' too).
//
// A process starts the player cold only once: BM_PlayerColdStartToFirstFrame
// runs once, first; BM_PlayerWarmStartToFirstFrame starts it again and again
// in the same process, where the driver and the effects are already warm.
#include <cstdlib>
#include <memory>
#include <string>

#include "FXApplication/CommandLine.h"
#include "FXClient/Client.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;

bool StartToFirstFrame(FXClient::Client& client)
{
    const FXApplication::CommandLine commandLine(std::string("player +document ") + HM_BENCH_DEMO_ARCHIVE);
    if (!client.Init(commandLine) || !client.OpenProject() || !client.CreateRenderDevice() ||
        client.LoadDocument() == 0)
        return false;
    client.BeginRun();
    int32_t exitCode = 0;
    return client.RunTurn(exitCode);
}

void RunStarts(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto client = std::make_unique<FXClient::Client>();
        if (!StartToFirstFrame(*client))
        {
            state.SkipWithError("the player did not start on the demo");
            break;
        }
        state.PauseTiming();
        client->Shutdown();
        client.reset();
        state.ResumeTiming();
    }
}

void BM_PlayerColdStartToFirstFrame(benchmark::State& state)
{
    RunStarts(state);
}
BENCHMARK(BM_PlayerColdStartToFirstFrame)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PlayerWarmStartToFirstFrame(benchmark::State& state)
{
    RunStarts(state);
}
BENCHMARK(BM_PlayerWarmStartToFirstFrame)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
