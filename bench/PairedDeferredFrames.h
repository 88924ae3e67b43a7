#pragma once

// The three runs the deferred frame benchmarks make of an engine frame and
// a plain GL program making the same passes: the engine's frames alone with
// what they leave behind from the third on, both halves in turns for their
// ratio, and both halves waiting after each part for where the time goes.
//
// A plain half is a type with `const char* Open()` (null when ready),
// `void Frame()` and a `double* partSeconds` member; an engine scene has
// `void Frame(Platform::Gpu::DeviceContext*)` and the same member.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Bench {

// The ends of a frame's parts: each part's heap blocks (with `blocks`) and,
// with `seconds`, its seconds after waiting for the device (the engine's
// context is flushed first when given).
class FramePartClock
{
public:
    FramePartClock(int64_t* blocks, double* seconds, Platform::Gpu::DeviceContext* context)
        : m_blocks(blocks), m_seconds(seconds), m_context(context), m_mark(HeapAllocationCount()),
          m_started(std::chrono::steady_clock::now())
    {
    }

    void End(int part)
    {
        if (m_blocks)
            m_blocks[part] = HeapAllocationCount() - m_mark;
        if (m_seconds)
        {
            if (m_context)
                m_context->Flush();
            glFinish();
            const auto ended = std::chrono::steady_clock::now();
            m_seconds[part] = std::chrono::duration<double>(ended - m_started).count();
            m_started = ended;
        }
        m_mark = HeapAllocationCount();
    }

private:
    int64_t* m_blocks;
    double* m_seconds;
    Platform::Gpu::DeviceContext* m_context;
    int64_t m_mark;
    std::chrono::steady_clock::time_point m_started;
};

template <typename Frame>
double TimedFrame(Frame&& frame)
{
    const auto start = std::chrono::steady_clock::now();
    frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine's frames alone, after two warm-up frames, with the counters of
// what they leave behind from the third frame on: the cache's entries, the
// frames in which their number changed, and the heap blocks allocated.
template <typename Scene>
void RunSteadyFrames(benchmark::State& state, RenderDeviceSetup& setup, Scene& scene)
{
    scene.Frame(setup.context.Get());
    scene.Frame(setup.context.Get());
    int64_t frame = 2;
    int32_t entriesAtThird = -1;
    int64_t growth = 0;
    int64_t blocksAtThird = 0;
    for (auto _ : state)
    {
        scene.Frame(setup.context.Get());
        ++frame;
        const int32_t entries = CurrentCacheEntries();
        if (frame == 3)
        {
            entriesAtThird = entries;
            blocksAtThird = HeapAllocationCount();
        }
        else if (frame > 3 && entries != entriesAtThird)
            ++growth;
    }
    // Read before the counters are set: setting them allocates.
    const int64_t blocksAfterThird = frame > 3 ? HeapAllocationCount() - blocksAtThird : 0;
    const int32_t entries = CurrentCacheEntries();
    state.counters["frames"] = double(frame);
    state.counters["cache_entries"] = double(entries);
    state.counters["frames_cache_grew_after_3"] = double(growth);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
}

// Two warm-up frames of each half, then `body(direct, plain)` with the
// plain half open in its own context (made and deleted there; when it does
// not open, the benchmark is skipped and its loop is not entered), then the
// engine's context current again with its state cleared.
template <typename Plain, typename Scene, typename Body>
void WithBothHalves(benchmark::State& state, RenderDeviceSetup& setup, Scene& scene, Body&& body)
{
    scene.Frame(setup.context.Get());
    scene.Frame(setup.context.Get());
    DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        Plain plain;
        if (const char* error = plain.Open())
            state.SkipWithError(error);
        else
        {
            plain.Frame();
            plain.Frame();
        }
        body(direct, plain);
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    setup.context->ClearState();
}

// Both halves in turns in one process, so that the machine's load moves
// both alike, each in its own context; `plainDone(plain)` (in the plain
// context) and `engineDone()` (in the engine's) add their counters once the
// turns are over, then the ratios are reported.
template <typename Plain, typename Scene, typename PlainDone, typename EngineDone>
void RunPairedFrames(benchmark::State& state, RenderDeviceSetup& setup, Scene& scene, PlainDone&& plainDone,
                     EngineDone&& engineDone)
{
    std::vector<double> engine, plainTimes;
    WithBothHalves<Plain>(state, setup, scene, [&](DirectContext& direct, Plain& plain) {
        for (auto _ : state)
            PairedTurn(
                state, engine, plainTimes,
                [&] {
                    direct.MakeEngineCurrent();
                    return TimedFrame([&] { scene.Frame(setup.context.Get()); });
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return TimedFrame([&] { plain.Frame(); });
                });
        if (engine.empty())
            return;
        direct.MakeOwnCurrent();
        plainDone(plain);
        direct.MakeEngineCurrent();
        engineDone();
    });
    if (!engine.empty())
        ReportPairedRatios(state, engine, plainTimes);
}

// Where each half's time goes: both frames wait for the device after each
// of their `kParts` parts, and the medians of the parts' milliseconds are
// reported under the parts' names.
template <typename Plain, int kParts, typename Scene>
void RunFrameParts(benchmark::State& state, RenderDeviceSetup& setup, Scene& scene,
                   const char* const (&names)[kParts])
{
    std::vector<double> engineParts[kParts], plainParts[kParts];
    WithBothHalves<Plain>(state, setup, scene, [&](DirectContext& direct, Plain& plain) {
        double engineSeconds[kParts] = {}, plainSeconds[kParts] = {};
        scene.partSeconds = engineSeconds;
        plain.partSeconds = plainSeconds;
        for (auto _ : state)
        {
            direct.MakeEngineCurrent();
            scene.Frame(setup.context.Get());
            direct.MakeOwnCurrent();
            plain.Frame();
            for (int i = 0; i < kParts; ++i)
            {
                engineParts[i].push_back(engineSeconds[i]);
                plainParts[i].push_back(plainSeconds[i]);
            }
        }
        scene.partSeconds = nullptr;
        plain.partSeconds = nullptr;
    });
    if (engineParts[0].empty())
        return;
    for (int i = 0; i < kParts; ++i)
    {
        state.counters[std::string("engine_ms_") + names[i]] = MedianOfFrames(engineParts[i]) * 1000.0;
        state.counters[std::string("plain_ms_") + names[i]] = MedianOfFrames(plainParts[i]) * 1000.0;
    }
}

// The benchmark's device and a scene made on it, handed to `run(setup,
// scene)`; skipped without a device or when the scene cannot be made.
template <typename Scene, typename Run>
void WithEngineScene(benchmark::State& state, Run&& run)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    Scene scene;
    if (const char* error = scene.Create(*setup.renderDevice))
        return state.SkipWithError(error);
    run(setup, scene);
}

} // namespace Halvenmark::Bench
