#include "Core/System/Timer.h"

#include <iterator>

#include <gtest/gtest.h>

#include "Core/System/SmoothedTimer.h"
#include "TestSupport/FakePerformanceClock.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::FakePerformanceClock;

// 14,400 ticks a second: the frame times below are whole numbers of ticks.
constexpr int64_t kFrequency = 14400;
constexpr int64_t k60Hz = kFrequency / 60;   // 1/60 s
constexpr int64_t k240Hz = kFrequency / 240; // 1/240 s
constexpr double kFrame = 1.0 / 60.0;
constexpr double kEpsilon = 1e-12;

TEST(TimerTest, MeasuresFrameAndElapsedTimeFromTheStart)
{
    FakePerformanceClock clock(kFrequency);
    Timer timer(false, clock);
    EXPECT_FALSE(timer.IsRunning());
    clock.Advance(5000);
    timer.Update(); // stopped: ignored
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);

    timer.Start();
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);
    EXPECT_EQ(timer.GetFrameTime(), 0.0);

    clock.Advance(k60Hz);
    timer.Update();
    clock.Advance(k240Hz);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 1.0 / 240.0);
    EXPECT_DOUBLE_EQ(timer.GetElapsedTime(), 1.0 / 60.0 + 1.0 / 240.0);

    // Stopping freezes the values; starting again measures from the new now.
    timer.Toggle();
    EXPECT_FALSE(timer.IsRunning());
    clock.Advance(kFrequency);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 1.0 / 240.0);
    timer.Toggle();
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);
    clock.Advance(k60Hz);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetElapsedTime(), kFrame);
}

TEST(TimerTest, StartedAtConstructionWhenAsked)
{
    FakePerformanceClock clock(kFrequency);
    Timer timer(true, clock);
    EXPECT_TRUE(timer.IsRunning());
    clock.Advance(2 * kFrequency);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetElapsedTime(), 2.0);
}

TEST(TimerTest, ReportsNoFramesPerSecondUntilThe61stUpdate)
{
    FakePerformanceClock clock(kFrequency);
    Timer timer(true, clock);
    for (int update = 1; update <= 60; ++update)
    {
        clock.Advance(k60Hz);
        timer.Update();
        ASSERT_EQ(timer.GetFramesPerSecond(), 0.0) << "update " << update;
    }
    clock.Advance(k60Hz);
    timer.Update();
    EXPECT_NEAR(timer.GetFramesPerSecond(), 60.0, 1e-9);

    // The next figure covers only the frames after the last one.
    for (int update = 0; update < 61; ++update)
    {
        clock.Advance(k240Hz);
        timer.Update();
    }
    EXPECT_NEAR(timer.GetFramesPerSecond(), 240.0, 1e-9);
}

TEST(TimerTest, RestartKeepsTheFrameCount)
{
    FakePerformanceClock clock(kFrequency);
    Timer timer(true, clock);
    for (int update = 0; update < 30; ++update)
    {
        clock.Advance(k60Hz);
        timer.Update();
    }
    timer.Stop();
    clock.Advance(10 * kFrequency); // the pause is not measured
    timer.Start();
    for (int update = 0; update < 31; ++update)
    {
        clock.Advance(k60Hz);
        timer.Update();
    }
    // 61 updates over both runs; the pause is no part of any frame.
    EXPECT_NEAR(timer.GetFramesPerSecond(), 60.0, 1e-9);
}

TEST(TimerTest, ClockWithoutFrequencyMeasuresNothing)
{
    FakePerformanceClock clock(0);
    Timer timer(true, clock);
    for (int update = 0; update < 61; ++update)
    {
        clock.Advance(k60Hz);
        timer.Update();
    }
    EXPECT_EQ(timer.GetFrameTime(), 0.0);
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);
    EXPECT_EQ(timer.GetFramesPerSecond(), 0.0);
}

TEST(TimerTest, ResetReturnsToTheConstructedState)
{
    FakePerformanceClock clock(kFrequency);
    Timer timer(true, clock);
    for (int update = 0; update < 61; ++update)
    {
        clock.Advance(k60Hz);
        timer.Update();
    }
    timer.Reset();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.GetFramesPerSecond(), 0.0);
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);
    EXPECT_EQ(timer.GetFrameTime(), 0.0);
}

TEST(TimerTest, DefaultClockRunsForwards)
{
    const PerformanceClock& clock = PerformanceClock::GetDefault();
    EXPECT_GT(clock.GetFrequency(), 0);
    const int64_t first = clock.GetCounter();
    EXPECT_GE(clock.GetCounter(), first);
}

// A smoothed timer on a fake clock, started with a new time line.
class SmoothedTimerTest : public ::testing::Test
{
protected:
    SmoothedTimerTest() : m_clock(kFrequency), m_timer(m_clock) { m_timer.Start(true); }

    void Frame(int64_t ticks)
    {
        m_clock.Advance(ticks);
        m_timer.Update();
    }

    void SteadyFrames(int count)
    {
        for (int frame = 0; frame < count; ++frame)
            Frame(k60Hz);
    }

    FakePerformanceClock m_clock;
    SmoothedTimer m_timer;
};

TEST_F(SmoothedTimerTest, SteadyFramesAdvanceByTheFrameTime)
{
    for (int frame = 1; frame <= 90; ++frame)
    {
        Frame(k60Hz);
        ASSERT_NEAR(m_timer.GetDelta(), kFrame, kEpsilon) << "frame " << frame;
        ASSERT_NEAR(m_timer.GetTime(), frame * kFrame, kEpsilon) << "frame " << frame;
        ASSERT_NEAR(m_timer.GetPendingTime(), 0.0, kEpsilon);
    }
}

