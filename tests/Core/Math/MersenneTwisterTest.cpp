/*
 * Checks the twister by fixed reference draws, by comparing twisters whose seeds must act alike,
 * and by the statistics of its Gaussian. The sequence checks depend on draw order, so a draw added
 * or dropped inside the generator shows up here. Fixed seeds make even the statistical checks
 * repeatable.
 */
#include "Core/Math/MersenneTwister.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Halvenmark::Core {
namespace {

TEST(MersenneTwisterTest, SeedingFillsWordsByMultiplicationThenTempers)
{
    MersenneTwister mt;
    mt.Seed(1);
    // Reference outputs of standard regeneration and tempering over the
    // state 1, 69069, 69069^2, ...
    EXPECT_EQ(mt.Next(), 3796174982u);
    EXPECT_EQ(mt.Next(), 4182529786u);
    EXPECT_EQ(mt.Next(), 2180050607u);
    // Draw 1249 comes from the third regeneration.
    for (int i = 3; i < 1248; ++i)
        mt.Next();
    EXPECT_EQ(mt.Next(), 2005995233u);
}

TEST(MersenneTwisterTest, EvenSeedActsAsTheNextOddSeed)
{
    const uint32_t pairs[][2] = {{0, 1}, {2, 3}, {0x80000000u, 0x80000001u}};
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(pair[0]);
        MersenneTwister even;
        MersenneTwister odd;
        even.Seed(pair[0]);
        odd.Seed(pair[1]);
        // 700 draws run past the 624 words of state, so the comparison also covers the second
        // regeneration.
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ(even.Next(), odd.Next());
    }

    // An unseeded twister runs as if seeded with 1.
    MersenneTwister unseeded;
    MersenneTwister one;
    one.Seed(1);
    EXPECT_EQ(unseeded.Next(), one.Next());
}

TEST(MersenneTwisterTest, GaussianHasTheRequestedMeanAndDeviation)
{
    MersenneTwister a;
    MersenneTwister b;
    a.Seed(7);
    b.Seed(7);
    // The same draws scaled and shifted.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(a.Gaussian(3.0f, 2.0f), b.Gaussian(0.0f, 1.0f) * 2.0f + 3.0f, 1e-5f);

    MersenneTwister mt;
    mt.Seed(12345);
    const int n = 20000;
    double sum = 0.0;
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double g = mt.Gaussian(0.0f, 1.0f);
        ASSERT_TRUE(std::isfinite(g));
        sum += g;
        sumSquares += g * g;
    }
    const double mean = sum / n;
    // With n = 20000 the standard error is about 0.007 for the mean and 0.01 for the variance, so
    // the tolerances are roughly four and five of these wide.
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(sumSquares / n - mean * mean, 1.0, 0.05);
}

} // namespace
} // namespace Halvenmark::Core
