#pragma once

#include <cstdint>

#include "Core/System/PerformanceClock.h"

namespace Halvenmark::Core {

// Measures elapsed and per-frame time in seconds on a performance clock and
// keeps a frames-per-second figure, recomputed every 61 updates.
class Timer
{
public:
    // Frames over which the frames-per-second figure is averaged; the figure
    // is computed once the count exceeds this.
    static constexpr int kFramesPerFigure = 60;

    explicit Timer(bool start, const PerformanceClock& clock = PerformanceClock::GetDefault());

    void Start();
    void Stop();
    void Toggle();
    bool IsRunning() const { return m_running; }

    // Back to the state of a timer constructed without starting.
    void Reset();

    // Once a frame; does nothing while stopped.
    void Update();

    // Seconds from the start to the last Update or Start.
    double GetElapsedTime() const;
    // Seconds between the last two ticks; never negative.
    double GetFrameTime() const;
    double GetFramesPerSecond() const { return m_framesPerSecond; }

private:
    double TicksToSeconds(int64_t ticks) const;

    double m_framesPerSecond;
    double m_frameCount;
    double m_accumulatedTime;
    bool m_running;
    int64_t m_frequency;
    int64_t m_previousTick;
    int64_t m_currentTick;
    int64_t m_startTick;
    const PerformanceClock* m_clock;
};

} // namespace Halvenmark::Core
