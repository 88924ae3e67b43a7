// The built-in demo seen from outside: the built player plays the built demo
// archive and each captured frame is compared with the picture computed
// from the demo's own numbers (DemoFrame.h): a textured cube turning under
// the camera, lit by the directional light, the title above it, the
// four-quarter picture sliding along the bottom left, a meshed ball at the
// top right, the disc a script lifts and a line renderer's thick line at
// the bottom right, all before a skybox's sky of one colour.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "DemoFrame.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::CompareDemoFrame;
using Testing::kDemoHeight;
using Testing::kDemoWidth;

// The first frame and one two thirds of a turn later, when the other side
// faces show (the player's own suite looks at frames 3 and 100).
constexpr int kDemoFrames[] = {0, 200};

// The model itself, before any frame is compared with it: the cube covers
// a good part of the middle of the picture and not its corners, the light
// reaches some of it and not all of it.
TEST(DemoEndToEndGLTest, TheComputedFrameShowsTheCubeInTheMiddlePartlyLit)
{
    for (int frame : kDemoFrames)
    {
        SCOPED_TRACE(frame);
        size_t covered = 0, lit = 0;
        for (uint32_t y = 0; y < kDemoHeight; ++y)
            for (uint32_t x = 0; x < kDemoWidth; ++x)
            {
                const Testing::DemoExpectation e = Testing::ExpectedDemoPixel(frame, x, y);
                covered += e.covered;
                lit += e.lit;
            }
        EXPECT_GT(covered, size_t(kDemoWidth) * kDemoHeight / 10);
        EXPECT_LT(covered, size_t(kDemoWidth) * kDemoHeight / 2);
        EXPECT_GT(lit, covered / 4);
        EXPECT_FALSE(Testing::ExpectedDemoPixel(frame, 0, 0).covered);
        EXPECT_TRUE(Testing::ExpectedDemoPixel(frame, kDemoWidth / 2, kDemoHeight / 2).covered);
    }
}

// The title and the picture lie inside the frame and off the cube and the
// meshed ball at every
// frame the suites capture, and the modifier moves the picture right.
TEST(DemoEndToEndGLTest, TheTitleAndThePictureLieApartFromTheCube)
{
    const Testing::Box title = Testing::DemoTitleBox().Grown(2.0);
    EXPECT_TRUE(title.x0 > 0 && title.y0 > 0 && title.x1 < kDemoWidth && title.y1 < kDemoHeight / 4);
    for (int frame : {0, 3, 100, 200})
    {
        SCOPED_TRACE(frame);
        const Testing::Box image = Testing::DemoImageBox(frame).Grown(2.0);
        EXPECT_TRUE(image.x0 > 0 && image.y0 > 0 && image.x1 < kDemoWidth && image.y1 < kDemoHeight);
        EXPECT_NEAR(image.x1 - image.x0, 64.0 + 4.0, 1e-3);
        EXPECT_FALSE(image.Overlaps(title));
        for (uint32_t y = 0; y < kDemoHeight; ++y)
            for (uint32_t x = 0; x < kDemoWidth; ++x)
            {
                if (image.HoldsCentreOf(x, y) || title.HoldsCentreOf(x, y))
                {
                    const Testing::DemoExpectation e = Testing::ExpectedDemoPixel(frame, x, y);
                    ASSERT_FALSE(e.covered || e.meshed || e.video) << x << ", " << y;
                }
            }
    }
    // 0.03 a second in clip x is 9.6 pixels a second; frame 200 shows the
    // scene of frame 198, 6.63 s, through the frame delay.
    EXPECT_NEAR(Testing::DemoImageBox(200).x0 - Testing::DemoImageBox(0).x0, 9.6 * 198 / 30.0, 1e-6);
}

