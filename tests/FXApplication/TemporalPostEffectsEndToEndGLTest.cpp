// The frame effects seen from outside: the built player plays the temporal
// post effects project (tests/fixtures/post-effects/temporal-effects.script
// with square.obj, packed at build time as post-effects.zip) at two frames,
// each player in a working folder of its own that holds an empty
// "captures". An orthographic camera with "Zoom" 0.5 sees 90 pixels a unit,
// the origin at pixel (320, 180); a white unlit unit square slides along x
// from -2.5 at 0 s at one unit a second. The root's effects run in order:
// - "Frame Delay" of 3 frames: frame n shows the square of frame n - 3;
// - "Crop" with left 0.3: columns below 192 turn black;
// - "Channel Boolean" with green and blue "Zero" and alpha "One": red;
// - "Video Compression": the codec's round trip, within 2/255;
// - "Capture Image File" into "captures" as numbered "chain_" files at
//   rate 0: one file a frame, the last equal to the player's own capture.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "CapturedRuns.h"
#include "Platform/Process/ChildProcess.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FXApplication::TemporalPostEffectsEndToEndTests {
namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr double kPixelsPerUnit = 90.0;
constexpr int kDelayFrames = 3;
constexpr double kCropLeftColumn = 0.3 * kWidth;

// The red block a frame must show, columns and rows inclusive.
struct Block
{
    int left, top, right, bottom;
};

Block Expected(int frame)
{
    const double seconds = Testing::SecondsOfFrame(frame - kDelayFrames);
    const double centre = kWidth * 0.5 + (-2.5 + seconds) * kPixelsPerUnit;
    const double left = std::max(centre - 0.5 * kPixelsPerUnit, kCropLeftColumn);
    const double right = centre + 0.5 * kPixelsPerUnit;
    return {int(std::lround(left)), int(kHeight * 0.5 - 0.5 * kPixelsPerUnit), int(std::lround(right)) - 1,
            int(kHeight * 0.5 + 0.5 * kPixelsPerUnit) - 1};
}

bool IsRed(const uint8_t* p)
{
    return std::abs(int(p[0]) - 254) <= 2 && p[1] <= 2 && p[2] <= 2;
}

// Pixels on either side of the block's edges are not judged.
bool NextToAnEdge(const Block& b, int x, int y)
{
    const bool nearColumn = std::abs(x - b.left) <= 1 || std::abs(x - b.right) <= 1;
    const bool nearRow = std::abs(y - b.top) <= 1 || std::abs(y - b.bottom) <= 1;
    const bool inColumns = x >= b.left - 1 && x <= b.right + 1;
    const bool inRows = y >= b.top - 1 && y <= b.bottom + 1;
    return (nearColumn && inRows) || (nearRow && inColumns);
}

size_t CountWrongPixels(const Testing::CapturedFrame& frame, const Block& block)
{
    size_t wrong = 0;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x)
        {
            if (NextToAnEdge(block, x, y))
                continue;
            const bool inside = x >= block.left && x <= block.right && y >= block.top && y <= block.bottom;
            const uint8_t* p = frame.At(uint32_t(x), uint32_t(y));
            if (inside ? IsRed(p) : Testing::IsBlackBackground(p))
                continue;
            if (++wrong <= 5)
                ADD_FAILURE() << "frame " << frame.frame << " pixel (" << x << ", " << y << ") is (" << int(p[0])
                              << ", " << int(p[1]) << ", " << int(p[2]) << "), want "
                              << (inside ? "red" : "black");
        }
    return wrong;
}

// The numbered captures of a run's working folder, in name order.
std::vector<std::string> CapturedFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FrameRun
{
    int frame = 0;
    std::string work;
    std::string out;
    int process = 0;
    int exitCode = -1;
};

