#include "Core/System/Thread.h"

#include <benchmark/benchmark.h>

#include "Core/System/SmoothedTimer.h"
#include "Core/System/SyncEvent.h"

namespace {

using namespace Halvenmark;

// One frame of the player's clock on the real performance counter.
void BM_SmoothedTimerUpdate(benchmark::State& state)
{
    Core::SmoothedTimer timer;
    timer.Start(true);
    for (auto _ : state)
    {
        timer.Update();
        benchmark::DoNotOptimize(timer.GetDelta());
    }
}
BENCHMARK(BM_SmoothedTimerUpdate);

// A worker that answers every ping with a pong until asked to stop.
class PongThread : public Core::Thread
{
public:
    Core::SyncEvent m_ping{false};
    Core::SyncEvent m_pong{false};

protected:
    void Run() override
    {
        for (;;)
        {
            m_ping.Wait(true);
            if (IsStopRequested())
                return;
            m_pong.Set();
        }
    }
};

// Round trip owner -> worker -> owner through two auto-reset events.
void BM_EventRoundTrip(benchmark::State& state)
{
    PongThread worker;
    if (!worker.Start())
    {
        state.SkipWithError("unable to start the worker");
        return;
    }
    for (auto _ : state)
    {
        worker.m_ping.Set();
        worker.m_pong.Wait(true);
    }
    worker.RequestStop();
    worker.m_ping.Set();
    worker.WaitForExit();
}
BENCHMARK(BM_EventRoundTrip)->UseRealTime();

// The lock an owner takes around data it shares with its worker, uncontended.
void BM_ThreadLockUnlock(benchmark::State& state)
{
    PongThread worker;
    if (!worker.Start())
    {
        state.SkipWithError("unable to start the worker");
        return;
    }
    for (auto _ : state)
    {
        worker.Lock();
        worker.Unlock();
    }
    worker.RequestStop();
    worker.m_ping.Set();
    worker.WaitForExit();
}
BENCHMARK(BM_ThreadLockUnlock);

} // namespace