TEST_F(SmoothedTimerTest, FrameLongerThanASecondJumpsToTheMeasuredTime)
{
    SteadyFrames(10);
    const double before = m_timer.GetTime();
    Frame(3 * kFrequency / 2);
    EXPECT_NEAR(m_timer.GetTime(), 10 * kFrame + 1.5, kEpsilon);
    EXPECT_NEAR(m_timer.GetDelta(), m_timer.GetTime() - before, kEpsilon);
    EXPECT_NEAR(m_timer.GetDelta(), 1.5, kEpsilon);

    // The very first frame may jump as well.
    SmoothedTimer fresh(m_clock);
    fresh.Start(true);
    m_clock.Advance(3 * kFrequency / 2);
    fresh.Update();
    EXPECT_NEAR(fresh.GetTime(), 1.5, kEpsilon);
    EXPECT_NEAR(fresh.GetDelta(), 1.5, kEpsilon);
}

TEST_F(SmoothedTimerTest, ShortFrameAdvancesByHalfTheAverageThenRejoins)
{
    SteadyFrames(30);
    Frame(k240Hz);
    // The ring already holds the short frame: 29 frames of 1/60 s and one of
    // 1/240 s.
    const double average = (29.0 / 60.0 + 1.0 / 240.0) / 30.0;
    const double raw = 30 * kFrame + 1.0 / 240.0;
    EXPECT_NEAR(m_timer.GetDelta(), average / 2.0, kEpsilon);
    EXPECT_NEAR(m_timer.GetTime(), 30 * kFrame + average / 2.0, kEpsilon);
    EXPECT_GT(m_timer.GetTime(), raw); // slightly ahead

    Frame(k60Hz);
    EXPECT_NEAR(m_timer.GetTime(), raw + kFrame, kEpsilon);
}

TEST_F(SmoothedTimerTest, LongFrameIsWorkedOffAtTwiceTheAverage)
{
    SteadyFrames(30);
    const double start = m_timer.GetTime();
    // With the 0.1 s frame in the ring the average is 7/360 s; the lag of
    // 0.1 s plus the following frames is taken at most 7/180 s at a time.
    const double twiceAverage = 7.0 / 180.0;
    Frame(kFrequency / 10);
    EXPECT_NEAR(m_timer.GetDelta(), twiceAverage, kEpsilon);

    const double expectedDeltas[] = {twiceAverage, twiceAverage, 6.0 / 180.0, kFrame, kFrame};
    for (size_t frame = 0; frame < std::size(expectedDeltas); ++frame)
    {
        SCOPED_TRACE(frame);
        Frame(k60Hz);
        EXPECT_NEAR(m_timer.GetDelta(), expectedDeltas[frame], kEpsilon);
    }
    const double raw = start + 0.1 + 5 * kFrame;
    EXPECT_NEAR(m_timer.GetTime(), raw, kEpsilon);
}

TEST_F(SmoothedTimerTest, LagBeyondHalfASecondIsTakenAtOnce)
{
    SteadyFrames(30);
    // Measured but not smoothed: the next Update sees a raw step of 0.9 s.
    for (int frame = 0; frame < 54; ++frame)
    {
        m_clock.Advance(k60Hz);
        m_timer.UpdateRaw();
    }
    EXPECT_NEAR(m_timer.GetPendingTime(), 54 * kFrame, kEpsilon);
    EXPECT_NEAR(m_timer.GetTime(), 30 * kFrame, kEpsilon);
    Frame(k60Hz);
    EXPECT_NEAR(m_timer.GetTime(), 85 * kFrame, kEpsilon);
    EXPECT_NEAR(m_timer.GetDelta(), 55 * kFrame, kEpsilon);
    EXPECT_NEAR(m_timer.GetPendingTime(), 0.0, kEpsilon);
}

TEST_F(SmoothedTimerTest, StoppedTimerReportsTheRawTimeWithoutDelta)
{
    SteadyFrames(30);
    Frame(k240Hz); // runs slightly ahead of the raw time
    ASSERT_GT(m_timer.GetTime(), 30 * kFrame + 1.0 / 240.0);
    m_timer.Stop();
    EXPECT_FALSE(m_timer.IsRunning());
    m_clock.Advance(kFrequency);
    m_timer.Update();
    // A stopped inner timer measures no new frame; the raw time advances by
    // the last measured frame.
    EXPECT_NEAR(m_timer.GetTime(), 30 * kFrame + 2.0 / 240.0, kEpsilon);
    EXPECT_EQ(m_timer.GetDelta(), 0.0);
    EXPECT_EQ(m_timer.GetPendingTime(), 0.0);
}

TEST_F(SmoothedTimerTest, StartWithResetBeginsANewTimeLine)
{
    SteadyFrames(40);
    m_timer.Start(true);
    EXPECT_EQ(m_timer.GetTime(), 0.0);
    EXPECT_EQ(m_timer.GetDelta(), 0.0);
    EXPECT_EQ(m_timer.GetPendingTime(), 0.0);
    Frame(k60Hz);
    EXPECT_NEAR(m_timer.GetTime(), kFrame, kEpsilon);

    // Without reset the time line carries on.
    m_timer.Stop();
    m_timer.Start(false);
    Frame(k60Hz);
    EXPECT_NEAR(m_timer.GetTime(), 2 * kFrame, kEpsilon);
}

TEST_F(SmoothedTimerTest, KeepsTheOwnersLatency)
{
    EXPECT_EQ(m_timer.GetLatency(), 0.0);
    m_timer.SetLatency(0.04);
    SteadyFrames(2);
    EXPECT_EQ(m_timer.GetLatency(), 0.04);
}

} // namespace
} // namespace Halvenmark::Core
