/*
 * Turns a frame period into clock ticks and sleeps off whatever part of it is left when a frame
 * ends. Pace moves one stored deadline forward by a period per call, so a sleep that overran
 * shortens the next wait instead of adding up.
 */
#include "FXApplication/FramePacer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace Halvenmark::FXApplication {

namespace {

void SleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

FramePacer::FramePacer(const Core::PerformanceClock& clock) : m_clock(&clock), m_sleeper(&SleepFor) {}

void FramePacer::SetSleeper(Sleeper sleeper)
{
    m_sleeper = sleeper ? std::move(sleeper) : Sleeper(&SleepFor);
}

double FramePacer::Period(int32_t blanks, int32_t refreshRate)
{
    if (blanks <= 0)
        return 0.0;
    return double(blanks) / double(refreshRate > 0 ? refreshRate : kDefaultRefreshRate);
}

double FramePacer::Pace(double period)
{
    const int64_t frequency = m_clock->GetFrequency();
    const int64_t now = m_clock->GetCounter();
    if (!(period > 0.0) || frequency <= 0)
    {
        m_scheduled = false;
        return 0.0;
    }
    const int64_t ticks = std::max<int64_t>(1, std::llround(period * double(frequency)));
    if (!m_scheduled)
    {
        m_scheduled = true;
        m_deadline = now;
        return 0.0;
    }
    m_deadline += ticks;
    if (now >= m_deadline)
    {
        // At 1000 ticks a second and a period of 16 ticks, a frame 5 ticks late keeps the
        // schedule, while one 17 ticks late moves the deadline to now.
        if (now - m_deadline > ticks)
            m_deadline = now;
        return 0.0;
    }
    const double wait = double(m_deadline - now) / double(frequency);
    m_sleeper(wait);
    return wait;
}

} // namespace Halvenmark::FXApplication
