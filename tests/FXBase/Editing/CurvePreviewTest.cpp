/*
 * Draws curve previews into a DrawList and checks the recorded commands, without a screen. Split
 * replays the list while following the current colour, since a line command does not say whether
 * it belongs to the curve, a marker or the zero line. The first test varies values, clamping and
 * width; the second pins the squares, markers and command order.
 */
#include "FXBase/Editing/DrawList.h"

#include <gtest/gtest.h>

namespace Halvenmark::FXBase {
namespace {

struct Drawn
{
    std::vector<DrawCommand> curve;
    std::vector<DrawCommand> squares;
    std::vector<int32_t> colours;
    int32_t zeroLineY = -1;
};

// Splits the list into curve points (drawn in colour 0), squares, the
// colours set and the zero line.
Drawn Split(const DrawList& list)
{
    Drawn out;
    // No colour is set yet, so a line drawn before the first colour command counts as neither
    // curve nor zero line.
    int32_t colour = -1;
    for (int32_t i = 0; i < list.GetCount(); ++i)
    {
        const DrawCommand& c = list[i];
        if (c.kind == DrawCommand::kSetColour)
        {
            colour = c.value;
            out.colours.push_back(colour);
        }
        else if (c.kind == DrawCommand::kFillRect)
            out.squares.push_back(c);
        else if (colour == 0)
            out.curve.push_back(c);
        else if (colour == 0x505050 && c.kind == DrawCommand::kMoveTo)
            out.zeroLineY = c.y;
    }
    return out;
}

TEST(CurvePreviewTest, CurvesSquaresAndTheZeroLine)
{
    struct Case
    {
        const char* name;
        int32_t rect[4];
        float c[4];
        bool clampAtZero;
        int32_t curvePoints;
        int32_t flatY;
        int32_t zeroLineY;
    };
    // The curve starts 2 in from the left and ends 3 in from the right, one point per pixel: for a
    // width of 100 that is x 2 to 97, 96 points. The narrow rectangle gets no curve but still its
    // four squares. A flatY of -1 skips the height check.
    const Case cases[] = {
        // lo lands on the base line, 2 above the bottom; no zero in range.
        {"equal values", {0, 0, 100, 50}, {0.5f, 0.5f, 0.5f, 0.5f}, false, 96, 48, -1},
        {"clamped negatives", {0, 0, 100, 50}, {-1.0f, -2.0f, -3.0f, -0.5f}, true, 96, 48, -1},
        {"under five pixels", {0, 0, 4, 50}, {0.0f, 1.0f, 2.0f, 3.0f}, false, 0, -1, -1},
        // Zero halfway between -1 and 1: the line is drawn, 23 above the base.
        {"zero in range", {0, 0, 100, 50}, {-1.0f, -1.0f, 1.0f, 1.0f}, false, 96, -1, 26},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DrawList list;
        DrawCurveGraph(list, c.rect, c.c, c.clampAtZero, false);
        const Drawn drawn = Split(list);
        ASSERT_EQ(static_cast<int32_t>(drawn.curve.size()), c.curvePoints);
        if (!drawn.curve.empty())
        {
            EXPECT_EQ(drawn.curve.front().kind, DrawCommand::kMoveTo);
            EXPECT_EQ(drawn.curve.front().x, c.rect[0] + 2);
            EXPECT_EQ(drawn.curve.back().kind, DrawCommand::kLineTo);
            EXPECT_EQ(drawn.curve.back().x, c.rect[2] - 3);
        }
        if (c.flatY >= 0)
        {
            for (const DrawCommand& point : drawn.curve)
                EXPECT_EQ(point.y, c.flatY);
        }
        EXPECT_EQ(drawn.zeroLineY, c.zeroLineY);
        ASSERT_EQ(drawn.squares.size(), 4u);
        for (const DrawCommand& square : drawn.squares)
        {
            // Squares carry their fill colour in the command itself, so it does not appear among
            // the colours set.
            EXPECT_EQ(square.value, 0x323232);
            EXPECT_EQ(square.right - square.left, 4);
        }
    }
}

TEST(CurvePreviewTest, SquaresSitAtThirdsWithMarkersOnTheInnerTwo)
{
    DrawList list;
    const int32_t rect[4] = {10, 0, 110, 50};
    const float c[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    DrawCurveGraph(list, rect, c, true, true);
    const Drawn drawn = Split(list);
    ASSERT_EQ(drawn.squares.size(), 4u);
    // The span runs from 12 to 108, and a third of its 96 pixels is 32. Each square is 4 wide and
    // centred, hence the 2 taken off below.
    const int32_t xs[4] = {12, 44, 76, 108};
    // Both clamps span 0 to 1: 0 on the base line, 1 just below the top (truncated toward the base).
    const int32_t ys[4] = {48, 3, 3, 48};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(drawn.squares[j].left, xs[j] - 2);
        EXPECT_EQ(drawn.squares[j].top, ys[j] - 2);
    }
    // Colour 0 for the curve, then one grey per marker; the zero line's colour is absent although
    // the range starts at 0.
    EXPECT_EQ(drawn.colours, (std::vector<int32_t>{0, 0x969696, 0x969696}));
    // The last marker comes before the last square.
    EXPECT_EQ(list[list.GetCount() - 1].kind, DrawCommand::kFillRect);
    EXPECT_EQ(list[list.GetCount() - 2], (DrawCommand{DrawCommand::kLineTo, 76, 0}));
    EXPECT_EQ(list[list.GetCount() - 3], (DrawCommand{DrawCommand::kMoveTo, 76, 50}));
    EXPECT_GE(list.GetCapacity(), 16);
}

} // namespace
} // namespace Halvenmark::FXBase
