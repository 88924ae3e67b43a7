// Text seen from outside: the built player plays the text project
// (tests/fixtures/text, packed at build time with DejaVu Sans): a "Text"
// node writing "HELLO" left-justified from the origin in the xy plane,
// seen through the objects-and-lights project's orthographic camera, whose
// view centre is the origin. The letters must show as a word to the right
// of the centre and above it (the baseline runs through the origin), five
// letters wider than tall, over the root's background everywhere else.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

constexpr uint32_t kOutputWidth = 640;
constexpr uint32_t kOutputHeight = 360;
// The root's background (0.05, 0.05, 0.1) as stored bytes.
constexpr uint8_t kBackground[3] = {13, 13, 26};

bool IsBackground(const uint8_t* p)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(kBackground[c])) > 2)
            return false;
    return true;
}

TEST(TextEndToEndGLTest, TheWordShowsRightOfAndAboveTheViewCentre)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<Testing::CapturedRun> runs = Testing::CaptureFrames(HM_TEXT_ARCHIVE, {5}, folder / "runs");
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].exitCode, 0);
    const std::vector<uint8_t> capture =
        Testing::ReadRgbaCapture(runs[0].folder + "/text.png", kOutputWidth, kOutputHeight);
    ASSERT_FALSE(capture.empty());
    const uint8_t* pixels = capture.data();

    uint32_t count = 0, x0 = kOutputWidth, y0 = kOutputHeight, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < kOutputHeight; ++y)
        for (uint32_t x = 0; x < kOutputWidth; ++x)
        {
            if (IsBackground(pixels + (size_t(y) * kOutputWidth + x) * 4))
                continue;
            ++count;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    ASSERT_GT(count, 1000u) << "no letters in the frame";
    // Left-justified from the origin, above the baseline through it (a
    // glyph's side bearing and antialiasing may reach a few pixels back).
    EXPECT_GE(x0, kOutputWidth / 2 - 4);
    EXPECT_LE(y1, kOutputHeight / 2 + 4);
    // The whole word inside the frame, five capitals wider than tall.
    EXPECT_LT(x1, kOutputWidth - 1);
    EXPECT_GT(y0, 0u);
    EXPECT_GT(x1 - x0, 3 * (y1 - y0));
}

} // namespace
} // namespace Halvenmark::FXApplication
