// The built-in demo seen from outside: the built player plays the built demo
// archive and each captured frame is compared with the picture computed
// from the demo's own numbers (DemoFrame.h): a textured cube turning under
// the camera, lit by the directional light.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/MemStream.h"
#include "Core/Image/PNGLoader.h"
#include "DemoFrame.h"
#include "Platform/Process/ChildProcess.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::CompareDemoFrame;
using Testing::kDemoHeight;
using Testing::kDemoWidth;

constexpr uint32_t kRunTimeoutMs = 240000;
// The first frame and one two thirds of a turn later, when the other side
// faces show (the player's own suite looks at frames 3 and 100).
constexpr int kFrames[] = {0, 200};

struct PlayerRun
{
    int frame = 0;
    int process = 0;
    int exitCode = -1;
};

std::vector<uint8_t> ReadCapture(const std::string& path)
{
    const std::string bytes = TestSupport::TempFolder::Read(path);
    EXPECT_FALSE(bytes.empty()) << path;
    if (bytes.empty())
        return {};
    Core::MemStream stream;
    (void)stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
    Core::PNGLoader loader;
    if (!loader.Load(stream) || loader.GetWidth() != kDemoWidth || loader.GetHeight() != kDemoHeight ||
        loader.GetBitsPerPixel() != 32u)
    {
        ADD_FAILURE() << "not a 640 x 360 RGBA capture: " << path;
        return {};
    }
    return std::vector<uint8_t>(loader.GetPixels(), loader.GetPixels() + size_t(kDemoWidth) * kDemoHeight * 4);
}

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
    // The runs go side by side: each player compiles its effects at start.
    std::vector<PlayerRun> runs;
    for (int frame : kFrames)
    {
        PlayerRun run;
        run.frame = frame;
        int error = 0;
        run.process = Platform::ChildProcess::Start(
            HM_PLAYER_PATH,
            {"+document", HM_DEMO_ARCHIVE, "+automatedtesting", std::to_string(frame),
             folder / ("frame-" + std::to_string(frame))},
            error);
        if (run.process == 0)
            run.exitCode = -1000 - error;
        runs.push_back(run);
    }
    for (PlayerRun& run : runs)
        if (run.process != 0 && !Platform::ChildProcess::WaitForExit(run.process, kRunTimeoutMs, run.exitCode))
        {
            Platform::ChildProcess::Kill(run.process);
            run.exitCode = -2000;
        }
    for (const PlayerRun& run : runs)
    {
        SCOPED_TRACE("frame " + std::to_string(run.frame));
        ASSERT_EQ(run.exitCode, 0);
        const std::vector<uint8_t> pixels =
            ReadCapture(folder / ("frame-" + std::to_string(run.frame)) + "/demo.png");
        ASSERT_FALSE(pixels.empty());
        const Testing::DemoFrameResult result = CompareDemoFrame(pixels.data(), run.frame);
        for (const std::string& line : result.firstWrong)
            ADD_FAILURE() << line;
        EXPECT_EQ(result.wrong, 0u);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication
