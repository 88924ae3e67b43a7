/*
 * Turns readings of a performance clock into seconds. Start sets three tick marks to one reading,
 * and each Update while running moves the current mark to the previous one and takes a new
 * reading. Elapsed and frame time are differences of these marks, so they stand still between
 * updates and after Stop. Frame times also add up toward the frames-per-second figure.
 */
#include "Core/System/Timer.h"

#include <algorithm>

namespace Halvenmark::Core {

Timer::Timer(bool start, const PerformanceClock& clock)
    : m_framesPerSecond(0.0),
      m_frameCount(0.0),
      m_accumulatedTime(0.0),
      m_running(false),
      m_frequency(clock.GetFrequency()),
      m_previousTick(0),
      m_currentTick(0),
      m_startTick(0),
      m_clock(&clock)
{
    if (start)
        Start();
}

// On a running timer this restarts elapsed time at 0, while the frame count and accumulated time
// carry on.
void Timer::Start()
{
    m_running = true;
    m_startTick = m_previousTick = m_currentTick = m_clock->GetCounter();
    m_frequency = m_clock->GetFrequency();
}

void Timer::Stop()
{
    m_running = false;
}

void Timer::Toggle()
{
    if (m_running)
        Stop();
    else
        Start();
}

void Timer::Reset()
{
    m_framesPerSecond = 0.0;
    m_frameCount = 0.0;
    m_accumulatedTime = 0.0;
    m_running = false;
    m_frequency = m_clock->GetFrequency();
    m_previousTick = m_currentTick = m_startTick = 0;
}

void Timer::Update()
{
    if (!m_running)
        return;
    m_previousTick = m_currentTick;
    m_currentTick = m_clock->GetCounter();
    m_frequency = m_clock->GetFrequency();

    m_frameCount += 1.0;
    m_accumulatedTime += GetFrameTime();
    // The count passes 60 at the 61st update: 61 frames that took 0.5 s together give 122.
    if (m_frameCount > kFramesPerFigure)
    {
        // Frames that took no measurable time give no figure; the last one
        // stands rather than an infinite rate.
        if (m_accumulatedTime > 0.0)
            m_framesPerSecond = m_frameCount / m_accumulatedTime;
        m_frameCount = 0.0;
        m_accumulatedTime = 0.0;
    }
}

double Timer::GetElapsedTime() const
{
    return TicksToSeconds(m_currentTick - m_startTick);
}

double Timer::GetFrameTime() const
{
    return std::max(0.0, TicksToSeconds(m_currentTick - m_previousTick));
}

double Timer::TicksToSeconds(int64_t ticks) const
{
    // A clock without a frequency measures nothing.
    if (m_frequency <= 0)
        return 0.0;
    return double(ticks) / double(m_frequency);
}

} // namespace Halvenmark::Core
