/*
 * Checks the arithmetic behind the statistics text with fixed inputs: two timestamps become a
 * capped rate, thirty readings become an average, a viewport becomes a layout and raw figures
 * become lines. Rates are per second and frame times are in seconds until the text turns them into
 * milliseconds. No graphics device is created.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3D11/FrameStatistics.h"

namespace Halvenmark::D3D11 {
namespace {

TEST(FrameStatisticsTest, RateFromTimestampsIsCappedAndRejectsBadFrames)
{
    // The rate is frequency / (newer - older). 100000 ticks at 1000000000 per second would give
    // 10000 and is cut to 5000, while a gap of only 10000 ticks gives 0 instead of the cap.
    const struct { const char* what; uint64_t older, newer, frequency; double rate; } cases[] = {
        {"60 Hz in nanoseconds", 1000, 1000 + 16666667, 1000000000, 1.0 / 0.016666667},
        {"0.1 ms caps at 5000", 0, 100000, 1000000000, 5000.0},
        {"10 us is no reading", 0, 10000, 1000000000, 0.0},
        {"backwards", 500, 100, 1000, 0.0},
        {"no frequency", 0, 100, 0, 0.0},
        {"one second", 7, 1007, 1000, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GpuFrameRateHistory::RateFromTimestamps(c.older, c.newer, c.frequency), c.rate, 1e-6) << c.what;
}

TEST(FrameStatisticsTest, AverageRisesOverThirtyReadings)
{
    GpuFrameRateHistory history;
    EXPECT_EQ(history.GetAverageRate(), 0.0);
    // With no readings the time is a huge finite number of seconds, not a division by zero; the
    // text below shows it as 100000000.0 milliseconds.
    EXPECT_EQ(history.GetAverageFrameTime(), 99999.99999999999);
    history.Add(60.0);
    // The sum is divided by thirty from the first reading on: 60 / 30 = 2, and the frame time is 1
    // / 2.
    EXPECT_DOUBLE_EQ(history.GetAverageRate(), 2.0);
    EXPECT_DOUBLE_EQ(history.GetAverageFrameTime(), 0.5);
    EXPECT_EQ(history.GetLatestRate(), 60.0);
    for (int i = 1; i < 30; ++i)
        history.Add(60.0);
    // The thirtieth reading wraps the write index back to 0.
    EXPECT_EQ(history.GetIndex(), 0u);
    EXPECT_DOUBLE_EQ(history.GetAverageRate(), 60.0);
    // The 31st reading replaces the first.
    history.Add(90.0);
    // (29 * 60 + 90) / 30 = 61.
    EXPECT_DOUBLE_EQ(history.GetAverageRate(), 61.0);
    EXPECT_EQ(history.GetIndex(), 1u);
}

TEST(FrameStatisticsTest, LayoutAt1920By1080)
{
    const StatisticsLayout layout = StatisticsLayout::ForViewport(1920, 1080);
    EXPECT_NEAR(layout.fit, 0.73125f, 1e-6f);
    // Both values match a constant divided by fit: 0.03 / 0.73125 and 1.2 / 0.73125.
    EXPECT_NEAR(layout.lineStep, 0.041026f, 1e-5f);
    EXPECT_NEAR(layout.textScale, 1.641026f, 1e-5f);
    // Portrait screens use the other ratio; no viewport, no layout.
    EXPECT_NEAR(StatisticsLayout::ForViewport(1080, 1920).fit, 0.73125f, 1e-6f);
    EXPECT_EQ(StatisticsLayout::ForViewport(0, 1080).lineStep, 0.0f);
}

TEST(FrameStatisticsTest, LinesInOrderWithOptionalCaptureAndExtraLines)
{
    StatisticsFigures figures;
    // 3.5 mb and, below, 3071 kilobytes: both are cut down to whole megabytes, not rounded.
    figures.workingSetBytes = 3 * 1048576 + 524288;
    figures.videoMemoryKilobytes = 2048 + 1023;
    figures.width = 1920;
    figures.height = 1080;
    EXPECT_EQ(FormatStatisticsLines(figures, nullptr, 0),
              (std::vector<std::string>{"GPU Frames per second: 0.0   ( 100000000.0 milliseconds )",
                                        "Main Memory used: 3 mb", "VRAM used: 2 mb", "Viewport resolution: 1920 x 1080",
                                        "Artnet disabled"}));

    figures.averageFrameRate = 59.94;
    figures.artnetActive = true;
    figures.artnetSecondsSinceReceive = 1.25;
    figures.hasDirectShowCounts = true;
    // In the order captured, app, sent. Dropped is captured - sent (10 - 7 = 3) and old frames are
    // app - sent (8 - 7 = 1).
    figures.directShow = {10, 8, 7};
    figures.hasMediaFoundationCounts = true;
    // The differences are signed: 3 - 4 prints as -1 and must not wrap round.
    figures.mediaFoundation = {5, 3, 4};
    // A null entry is skipped without leaving an empty line.
    const char* extra[] = {"first extra", nullptr, "second extra"};
    const std::vector<std::string> lines = FormatStatisticsLines(figures, extra, 3);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GPU Frames per second: 59.9   ( 16.7 milliseconds )",
                         "Main Memory used: 3 mb",
                         "VRAM used: 2 mb",
                         "Viewport resolution: 1920 x 1080",
                         "Artnet active, last received 1.25 seconds ago",
                         "DirectShow: Captured: 10 frames; App: 8 frames; Sent to GPU: 7 frames",
                         "DirectShow: Captured but dropped: 3 frames; App got old frame: 1 frames",
                         "MediaFoundation: Captured: 5 frames; App: 3 frames; Sent to GPU: 4 frames",
                         "MediaFoundation: Captured but dropped: 1 frames; App got old frame: -1 frames",
                         "first extra",
                         "second extra",
                     }));
}

TEST(FrameStatisticsTest, WorkingSetIsTheResidentPages)
{
    // The second field counts resident pages, so the result is 25 pages of 4096 bytes; text
    // without a readable second field gives 0.
    EXPECT_EQ(WorkingSetFromStatm("100 25 3 1 0 20 0\n", 4096), 25u * 4096u);
    EXPECT_EQ(WorkingSetFromStatm("", 4096), 0u);
    EXPECT_EQ(WorkingSetFromStatm("12", 4096), 0u);
    EXPECT_EQ(WorkingSetFromStatm("x y", 4096), 0u);
    EXPECT_GT(ProcessWorkingSetBytes(), 1048576u);
}

} // namespace
} // namespace Halvenmark::D3D11
