// Frame pacing on an injected clock and sleeper: the pacer's schedule, and
// the main loop holding its frames to the display's refresh with vsync on.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Zip/ZipUtils.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/FakeClockRates.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/FramePacer.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/FakePerformanceClock.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::kTicksPerSecond;
using Testing::TestApplication;

constexpr double kTolerance = 1e-6;

TEST(FramePacerTest, PeriodIsBlanksOverTheRefreshRate)
{
    EXPECT_DOUBLE_EQ(FramePacer::Period(1, 60), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(FramePacer::Period(2, 60), 2.0 / 60.0);
    EXPECT_DOUBLE_EQ(FramePacer::Period(1, 144), 1.0 / 144.0);
    // A display that does not state its rate is taken as 60 Hz.
    EXPECT_DOUBLE_EQ(FramePacer::Period(1, 0), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(FramePacer::Period(0, 60), 0.0);
}

TEST(FramePacerTest, WaitsOutTheRestOfEachPeriodAndStartsAfreshWhenBehind)
{
    TestSupport::FakePerformanceClock clock(kTicksPerSecond);
    std::vector<double> sleeps;
    FramePacer pacer(clock);
    pacer.SetSleeper([&](double seconds) {
        sleeps.push_back(seconds);
        clock.Advance(std::llround(seconds * kTicksPerSecond));
    });
    const double period = 0.020;
    struct Step
    {
        int64_t workTicks; // the frame's own time before the pacer is asked
        double expectedSleep;
    };
    const Step steps[] = {
        {5000, 0.0},     // the first frame sets the schedule
        {5000, 0.015},   // the rest of the period
        {20000, 0.0},    // a frame of a whole period: nothing left
        {1000, 0.019},   // on schedule again
        {65000, 0.0},    // more than a period behind: the schedule restarts
        {4000, 0.016},   // a period from the restart, not from the old deadline
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.workTicks);
        clock.Advance(step.workTicks);
        EXPECT_NEAR(pacer.Pace(period), step.expectedSleep, kTolerance);
    }
    EXPECT_EQ(sleeps.size(), 3u);
    // No period: no waiting, and the next frame starts a new schedule.
    EXPECT_EQ(pacer.Pace(0.0), 0.0);
    clock.Advance(1000);
    EXPECT_EQ(pacer.Pace(period), 0.0);
    EXPECT_EQ(sleeps.size(), 3u);
}

// The loop as the player runs it, on a fake device without a vertical blank
// of its own: with vsync on each turn lasts the swap interval's share of the
// display's refresh; with vsync off, or in an automated test run, it never
// waits.
class LoopPacingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        const std::string script =
            "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
            "<Settings><ShowSetup value=\"0\"/><EndBehavior value=\"0\"/>"
            "<NetworkEnabled value=\"0\" port=\"0\"/></Settings>\n"
            "<Scene name=\"S\" progress=\"0\" id=\"1\">\n"
            "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n"
            "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
            "</Layer></Scene></Halvenmark>\n";
        m_archive = m_folder / "show.zip";
        std::unique_ptr<Core::ZipUtils::ZipFile> zip;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(m_archive, &zip, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(zip.get(), script.data(), script.size(), "Halvenmark.script"));
    }

    // Runs `turns` idle turns, each drawing for 4 ms of the fake clock, and
    // answers what the loop asked to sleep.
    std::vector<double> RunTurns(const std::string& options, int turns)
    {
        TestSupport::FakePerformanceClock clock(kTicksPerSecond);
        std::vector<double> sleeps;
        TestApplication app;
        app.SetClock(clock);
        app.SetFrameSleeper([&](double seconds) {
            sleeps.push_back(seconds);
            clock.Advance(std::llround(seconds * kTicksPerSecond));
        });
        EXPECT_TRUE(app.Init(CommandLine("player +document " + m_archive + " " + options)));
        EXPECT_TRUE(app.OpenProject());
        EXPECT_TRUE(app.CreateRenderDevice());
        EXPECT_EQ(app.LoadDocument(), 1);
        app.BeginRun();
        for (int i = 0; i < turns; ++i)
        {
            clock.Advance(4000);
            app.IdleTurn();
        }
        EXPECT_EQ(app.GetFakeDevice()->m_feedPresents, turns);
        return sleeps;
    }

    TestSupport::TempFolder m_folder;
    std::string m_archive;
};

TEST_F(LoopPacingTest, VsyncHoldsEachFrameToTheSwapIntervalsShareOfTheRefresh)
{
    const int32_t refresh = Platform::GetWindowRefreshRate(nullptr);
    // In a window the swap interval is the launch setting's (2 unless the
    // setup changes it).
    const std::vector<double> sleeps = RunTurns("+windowed 1 +vsync 1", 5);
    ASSERT_EQ(sleeps.size(), 4u);
    for (double sleep : sleeps)
        EXPECT_NEAR(sleep, FramePacer::Period(2, refresh) - 0.004, kTolerance);
}

TEST_F(LoopPacingTest, NoWaitingWithVsyncOffOrInAnAutomatedTestRun)
{
    EXPECT_TRUE(RunTurns("+windowed 1 +vsync 0", 5).empty());
    const std::string frames = m_folder / "frames";
    EXPECT_TRUE(RunTurns("+windowed 1 +automatedtesting 1000 " + frames, 5).empty());
}

} // namespace
} // namespace Halvenmark::FXApplication
