/*
 * Checks the hatch's time-driven offset and the node's envelope list directly on the CPU class,
 * with no device or rendering.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/CrossHatchPostProcess.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::CrossHatchTests {
namespace {

TEST(CrossHatchTest, HatchOffsetJittersWithTimeAndRate)
{
    struct Case
    {
        float seconds, rate, want;
    };
    // A zero rate or zero time must give exactly no offset, so a still hatch sits at its base
    // position; the other rows pin the noise values.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f},
        {7.25f, 0.0f, 0.0f},
        {0.0f, 3.0f, 0.0f},
        {1.0f, 1.0f, -0.57421875f},
        {2.5f, 1.0f, -0.5205078f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at rate " << c.rate);
        const float offset = CrossHatchPostProcess::HatchOffset(c.seconds, c.rate);
        EXPECT_NEAR(offset, c.want, 1e-6f);
        EXPECT_GT(offset, -1.0f);
        EXPECT_LT(offset, 1.0f);
    }
}

TEST(CrossHatchTest, ReportsItsEnvelopesInOrder)
{
    CrossHatchPostProcess node;
    // Eight slots for six envelopes: the returned 6 is the node's own count, not the array's
    // limit.
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 6);
    EXPECT_EQ(envelopes[2], &node.m_amount);
    EXPECT_EQ(envelopes[3], &node.m_hatchTextureScale);
    EXPECT_EQ(envelopes[4], &node.m_intensity);
    EXPECT_EQ(envelopes[5], &node.m_animationRate);
}

} // namespace
} // namespace Halvenmark::Fwd::CrossHatchTests
