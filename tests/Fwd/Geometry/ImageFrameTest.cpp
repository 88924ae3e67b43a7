#include "Fwd/Geometry/ImageFrame.h"

#include <gtest/gtest.h>

#include <limits>

// The cell of a texture-animation page that the image nodes show.

namespace Halvenmark::Fwd::ImageFrame {
namespace {

TEST(ImageFrameTest, SheetCellWrapsAtTheLoopEnd)
{
    struct Case
    {
        float time, rate, offset, loopEnd;
        int32_t x, y;
        float offsetX, offsetY;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        // Frame 7 of a 4 x 2 page looping after 5 frames is frame 2.
        {0.3f, 25.0f, 0.0f, 5.0f, 4, 2, 0.5f, 0.0f},
        // Frame 5 without a loop end below the page's 8.
        {0.2f, 25.0f, 0.0f, 10000.0f, 4, 2, 0.25f, 0.5f},
        // Frame offset adds before truncation; 13 wraps to 5.
        {0.2f, 25.0f, 8.0f, 10000.0f, 4, 2, 0.25f, 0.5f},
        // Negative and not-a-number frames show the first cell.
        {-1.0f, 25.0f, 0.0f, 10000.0f, 4, 2, 0.0f, 0.0f},
        {nan, 25.0f, 0.0f, 10000.0f, 4, 2, 0.0f, 0.0f},
        // A loop end below 1 holds the first frame.
        {0.3f, 25.0f, 0.0f, 0.5f, 4, 2, 0.0f, 0.0f},
        // A frame number too large for 64 bits still lands in the page.
        {1e30f, 25.0f, 0.0f, 10000.0f, 4, 2, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.time << " " << c.offset << " " << c.loopEnd);
        int32_t x = c.x, y = c.y;
        const UvTransform uv = SheetCell(c.time, c.rate, c.offset, c.loopEnd, x, y);
        EXPECT_FLOAT_EQ(uv.scale.x, 1.0f / c.x);
        EXPECT_FLOAT_EQ(uv.scale.y, 1.0f / c.y);
        EXPECT_GE(uv.offset.x, 0.0f);
        EXPECT_LT(uv.offset.x, 1.0f);
        EXPECT_LT(uv.offset.y, 1.0f);
        if (c.time < 1e20f)
        {
            EXPECT_FLOAT_EQ(uv.offset.x, c.offsetX);
            EXPECT_FLOAT_EQ(uv.offset.y, c.offsetY);
        }
    }
}

TEST(ImageFrameTest, FrameCountsAreClampedAndWrittenBack)
{
    struct Case
    {
        int32_t x, y, wantX, wantY;
    };
    const Case cases[] = {{0, -3, 1, 1},
                          {100000, 2, kMaxSheetFrames, 2},
                          {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), kMaxSheetFrames,
                           kMaxSheetFrames}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        int32_t x = c.x, y = c.y;
        const UvTransform uv = SheetCell(123.0f, 25.0f, 0.0f, 1e9f, x, y);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
        EXPECT_FLOAT_EQ(uv.scale.x, 1.0f / c.wantX);
        EXPECT_LT(uv.offset.y, 1.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::ImageFrame