// Starts one player a frame, each from its own working folder (a child
// takes the folder it is started from), and waits for all of them.
std::vector<FrameRun> PlayFrames(const TestSupport::TempFolder& folder, std::initializer_list<int> frames)
{
    std::vector<FrameRun> runs;
    const std::filesystem::path start = std::filesystem::current_path();
    for (int frame : frames)
    {
        FrameRun run;
        run.frame = frame;
        run.work = folder / ("work-" + std::to_string(frame));
        run.out = folder / ("frame-" + std::to_string(frame));
        std::filesystem::create_directories(run.work + "/captures");
        std::filesystem::current_path(run.work);
        int error = 0;
        run.process = Platform::ChildProcess::Start(
            HM_PLAYER_PATH,
            {"+document", HM_TEMPORAL_POST_EFFECTS_ARCHIVE, "+nosetup", "1", "+automatedtesting", std::to_string(frame),
             run.out},
            error);
        std::filesystem::current_path(start);
        if (run.process == 0)
            run.exitCode = -1000 - error;
        runs.push_back(run);
    }
    for (FrameRun& run : runs)
        if (run.process != 0 &&
            !Platform::ChildProcess::WaitForExit(run.process, Testing::kCaptureRunTimeoutMs, run.exitCode))
        {
            Platform::ChildProcess::Kill(run.process);
            run.exitCode = -2000;
        }
    return runs;
}

TEST(TemporalPostEffectsEndToEndGLTest, DelayedSquareIsCroppedTurnedRedCompressedAndCaptured)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<FrameRun> runs = PlayFrames(folder, {32, 62});
    std::vector<Block> blocks;
    for (const FrameRun& run : runs)
    {
        SCOPED_TRACE(run.frame);
        ASSERT_EQ(run.exitCode, 0);
        const Testing::CapturedFrame frame{
            run.frame, Testing::ReadRgbaCapture(run.out + "/post-effects.png", kWidth, kHeight), kWidth};
        ASSERT_FALSE(frame.rgba.empty());
        const Block block = Expected(run.frame);
        blocks.push_back(block);
        const size_t wrong = CountWrongPixels(frame, block);
        EXPECT_EQ(wrong, 0u);
        if (wrong != 0)
        {
            const std::vector<uint8_t> expected =
                Testing::ExpectedPicture(kWidth, kHeight, [&](uint32_t x, uint32_t y, uint8_t* want) {
                    const bool inside = int(x) >= block.left && int(x) <= block.right && int(y) >= block.top &&
                                        int(y) <= block.bottom;
                    want[0] = inside ? 254 : 0;
                });
            Testing::KeepFailurePictures(HM_TEMPORAL_POST_EFFECTS_FAILURES, "frame-" + std::to_string(run.frame),
                                         expected, frame.rgba, kWidth, kHeight);
        }

        // One numbered capture a frame; the newest is the frame itself.
        const std::string captures = run.work + "/captures";
        const std::vector<std::string> files = CapturedFiles(captures);
        ASSERT_FALSE(files.empty());
        for (size_t i = 0; i < files.size(); ++i)
        {
            char want[32];
            std::snprintf(want, sizeof(want), "chain_%04zu.png", i);
            EXPECT_EQ(files[i], want);
        }
        const std::vector<uint8_t> newest = Testing::ReadRgbaCapture(captures + "/" + files.back(), kWidth, kHeight);
        ASSERT_EQ(newest.size(), frame.rgba.size());
        int largest = 0;
        for (size_t i = 0; i < newest.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(newest[i + c]) - int(frame.rgba[i + c])));
        EXPECT_LE(largest, 2);
    }
    // The square of 1.0 s, cut by the crop, then the square of 2.0 s: 90
    // pixels on, 9 behind the undelayed square.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].left, 192);
    EXPECT_EQ(blocks[0].right, 229);
    EXPECT_EQ(blocks[0].top, 135);
    EXPECT_EQ(blocks[0].bottom, 224);
    EXPECT_EQ(blocks[1].left, 230);
    EXPECT_EQ(blocks[1].right, 319);
}

} // namespace
} // namespace Halvenmark::FXApplication::TemporalPostEffectsEndToEndTests
