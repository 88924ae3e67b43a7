#pragma once

// The player's frame path on a project paused at one time: the turn of the
// main loop (time, scene evaluation, the layers' frames, the composite and
// the present), each measured frame waiting for the device.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "DirectGl.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXClient/Client.h"

namespace Halvenmark::Bench {

// Starts a player with `options` (after the program name), takes
// `warmUpTurns` turns (the loading screen and the first frames), pauses
// the document at `seconds` and measures one turn an iteration.
inline void MeasurePausedPlayerFrames(benchmark::State& state, const std::string& options, int warmUpTurns,
                                      double seconds)
{
    FXClient::Client client;
    const FXApplication::CommandLine commandLine("player " + options);
    if (!client.Init(commandLine) || !client.OpenProject() || !client.CreateRenderDevice() ||
        client.LoadDocument() == 0)
    {
        state.SkipWithError("the player did not start on the project");
        return;
    }
    client.BeginRun();
    int32_t exitCode = 0;
    for (int i = 0; i < warmUpTurns; ++i)
        client.RunTurn(exitCode);
    FXApplication::DocumentPlayer* player = client.FindPlayer(1);
    if (!player)
    {
        state.SkipWithError("the project has no player");
        client.Shutdown();
        return;
    }
    player->SetPlaying(false);
    player->SetTime(seconds, 0.0);
    for (int i = 0; i < 3; ++i)
        client.RunTurn(exitCode);
    glFinish();
    for (auto _ : state)
    {
        if (!client.RunTurn(exitCode))
        {
            state.SkipWithError("the player stopped");
            break;
        }
        glFinish();
    }
    client.Shutdown();
}

} // namespace Halvenmark::Bench
