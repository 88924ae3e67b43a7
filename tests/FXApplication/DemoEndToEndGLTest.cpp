// The built-in demo seen from outside: the built player plays the built demo
// archive and each captured frame is compared with the picture computed
// from the demo's own numbers (DemoFrame.h): a textured cube turning under
// the camera, lit by the directional light.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "DemoFrame.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::CompareDemoFrame;
using Testing::kDemoHeight;
using Testing::kDemoWidth;

// The first frame and one two thirds of a turn later, when the other side
// faces show (the player's own suite looks at frames 3 and 100).
constexpr int kFrames[] = {0, 200};

// The model itself, before any frame is compared with it: the cube covers
// a good part of the middle of the picture and not its corners, the light
// reaches some of it and not all of it.
TEST(DemoEndToEndGLTest, TheComputedFrameShowsTheCubeInTheMiddlePartlyLit)
{
    for (int frame : kFrames)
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

TEST(DemoEndToEndGLTest, PlayedFramesShowTheTexturedCubeLitByTheDirectionalLight)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    for (const Testing::CapturedRun& run :
         Testing::CaptureFrames(HM_DEMO_ARCHIVE, {std::begin(kFrames), std::end(kFrames)}, folder.Path()))
    {
        SCOPED_TRACE("frame " + std::to_string(run.frame));
        ASSERT_EQ(run.exitCode, 0);
        const std::vector<uint8_t> pixels = Testing::ReadRgbaCapture(run.folder + "/demo.png", kDemoWidth, kDemoHeight);
        ASSERT_FALSE(pixels.empty());
        const Testing::DemoFrameResult result = CompareDemoFrame(pixels.data(), run.frame);
        for (const std::string& line : result.firstWrong)
            ADD_FAILURE() << line;
        EXPECT_EQ(result.wrong, 0u);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication
