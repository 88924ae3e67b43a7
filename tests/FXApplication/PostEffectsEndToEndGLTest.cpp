// The post chain seen from outside: the built player plays the post effects
// project (tests/fixtures/post-effects, packed at build time) at two frames,
// and each capture is compared with what the project's numbers say it must
// show. An orthographic camera at z -10 with "Zoom" 0.5 sees 4 units over
// the 360 rows: 90 pixels a unit, the origin at pixel (320, 180). Over a
// black background a white Gradient Patch quad scaled by 0.5 (90 pixels
// square) slides along x from -2 at 0 s to 2 at 4 s. The root's effects run
// in order:
// - "Tint" (1, 0, 0, 1) in "Multiply": a red square on black;
// - "Invert": a cyan square on white;
// - "Pixellate" with "Resolution" 8 and no quantisation: 8 rows of 45-pixel
//   cells, each the colour at its centre;
// - "Screen Warp" with "Amount" 0: every pixel reads itself, darkened only by
//   the border fade within 2% of the image's edges.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "CapturedRuns.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FXApplication::PostEffectsEndToEndTests {
namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t kPostWidth = 640;
constexpr uint32_t kPostHeight = 360;
constexpr double kPostPixelsPerUnit = 90.0;
// The quad spans -1..1 of its own plane, scaled by 0.5.
constexpr double kPostSquareHalf = 0.5 * kPostPixelsPerUnit;
// "Resolution" 8 over 360 rows; the columns take the same width.
constexpr double kPostCell = 360.0 / 8.0;
constexpr int kPostFrames[] = {25, 75};
// The rows and columns the border fade leaves alone: the warp's sample
// position is at least 0.02 inside the image there.
constexpr uint32_t kPostFirstUnfadedColumn = 13, kPostLastUnfadedColumn = 626;
constexpr uint32_t kPostFirstUnfadedRow = 7, kPostLastUnfadedRow = 352;

constexpr Rgb kPostCyan = {0, 255, 255};
constexpr Rgb kPostWhite = {255, 255, 255};

// The square's left and right pixel edges at the frame's time.
std::array<double, 2> SquareColumns(int frame)
{
    const double x = -2.0 + FXApplication::Testing::SecondsOfFrame(frame);
    const double centre = kPostWidth * 0.5 + x * kPostPixelsPerUnit;
    return {centre - kPostSquareHalf, centre + kPostSquareHalf};
}

// Whether the cell holding pixel coordinate p shows the square, whose
// pixels span [from, to]: the cell takes the colour at its centre.
bool CellCentreInside(uint32_t p, double from, double to)
{
    const double centre = (std::floor((p + 0.5) / kPostCell) + 0.5) * kPostCell;
    return centre > from && centre < to;
}

Rgb Expect(int frame, uint32_t x, uint32_t y)
{
    const std::array<double, 2> columns = SquareColumns(frame);
    const double top = kPostHeight * 0.5 - kPostSquareHalf, bottom = kPostHeight * 0.5 + kPostSquareHalf;
    return CellCentreInside(x, columns[0], columns[1]) && CellCentreInside(y, top, bottom) ? kPostCyan : kPostWhite;
}

bool Near(const uint8_t* p, const Rgb& want, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(want[c])) > tolerance)
            return false;
    return true;
}

size_t CountWrongPixels(const FXApplication::Testing::CapturedFrame& frame)
{
    size_t wrong = 0;
    for (uint32_t y = kPostFirstUnfadedRow; y <= kPostLastUnfadedRow; ++y)
        for (uint32_t x = kPostFirstUnfadedColumn; x <= kPostLastUnfadedColumn; ++x)
        {
            const Rgb want = Expect(frame.frame, x, y);
            if (Near(frame.At(x, y), want, 2))
                continue;
            if (++wrong <= 5)
            {
                const uint8_t* p = frame.At(x, y);
                ADD_FAILURE() << "frame " << frame.frame << " pixel (" << x << ", " << y << ") is (" << int(p[0])
                              << ", " << int(p[1]) << ", " << int(p[2]) << "), want (" << int(want[0]) << ", "
                              << int(want[1]) << ", " << int(want[2]) << ")";
            }
        }
    return wrong;
}

// The cyan block's columns and rows, first and last, from the pixels.
std::array<int, 4> CyanBounds(const FXApplication::Testing::CapturedFrame& frame)
{
    std::array<int, 4> bounds = {int(kPostWidth), int(kPostHeight), -1, -1};
    for (uint32_t y = 0; y < kPostHeight; ++y)
        for (uint32_t x = 0; x < kPostWidth; ++x)
            if (Near(frame.At(x, y), kPostCyan, 2))
            {
                bounds[0] = std::min(bounds[0], int(x));
                bounds[1] = std::min(bounds[1], int(y));
                bounds[2] = std::max(bounds[2], int(x));
                bounds[3] = std::max(bounds[3], int(y));
            }
    return bounds;
}

// Towards every edge the white fades without ever brightening again, to
// below 0.3 at the outermost column.
void ExpectBorderFades(const FXApplication::Testing::CapturedFrame& frame)
{
    const uint32_t row = 60, column = 60;
    for (uint32_t x = 0; x < kPostFirstUnfadedColumn; ++x)
    {
        EXPECT_LE(frame.At(x, row)[0], frame.At(x + 1, row)[0]) << "left, column " << x;
        const uint32_t mirrored = kPostWidth - 1 - x;
        EXPECT_LE(frame.At(mirrored, row)[0], frame.At(mirrored - 1, row)[0]) << "right, column " << mirrored;
    }
    for (uint32_t y = 0; y < kPostFirstUnfadedRow; ++y)
    {
        EXPECT_LE(frame.At(column, y)[1], frame.At(column, y + 1)[1]) << "top, row " << y;
        const uint32_t mirrored = kPostHeight - 1 - y;
        EXPECT_LE(frame.At(column, mirrored)[1], frame.At(column, mirrored - 1)[1]) << "bottom, row " << mirrored;
    }
    EXPECT_LT(frame.At(0, row)[0], uint8_t(0.3 * 255.0));
    EXPECT_LT(frame.At(kPostWidth - 1, row)[0], uint8_t(0.3 * 255.0));
}

std::vector<FXApplication::Testing::CapturedFrame> ReadPostRuns(const std::vector<FXApplication::Testing::CapturedRun>& runs)
{
    std::vector<FXApplication::Testing::CapturedFrame> frames;
    for (const FXApplication::Testing::CapturedRun& run : runs)
    {
        EXPECT_EQ(run.exitCode, 0) << "frame " << run.frame;
        FXApplication::Testing::CapturedFrame frame{
            run.frame, FXApplication::Testing::ReadRgbaCapture(run.folder + "/post-effects.png", kPostWidth, kPostHeight),
            kPostWidth};
        if (run.exitCode != 0 || frame.rgba.empty())
            return {};
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST(PostEffectsEndToEndGLTest, TintInvertPixellateAndScreenWarpChainInTheirOrder)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<std::string> options = {"+nosetup", "1"};
    const std::vector<int> frames(std::begin(kPostFrames), std::end(kPostFrames));
    const std::vector<FXApplication::Testing::CapturedFrame> captured = ReadPostRuns(
        FXApplication::Testing::CaptureFramesWithOptions(HM_POST_EFFECTS_ARCHIVE, frames, folder.Path(), false, options));
    ASSERT_EQ(captured.size(), frames.size());
    const std::vector<FXApplication::Testing::CapturedFrame> again = ReadPostRuns(
        FXApplication::Testing::CaptureFramesWithOptions(HM_POST_EFFECTS_ARCHIVE, frames, folder.Path() + "/again", false, options));
    ASSERT_EQ(again.size(), frames.size());

    // Where the cells put the cyan block, in pixels: first and last column,
    // first and last row.
    const std::array<int, 4> blocks[] = {{180, 135, 269, 224}, {315, 135, 404, 224}};
    for (size_t i = 0; i < captured.size(); ++i)
    {
        const FXApplication::Testing::CapturedFrame& frame = captured[i];
        SCOPED_TRACE(frame.frame);
        EXPECT_EQ(CyanBounds(frame), blocks[i]);
        const size_t wrong = CountWrongPixels(frame);
        EXPECT_EQ(wrong, 0u);
        ExpectBorderFades(frame);
        if (wrong != 0)
        {
            const std::vector<uint8_t> expected =
                FXApplication::Testing::ExpectedPicture(kPostWidth, kPostHeight, [&](uint32_t x, uint32_t y, uint8_t* want) {
                    const Rgb rgb = Expect(frame.frame, x, y);
                    std::copy(rgb.begin(), rgb.end(), want);
                });
            FXApplication::Testing::KeepFailurePictures(HM_POST_EFFECTS_FAILURES, "frame-" + std::to_string(frame.frame),
                                         expected, frame.rgba, kPostWidth, kPostHeight);
        }
        // A second player draws the same frame.
        ASSERT_EQ(again[i].rgba.size(), frame.rgba.size());
        int largest = 0;
        for (size_t b = 0; b < frame.rgba.size(); ++b)
            largest = std::max(largest, std::abs(int(frame.rgba[b]) - int(again[i].rgba[b])));
        EXPECT_LE(largest, 1);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication::PostEffectsEndToEndTests
