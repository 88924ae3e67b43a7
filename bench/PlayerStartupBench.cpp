// The player's start-up path on the demo project, as main runs it, to the
// first presented frame: the command line, the project, the render device
// on its window, the document, the warm-up and the first turn of the loop;
// then the shutdown, outside the timing. CPU time counts every thread of the
// process (the rasteriser's and the loaders' too).
//
// The player keeps compiled shader variants in the user's cache folder; the
// benchmarks give it a temporary one (XDG_CACHE_HOME), empty at first.
//
// In this process: BM_PlayerColdStartToFirstFrame runs once, first, on the
// empty cache folder; BM_PlayerWarmStartToFirstFrame starts it again and
// again, where the driver and the effects are already warm and the cache
// folder holds what the first start compiled.
//
// As a new process, the way scripts/run.sh plays the demo off-screen (here
// to frame 0, which it captures, then exits): the CPU time of the whole
// player process, from exec to exit. BM_PlayerProcessColdStart gives each
// start an empty cache folder; BM_PlayerProcessWarmStart starts on the
// folder an earlier start filled.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "FXApplication/CommandLine.h"
#include "FXClient/Client.h"
#include "TestSupport/TempFolder.h"

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

using namespace Halvenmark;

using BenchFolder = TestSupport::TempFolder;

// The in-process starts' cache folder, set before any of them runs.
const BenchFolder& InProcessCacheHome()
{
    static const BenchFolder folder;
    static const bool set = [] {
        setenv("XDG_CACHE_HOME", folder.Path().c_str(), 1);
        return true;
    }();
    (void)set;
    return folder;
}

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
    (void)InProcessCacheHome();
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

// Runs the player on the demo to its first frame with the given cache
// folder; the CPU seconds of the whole process, or a negative number when
// it failed.
double PlayerProcessCpuSeconds(const std::string& cacheHome, const std::string& captureFolder)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("XDG_CACHE_HOME=", 0) != 0)
            environment.emplace_back(*entry);
    environment.push_back("XDG_CACHE_HOME=" + cacheHome);
    environment.push_back("SDL_VIDEODRIVER=offscreen");
    environment.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {HM_BENCH_PLAYER_PATH, "+document", HM_BENCH_DEMO_ARCHIVE,
                                          "+automatedtesting", "0", captureFolder};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The player's log goes nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, HM_BENCH_PLAYER_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time of each player process is the iteration's time.
void RunProcessStarts(benchmark::State& state, bool warm)
{
    BenchFolder capture;
    std::unique_ptr<BenchFolder> cacheHome;
    if (warm)
    {
        cacheHome = std::make_unique<BenchFolder>();
        if (PlayerProcessCpuSeconds(cacheHome->Path(), capture.Path()) < 0.0)
        {
            state.SkipWithError("the player did not play the demo");
            return;
        }
    }
    for (auto _ : state)
    {
        if (!warm)
            cacheHome = std::make_unique<BenchFolder>();
        const double seconds = PlayerProcessCpuSeconds(cacheHome->Path(), capture.Path());
        if (seconds < 0.0)
        {
            state.SkipWithError("the player did not play the demo");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_PlayerProcessColdStart(benchmark::State& state)
{
    RunProcessStarts(state, false);
}
BENCHMARK(BM_PlayerProcessColdStart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlayerProcessWarmStart(benchmark::State& state)
{
    RunProcessStarts(state, true);
}
BENCHMARK(BM_PlayerProcessWarmStart)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
