#include "Core/Math/Random.h"


#include <gtest/gtest.h>

#include <cmath>

namespace Halvenmark::Core {
namespace {

// The Gaussian's cached second value outlives reseeding; leave it empty so a
// test starts from a known point whatever ran before.
void EmptyGaussianCache()
{
    SeedRandom(1);
    RandomGaussian();
    // 41 is the first draw after seeding 1: when it still comes, the call
    // above returned a cached value without drawing and the cache is empty.
    if (Random() != 41)
        RandomGaussian();
}

TEST(RandomTest, GeneratorFollowsItsRecurrenceFromTheSeed)
{
    SeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Random(), value);

    // Reseeding replays the sequence.
    SeedRandom(1);
    EXPECT_EQ(Random(), 41);
}

TEST(RandomTest, RandomFloatReachesBothEnds)
{
    // Seeds whose first step lands on the wanted state: the step inverted
    // with 0xB9B33155, the inverse of 214013 modulo 2^32.
    const uint32_t zeroDrawSeed = (0u - 2531011u) * 0xB9B33155u;
    SeedRandom(zeroDrawSeed);
    EXPECT_EQ(Random(), 0);
    SeedRandom(zeroDrawSeed);
    EXPECT_EQ(RandomFloat(2.0f, 5.0f), 2.0f);

    const uint32_t maxDrawSeed = (0x7FFF0000u - 2531011u) * 0xB9B33155u;
    SeedRandom(maxDrawSeed);
    EXPECT_EQ(Random(), 32767);
    SeedRandom(maxDrawSeed);
    EXPECT_EQ(RandomFloat(2.0f, 5.0f), 5.0f);
}

TEST(RandomTest, RandomIntStaysInRangeAndEmptyRangesGiveMin)
{
    struct Case
    {
        int min;
        int max;
    };
    const Case cases[] = {{3, 3}, {0, 9}, {-5, 5}, {7, 6}, {10, 0}, {-2147483647 - 1, 2147483647}};
    SeedRandom(99);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        for (int i = 0; i < 200; ++i)
        {
            const int v = RandomInt(c.min, c.max);
            if (c.max < c.min)
            {
                EXPECT_EQ(v, c.min);
            }
            else
            {
                EXPECT_GE(v, c.min);
                EXPECT_LE(v, c.max);
            }
        }
    }
}

TEST(RandomTest, GaussianReturnsAPairFromOneAcceptedPoint)
{
    EmptyGaussianCache();
    SeedRandom(1);
    // Draws 41 and 18467 are accepted: u = -0.99750, v = 0.12717.
    EXPECT_NEAR(RandomGaussian(), -0.5252089f, 1e-5f);
    // The second value comes from the cache and draws nothing.
    EXPECT_NEAR(RandomGaussian(), 0.5287105f, 1e-5f);
    EXPECT_EQ(Random(), 19169);
}

TEST(RandomTest, HashHasFixedValues)
{
    struct Case
    {
        uint32_t n;
        uint32_t hash;
    };
    const Case cases[] = {{0u, 0x09449553u},
                          {1u, 0x20B1B623u},
                          {2u, 0x71CABD6Fu},
                          {12345u, 0x16B8320Bu},
                          {0xFFFFFFFFu, 0xC467C93Fu}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(RandomHash(c.n), c.hash);
    }
}

TEST(RandomTest, HashRangeScalesTheHashIntoTheRange)
{
    EXPECT_FLOAT_EQ(RandomHashRange(5, 0.0f, 1.0f), 0.8516432f);
    EXPECT_FLOAT_EQ(RandomHashRange(5, -3.0f, 5.0f), 3.8131456f);
    EXPECT_EQ(RandomHashRange(5, 2.0f, 2.0f), 2.0f);
    for (uint32_t seed = 0; seed < 1000; ++seed)
    {
        const float v = RandomHashRange(seed, -1.0f, 1.0f);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(RandomTest, HashVectorsAdvanceTheCounter)
{
    uint32_t counter = 10;
    const Vector4 v = RandomHashVector4(counter, 0.0f, 1.0f);
    EXPECT_EQ(counter, 14u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[i], RandomHashRange(10 + i, 0.0f, 1.0f));

    for (uint32_t start = 0; start < 500; ++start)
    {
        uint32_t c3 = start;
        const Vector3 u3 = RandomUnitVector3(c3);
        EXPECT_NEAR(u3.Length(), 1.0f, 1e-6f);
        EXPECT_EQ((c3 - start) % 3, 0u);
        EXPECT_GT(c3, start);

        uint32_t c4 = start;
        const Vector4 u4 = RandomUnitVector4(c4);
        EXPECT_NEAR(std::sqrt(Vector4Dot(u4, u4)), 1.0f, 1e-6f);
        EXPECT_EQ((c4 - start) % 4, 0u);
        EXPECT_GT(c4, start);
    }
}

} // namespace
} // namespace Halvenmark::Core
