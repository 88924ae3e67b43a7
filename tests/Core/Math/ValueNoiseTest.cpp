#include "Core/Math/ValueNoise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Halvenmark::Core {
namespace {

TEST(ValueNoiseTest, LatticePointsGiveTheirHashedValue)
{
    // Point (1, 2, 3) with seed 5 is number 1 + 114 + 339 + 5 = 459.
    EXPECT_NEAR(ValueNoise3(1.0f, 2.0f, 3.0f, 5), -0.76513302f, 1e-6f);
    // The same number reached through the seed alone.
    EXPECT_EQ(ValueNoise3(0.0f, 0.0f, 0.0f, 459), ValueNoise3(1.0f, 2.0f, 3.0f, 5));
    EXPECT_NEAR(ValueNoise3(0.0f, 0.0f, 0.0f, 0), -0.28179097f, 1e-6f);
    // The fractal of the origin sums 15/16 of that value.
    EXPECT_NEAR(ValueNoiseFractal(0.0f, 0.0f, 0.0f), 0.9375f * -0.28179097f, 1e-6f);
}

TEST(ValueNoiseTest, ValuesBlendWithinRange)
{
    for (int i = 0; i < 2000; ++i)
    {
        const float x = i * 0.0731f - 70.0f;
        const float v = ValueNoise3(x, 0.37f * x, 5.0f - x, -17);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
    }
    // Halfway along x the cubic fade is one half: the mean of the two ends.
    const float a = ValueNoise3(4.0f, 1.0f, 1.0f, 2);
    const float b = ValueNoise3(5.0f, 1.0f, 1.0f, 2);
    EXPECT_NEAR(ValueNoise3(4.5f, 1.0f, 1.0f, 2), 0.5f * (a + b), 1e-6f);

    // Far coordinates keep the low bits of their lattice cell.
    EXPECT_EQ(ValueNoise3(4294967296.0f, 2.0f, 3.0f, 5), ValueNoise3(0.0f, 2.0f, 3.0f, 5));
    EXPECT_TRUE(std::isfinite(ValueNoise3(3e38f, -3e38f, 1e20f, 0)));
}

} // namespace
} // namespace Halvenmark::Core
