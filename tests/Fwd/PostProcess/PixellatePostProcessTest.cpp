/*
 * Checks the pixellate node's arithmetic, defaults and dither table on the CPU, with no device and
 * no drawing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/System/Envelope.h"
#include "Fwd/PostProcess/Stylisation/PixellatePostProcess.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::PixellatePostProcessTests {
namespace {

TEST(PixellatePostProcessTest, CellGridFollowsTheAspectWithAtLeastOneRow)
{
    // The rows equal the resolution and the columns follow the aspect: 128 x 640 / 360 = 227.56.
    const Core::Vector2 grid = PixellatePostProcess::CellGrid(640, 360, 128.0f);
    EXPECT_NEAR(grid.x, 227.56f, 0.01f);
    EXPECT_FLOAT_EQ(grid.y, 128.0f);
    // Not a whole number of columns: the last one is narrower.
    EXPECT_GT(grid.x - float(int(grid.x)), 0.0f);
    const Core::Vector2 none = PixellatePostProcess::CellGrid(640, 360, 0.0f);
    EXPECT_FLOAT_EQ(none.y, 1.0f);
    // Zero and negative step counts are raised to 1, and so is a resolution below 1; larger values
    // pass unchanged.
    EXPECT_FLOAT_EQ(PixellatePostProcess::EffectiveSteps(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(PixellatePostProcess::EffectiveSteps(-3.0f), 1.0f);
    EXPECT_FLOAT_EQ(PixellatePostProcess::EffectiveSteps(32.0f), 32.0f);
    EXPECT_FLOAT_EQ(PixellatePostProcess::EffectiveResolution(0.25f), 1.0f);
}

TEST(PixellatePostProcessTest, DefaultsAndEnvelopes)
{
    PixellatePostProcess node;
    EXPECT_EQ(node.m_quantisationMode, PixellatePostProcess::kStep);
    EXPECT_EQ(node.m_crtEmulation, 0);
    // Has more room than needed, so the returned 4 is the node's own count and not the array's
    // limit. The addresses below fix the order as well.
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[0], &node.m_active);
    EXPECT_EQ(envelopes[1], &node.m_blendAmount);
    EXPECT_EQ(envelopes[2], &node.m_resolution);
    EXPECT_EQ(envelopes[3], &node.m_quantisationSteps);
    // Every index 0..63 once.
    bool seen[64] = {};
    for (uint8_t d : PixellatePostProcess::kDitherIndices)
    {
        // Stops the test before a larger value could index past the end of seen. With no value
        // repeated and all of them below 64, a table of 64 entries must hold each one.
        ASSERT_LT(d, 64);
        EXPECT_FALSE(seen[d]) << int(d);
        seen[d] = true;
    }
}

} // namespace
} // namespace Halvenmark::Fwd::PixellatePostProcessTests
