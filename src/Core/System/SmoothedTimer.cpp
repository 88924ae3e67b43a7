#include "Core/System/SmoothedTimer.h"

#include <algorithm>

namespace Halvenmark::Core {

namespace {

// A raw step longer than this is a pause or a seek: the time jumps.
constexpr double kJumpStep = 1.0;
// A gap between smoothed and measured time wider than this is closed at once.
constexpr double kMaxLag = 0.5;

} // namespace

SmoothedTimer::SmoothedTimer(const PerformanceClock& clock)
    : m_timer(false, clock),
      m_latency(0.0),
      m_smoothedTime(0.0),
      m_smoothedDelta(0.0),
      m_rawTime(0.0),
      m_rawTimeAtLastSmoothing(0.0),
      m_updateCount(0),
      m_recentFrames{}
{
}

void SmoothedTimer::Start(bool reset)
{
    m_timer.Start();
    if (reset)
    {
        m_smoothedTime = 0.0;
        m_smoothedDelta = 0.0;
        m_rawTime = 0.0;
        m_rawTimeAtLastSmoothing = 0.0;
    }
}

void SmoothedTimer::UpdateRaw()
{
    m_timer.Update();
    m_rawTime += m_timer.GetFrameTime();
}

void SmoothedTimer::Update()
{
    const double old = m_smoothedTime;
    UpdateRaw();
    const double rawStep = m_rawTime - m_rawTimeAtLastSmoothing;
    m_rawTimeAtLastSmoothing = m_rawTime;

    if (!m_timer.IsRunning())
    {
        m_smoothedTime = m_rawTime;
        m_smoothedDelta = 0.0;
        return;
    }
    if (rawStep > kJumpStep)
    {
        m_smoothedTime = m_rawTime;
        m_smoothedDelta = m_rawTime - old;
        return;
    }

    const double frameTime = std::clamp(rawStep, 0.0, kJumpStep);
    StoreRecentFrame(frameTime);
    const double average = AverageFrameTime(frameTime);
    ++m_updateCount;

    const double lag = m_rawTime - m_smoothedTime;
    double step = lag;
    if (lag <= kMaxLag && lag >= -kMaxLag)
        step = std::clamp(lag, average * 0.5, average * 2.0);

    m_smoothedTime += step;
    m_smoothedDelta = m_smoothedTime - old;
}

void SmoothedTimer::StoreRecentFrame(double frameTime)
{
    m_recentFrames[m_updateCount % kRecentFrames] = frameTime;
}

double SmoothedTimer::AverageFrameTime(double frameTime) const
{
    // Until the ring has been filled once, the frame itself is the average.
    if (m_updateCount < uint32_t(kRecentFrames))
        return frameTime;
    double sum = 0.0;
    for (double recent : m_recentFrames)
        sum += recent;
    return sum / kRecentFrames;
}

} // namespace Halvenmark::Core
