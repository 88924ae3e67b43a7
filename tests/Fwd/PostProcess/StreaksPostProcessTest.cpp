#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Fwd/PostProcess/Glow/StreaksPostProcessNode.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::StreaksPostProcessTests {
namespace {

TEST(StreaksPostProcessTest, DirectionCountTruncatesAndKeepsAtLeastOne)
{
    struct Case
    {
        float angles;
        int32_t want;
    };
    for (const Case& c : {Case{0.0f, 1}, Case{-3.0f, 1}, Case{1.9f, 1}, Case{2.9f, 2}, Case{7.0f, 7},
                          Case{NAN, 1}, Case{1e12f, StreaksPostProcessNode::kMaxDirections}})
        EXPECT_EQ(StreaksPostProcessNode::DirectionCount(c.angles), c.want) << c.angles;
}

TEST(StreaksPostProcessTest, DefaultDirectionOnAFullHdLayer)
{
    // One angle at 45 degrees, length 1, on the 960 x 540 half-size image.
    const Core::Vector2 d = StreaksPostProcessNode::StreakDirection(0, 45.0f, 90.0f, 1.0f, 960, 540);
    EXPECT_NEAR(d.x, 0.000737f, 5e-7f);
    EXPECT_NEAR(d.y, 0.001309f, 5e-7f);
    // The second direction turns by the step.
    const Core::Vector2 e = StreaksPostProcessNode::StreakDirection(1, 45.0f, 90.0f, 1.0f, 960, 540);
    EXPECT_NEAR(e.x, -0.000737f, 5e-7f);
    EXPECT_NEAR(e.y, 0.001309f, 5e-7f);
}

} // namespace
} // namespace Halvenmark::Fwd::StreaksPostProcessTests
