/*
 * Checks gradient noise from its tables up to its octave sums. Init draws gradients and a
 * permutation from the shared Random() stream, so the table test can replay that stream and
 * predict both the entries and the number of draws. The noise tests then rely on what the tables
 * imply: equal seeds agree, lattice points give zero, and fractals are weighted sums of the plain
 * noise calls.
 */
#include "Core/Math/PerlinNoise.h"

#include "Core/Math/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Halvenmark::Core {
namespace {

float GradientLength(const float* g, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s += g[i] * g[i];
    return std::sqrt(s);
}

TEST(PerlinNoiseTest, InitFillsTablesFromTheSharedGenerator)
{
    auto noise = std::make_unique<PerlinNoise>();
    noise->Init(1);

    // Entry 0 takes the first draws: 41 for the 1-component gradient, then
    // 18467 and 6334 for the 2-component one.
    EXPECT_FLOAT_EQ(noise->GetGradient1(0), ((41 & 0x1FF) - 256) / 256.0f);
    // 18467 & 0x1FF is 35, giving -221/256 = -0.863, and 6334 & 0x1FF is 190, giving -66/256 =
    // -0.258. The pair is then divided by its length, unlike the 1-component gradient.
    const float gx = ((18467 & 0x1FF) - 256) / 256.0f;
    const float gy = ((6334 & 0x1FF) - 256) / 256.0f;
    const float length = std::sqrt(gx * gx + gy * gy);
    EXPECT_FLOAT_EQ(noise->GetGradient2(0)[0], gx / length);
    EXPECT_FLOAT_EQ(noise->GetGradient2(0)[1], gy / length);

    // Ten draws per entry and 255 for the shuffle: the shared generator
    // continues from there.
    const int afterInit = Random();
    // The replay matches only if Init seeds the shared generator with its own argument. Ten draws
    // are 1 + 2 + 3 + 4 components, so 256 entries take 2560, and afterInit was draw 2816.
    SeedRandom(1);
    for (int i = 0; i < 2560 + 255; ++i)
        Random();
    EXPECT_EQ(Random(), afterInit);

    // The permutation holds 0..255 once each and its tail repeats its head.
    const int* p = noise->GetPermutation();
    std::vector<int> head(p, p + 256);
    std::sort(head.begin(), head.end());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(head[i], i);
    // An index from 0 to 513 thus reads the same entry as its value modulo 256.
    for (int i = 0; i < 258; ++i)
    {
        ASSERT_EQ(p[256 + i], p[i]);
        ASSERT_EQ(noise->GetGradient1(256 + i), noise->GetGradient1(i));
        ASSERT_EQ(noise->GetGradient3(256 + i)[2], noise->GetGradient3(i)[2]);
        ASSERT_EQ(noise->GetGradient4(256 + i)[3], noise->GetGradient4(i)[3]);
    }

    for (int i = 0; i < 256; ++i)
    {
        // The masked draw is 0 to 511, so this gradient runs from -1 to 255/256 and never reaches
        // 1.
        ASSERT_GE(noise->GetGradient1(i), -1.0f);
        ASSERT_LT(noise->GetGradient1(i), 1.0f);
        ASSERT_NEAR(GradientLength(noise->GetGradient2(i), 2), 1.0f, 1e-5f);
        ASSERT_NEAR(GradientLength(noise->GetGradient3(i), 3), 1.0f, 1e-5f);
        ASSERT_NEAR(GradientLength(noise->GetGradient4(i), 4), 1.0f, 1e-5f);
    }
}

TEST(PerlinNoiseTest, SameSeedGivesSameNoise)
{
    auto a = std::make_unique<PerlinNoise>();
    auto b = std::make_unique<PerlinNoise>();
    auto c = std::make_unique<PerlinNoise>();
    // All three are initialised before any is sampled, so tables shared between instances would
    // make a equal c and leave differs false.
    a->Init(42);
    b->Init(42);
    c->Init(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i)
    {
        const float x = i * 0.37f - 11.0f;
        ASSERT_EQ(a->Noise3(x, x * 0.5f, 2.0f - x), b->Noise3(x, x * 0.5f, 2.0f - x));
        ASSERT_EQ(a->Fractal4D(x, 1.5f, x, 0.25f), b->Fractal4D(x, 1.5f, x, 0.25f));
        differs = differs || a->Noise3(x, x * 0.5f, 2.0f - x) != c->Noise3(x, x * 0.5f, 2.0f - x);
    }
    EXPECT_TRUE(differs);
}

TEST(PerlinNoiseTest, NoiseVanishesOnTheLatticeAndStaysBounded)
{
    auto noise = std::make_unique<PerlinNoise>();
    noise->Init(7);
    // At a lattice point the offset to that corner is zero, and so is its dot product with any
    // gradient. These integers are exact in float, which allows the exact comparison.
    for (int i = -20; i <= 20; ++i)
    {
        const float x = static_cast<float>(i);
        EXPECT_EQ(noise->Noise1(x), 0.0f);
        EXPECT_EQ(noise->Noise2(x, 3.0f - x), 0.0f);
        EXPECT_EQ(noise->Noise3(x, 1.0f, -x), 0.0f);
        EXPECT_EQ(noise->Noise4(x, 2.0f, x, -5.0f), 0.0f);
    }

    // Noise functions all stuck at zero would pass the lattice and bound checks; this flag catches
    // them.
    bool nonZero = false;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = i * 0.173f - 50.0f;
        const float y = i * 0.071f;
        const float values[] = {noise->Noise1(x), noise->Noise2(x, y), noise->Noise3(x, y, 0.5f * x),
                                noise->Noise4(x, y, 0.5f * x, 0.3f)};
        for (float v : values)
        {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LE(std::fabs(v), 1.0f);
            nonZero = nonZero || v != 0.0f;
        }
    }
    EXPECT_TRUE(nonZero);

    // Coordinates far outside the int range still give a value.
    EXPECT_TRUE(std::isfinite(noise->Noise3(1e12f, -1e12f, 3e38f)));
}

TEST(PerlinNoiseTest, FractalSumsOctavesScaledByAlphaAndBeta)
{
    auto noise = std::make_unique<PerlinNoise>();
    noise->Init(3);
    noise->SetAlpha(3.0f);
    noise->SetBeta(1.5f);
    noise->SetOctaves(2);
    const float x = 1.3f;
    const float y = -0.6f;
    // The second octave samples at x * beta with weight 1 / alpha: noise at 1.3 plus a third of
    // the noise at 1.95.
    EXPECT_FLOAT_EQ(noise->Fractal1D(x), noise->Noise1(x) + noise->Noise1(x * 1.5f) / 3.0f);
    EXPECT_FLOAT_EQ(noise->Fractal2D(x, y), noise->Noise2(x, y) + noise->Noise2(x * 1.5f, y * 1.5f) / 3.0f);

    noise->SetOctaves(1);
    EXPECT_EQ(noise->Fractal3D(x, y, 0.2f), noise->Noise3(x, y, 0.2f));
    EXPECT_EQ(noise->Fractal4D(x, y, 0.2f, 0.9f), noise->Noise4(x, y, 0.2f, 0.9f));
}

TEST(PerlinNoiseTest, OctaveCountOutsideOneToThirtyTwoIsIgnored)
{
    PerlinNoise noise;
    EXPECT_EQ(noise.GetOctaves(), 8u);
    EXPECT_EQ(noise.GetAlpha(), 2.0f);
    EXPECT_EQ(noise.GetBeta(), 2.0f);
    struct Case
    {
        unsigned requested;
        unsigned result;
    };
    // The cases run in order on one object, and a rejected count leaves the last accepted one. 0
    // and 33 therefore keep the default 8, while 0xFFFFFFFF keeps the 1 set just before it.
    const Case cases[] = {{0, 8}, {33, 8}, {32, 32}, {1, 1}, {0xFFFFFFFFu, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        noise.SetOctaves(c.requested);
        EXPECT_EQ(noise.GetOctaves(), c.result);
    }
}

} // namespace
} // namespace Halvenmark::Core