// The line renderer's segment lies on a band of rows below the cube's
// lowest corner, known at every pixel (no edge of the cube comes near), at
// full colour on its axis and fading to the sky half its width away.
TEST(DemoEndToEndGLTest, TheLineRunsAlongItsRowsClearOfEverythingElse)
{
    for (int frame : {0, 3, 100, 200})
    {
        SCOPED_TRACE(frame);
        size_t pixels = 0;
        uint32_t top = kDemoHeight, bottom = 0, left = kDemoWidth, right = 0;
        for (uint32_t y = 0; y < kDemoHeight; ++y)
            for (uint32_t x = 0; x < kDemoWidth; ++x)
            {
                const Testing::DemoExpectation e = Testing::ExpectedDemoPixel(frame, x, y);
                if (!e.line)
                    continue;
                ++pixels;
                EXPECT_TRUE(e.known) << x << ", " << y;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        // Its quad, 0.1 around the segment, spans 13 rows about row 328 and
        // the columns of its ends, a half width further out.
        EXPECT_GT(pixels, 1800u);
        EXPECT_EQ(top, 322u);
        EXPECT_EQ(bottom, 334u);
        EXPECT_EQ(left, 367u);
        EXPECT_EQ(right, 528u);
        // Its axis runs through row 328, 0.08 pixels off its centre.
        const Testing::DemoExpectation axis = Testing::ExpectedDemoPixel(frame, 450, 328);
        EXPECT_NEAR(axis.rgba[0], 228, 1);
        EXPECT_NEAR(axis.rgba[1], 47, 1);
        EXPECT_NEAR(axis.rgba[2], 153, 1);
        EXPECT_TRUE(Testing::ExpectedDemoPixel(frame, 450, 320).sky);
        EXPECT_TRUE(Testing::ExpectedDemoPixel(frame, 450, 336).sky);
    }
}

// The script lifts the disc by 0.05 a second of the layer's time: frame 200
// shows its columns from about frame 177 (5.9 s), so the disc stands about
// 0.3 higher, some 22 pixels, and keeps its size.
TEST(DemoEndToEndGLTest, TheScriptLiftsTheDiscAsTheLayerTimeRuns)
{
    struct Disc
    {
        size_t pixels = 0;
        double rows = 0.0;
    };
    const auto discAt = [](int frame) {
        Disc disc;
        for (uint32_t y = 0; y < kDemoHeight; ++y)
            for (uint32_t x = 0; x < kDemoWidth; ++x)
                if (Testing::ExpectedDemoPixel(frame, x, y).disc)
                {
                    ++disc.pixels;
                    disc.rows += y + 0.5;
                }
        return disc;
    };
    const Disc first = discAt(0), later = discAt(200);
    ASSERT_GT(first.pixels, 800u);
    EXPECT_NEAR(double(later.pixels), double(first.pixels), first.pixels * 0.05);
    const double rise = first.rows / first.pixels - later.rows / later.pixels;
    EXPECT_GT(rise, 18.0);
    EXPECT_LT(rise, 26.0);
}

// The frame delay of two frames passes the first two frames as they are;
// the slit scan's columns of 64 / 3 pixels show its input of one frame
// further back each from the third on, and the first frame's where they
// reach before it.
TEST(DemoEndToEndGLTest, ThePostChainShowsEachColumnTheSceneOfItsDelayedFrame)
{
    struct Case
    {
        int frame;
        uint32_t x;
        int shown;
    };
    constexpr Case kCases[] = {
        {0, 0, 0},  {0, 639, 0}, {1, 0, 1},  {1, 42, 1},    {1, 43, 0},     {1, 639, 0},    {2, 0, 0},
        {2, 43, 1}, {3, 63, 0},  {3, 64, 1}, {100, 0, 98},  {100, 639, 70}, {200, 320, 184},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.frame) + ", " + std::to_string(c.x));
        EXPECT_EQ(Testing::DemoShownFrame(c.frame, c.x), c.shown);
    }
}

TEST(DemoEndToEndGLTest, PlayedFramesShowTheCubeTheTitleAndTheSlidingPicture)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    for (const Testing::CapturedRun& run :
         Testing::CaptureFrames(HM_DEMO_ARCHIVE, {std::begin(kDemoFrames), std::end(kDemoFrames)}, folder.Path()))
    {
        SCOPED_TRACE("frame " + std::to_string(run.frame));
        ASSERT_EQ(run.exitCode, 0);
        const std::vector<uint8_t> pixels = Testing::ReadRgbaCapture(run.folder + "/demo.png", kDemoWidth, kDemoHeight);
        ASSERT_FALSE(pixels.empty());
        const Testing::DemoFrameResult result = CompareDemoFrame(pixels.data(), run.frame);
        for (const std::string& line : result.firstWrong)
            ADD_FAILURE() << line;
        EXPECT_EQ(result.wrong, 0u);
        // The picture whole but for the columns its moving edges cut.
        EXPECT_GE(result.imageChecked, 62u * 64u);
        // Ten capitals about 24 pixels high.
        EXPECT_GE(result.titlePixels, 1000u);
        // The meshed ball, about 29 pixels in radius inside its uncertain rim.
        EXPECT_GE(result.meshed, 2000u);
        // The video plane, about 70 by 57 pixels, half of them clear of its
        // uncertain bands.
        EXPECT_GE(result.video, 1500u);
        // The disc where the script put it, about 16 pixels in radius inside
        // its uncertain rim.
        EXPECT_GE(result.disc, 550u);
        // The line renderer's segment, about 160 by 13 pixels.
        EXPECT_GE(result.line, 1800u);
        // The sky behind it all: well over half the frame.
        EXPECT_GE(result.sky, size_t(kDemoWidth) * kDemoHeight / 2);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication
