#pragma once

#include <cstdint>

#include "Core/System/Timer.h"

namespace Halvenmark::Core {

// The frame clock of the document player. Its time follows the measured time,
// but each step stays within half and twice the recent average frame time, so
// a single slow or fast frame does not jerk the animation; a lag or lead of
// more than half a second, or a frame longer than a second, is taken at once.
class SmoothedTimer
{
public:
    // Frames over which the average frame time is taken.
    static constexpr int kRecentFrames = 30;

    explicit SmoothedTimer(const PerformanceClock& clock = PerformanceClock::GetDefault());

    // Starts the clock; with reset, a new time line begins at 0. The recent
    // frame times carry on either way.
    void Start(bool reset);
    void Stop() { m_timer.Stop(); }
    void Toggle() { m_timer.Toggle(); }
    bool IsRunning() const { return m_timer.IsRunning(); }
    double GetFramesPerSecond() const { return m_timer.GetFramesPerSecond(); }

    // Once a frame: measures the frame and advances the smoothed time.
    void Update();
    // Measures the frame without smoothing; the time is taken up by the next
    // Update.
    void UpdateRaw();

    double GetTime() const { return m_smoothedTime; }
    double GetDelta() const { return m_smoothedDelta; }
    // Measured time not yet taken into the smoothed time.
    double GetPendingTime() const { return m_rawTime - m_rawTimeAtLastSmoothing; }

    // A value the owner keeps with its clock (the player stores its sound
    // device's latency, in seconds); the timer does not read it.
    void SetLatency(double seconds) { m_latency = seconds; }
    double GetLatency() const { return m_latency; }

private:
    void StoreRecentFrame(double frameTime);
    double AverageFrameTime(double frameTime) const;

    Timer m_timer;
    double m_latency;
    double m_smoothedTime;
    double m_smoothedDelta;
    double m_rawTime;
    double m_rawTimeAtLastSmoothing;
    // Unsigned so that the ring position stays in range for the life of the
    // process.
    uint32_t m_updateCount;
    double m_recentFrames[kRecentFrames];
};

} // namespace Halvenmark::Core
