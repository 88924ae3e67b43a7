/*
 * Pins the small CPU helpers that feed the dot matrix shader, and the order in which the node
 * reports its envelopes and inputs. Nothing is drawn, so these cases need no device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Fwd/PostProcess/Stylisation/DotMatrixPostProcess.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::DotMatrixTests {
namespace {

TEST(DotMatrixTest, ModesGiveScaleAndColourFactors)
{
    // The pair is (scale, colour): bit 1 of the mode sets the first, bit 0 the second, so 2 gives
    // (1, 0).
    EXPECT_EQ(DotMatrixPostProcess::EffectFactors(0), Core::Vector2(0, 0));
    EXPECT_EQ(DotMatrixPostProcess::EffectFactors(1), Core::Vector2(0, 1));
    EXPECT_EQ(DotMatrixPostProcess::EffectFactors(2), Core::Vector2(1, 0));
    EXPECT_EQ(DotMatrixPostProcess::EffectFactors(3), Core::Vector2(1, 1));
}

TEST(DotMatrixTest, GridAndSheetNeverDivideByZero)
{
    EXPECT_FLOAT_EQ(DotMatrixPostProcess::CellRows(128.0f), 128.0f);
    EXPECT_FLOAT_EQ(DotMatrixPostProcess::CellRows(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(DotMatrixPostProcess::CellRows(-3.0f), 1.0f);
    // NaN fails every ordered comparison, so a bound written as a plain "less than 1" test would
    // let it through.
    EXPECT_FLOAT_EQ(DotMatrixPostProcess::CellRows(std::nanf("")), 1.0f);
    EXPECT_EQ(DotMatrixPostProcess::SheetTiles(0), 1);
    EXPECT_EQ(DotMatrixPostProcess::SheetTiles(-2), 1);
    EXPECT_EQ(DotMatrixPostProcess::SheetTiles(4), 4);
    // 128 rows on a 16:9 output: 227.6 cells across, the last one cut.
    EXPECT_NEAR(DotMatrixPostProcess::CellRows(128.0f) * 640.0f / 360.0f, 227.56f, 0.01f);
}

TEST(DotMatrixTest, ReportsEnvelopesAndInputsInOrder)
{
    DotMatrixPostProcess node;
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 3);
    // The node's own envelope follows two others, so index 2 depends on that count staying the
    // same.
    EXPECT_EQ(envelopes[2], &node.m_resolution);
    Core::NodeInput* inputs[4] = {};
    ASSERT_GE(node.GetInputs(inputs, 4), 1);
    EXPECT_EQ(inputs[0], &node.m_tileSource);
    EXPECT_STREQ(inputs[0]->GetName(), "Tile Source");
    EXPECT_EQ(node.m_mode, DotMatrixPostProcess::kModeColour);
    // Without a source or an image there is no tile.
    EXPECT_EQ(node.GetTileTexture(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::DotMatrixTests
