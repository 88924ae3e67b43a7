/*
 * Tests the seeded noise tables directly, then the noise functions built on them, in one to four
 * dimensions. The table tests check contents and shuffling; the function tests check zeros on the
 * lattice, bounded values, repeatability per seed and the blend between neighbouring slots.
 */
#include "Core/Math/HashNoise.h"

#include "Core/Math/MathUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Halvenmark::Core {
namespace {

// Splits a full turn into 256 steps, so k = 64 gives about 1.5708.
float Angle(int k)
{
    return 6.2831855f * static_cast<float>(k) / 256.0f;
}

TEST(HashNoiseTest, OneDimensionalValuesAreShuffledCosines)
{
    HashNoise1 noise(7);
    // Where the seeded shuffle moves the cosines of angles 82, 255, 97 and 248.
    const struct
    {
        int slot;
        int angle;
    } placed[] = {{0, 82}, {1, 255}, {2, 97}, {255, 248}};
    for (const auto& p : placed)
    {
        SCOPED_TRACE(p.slot);
        EXPECT_NEAR(noise.m_values[p.slot], std::cos(Angle(p.angle)), 1e-6f);
    }

    // Sorting both sides removes the shuffle, so equality shows that no cosine was lost or
    // duplicated. The comparison is exact, which is why the expected values come from Cos rather
    // than std::cos.
    std::vector<float> values(noise.m_values, noise.m_values + 256);
    std::vector<float> cosines;
    for (int k = 0; k < 256; ++k)
        cosines.push_back(Cos(Angle(k)));
    std::sort(values.begin(), values.end());
    std::sort(cosines.begin(), cosines.end());
    EXPECT_EQ(values, cosines);
}

TEST(HashNoiseTest, TablesAreUnitVectorsAndPermutations)
{
    HashNoise2 n2(11);
    auto n3 = std::make_unique<HashNoise3>(11u);
    auto n4 = std::make_unique<HashNoise4>(11u);
    std::vector<int> p4(n4->m_permutation, n4->m_permutation + 256);
    // The sorted check below would also accept an untouched identity table, so at least one entry
    // must have moved.
    bool shuffled = false;
    for (int k = 0; k < 256; ++k)
    {
        ASSERT_NEAR(std::sqrt(Vector2Dot(n2.m_vectors[k], n2.m_vectors[k])), 1.0f, 1e-6f);
        ASSERT_NEAR(n3->m_vectors[k].Length(), 1.0f, 1e-6f);
        ASSERT_NEAR(std::sqrt(Vector4Dot(n4->m_vectors[k], n4->m_vectors[k])), 1.0f, 1e-6f);
        // The three-dimensional noise shuffles its vectors, not its permutation.
        ASSERT_EQ(n3->m_permutation[k], k);
        shuffled = shuffled || p4[k] != k;
    }
    EXPECT_TRUE(shuffled);
    std::sort(p4.begin(), p4.end());
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(p4[k], k);
}

TEST(HashNoiseTest, NoisesVanishOnTheLatticeAndRepeatForTheSameSeed)
{
    HashNoise1 n1(3);
    HashNoise2 n2(3);
    auto n3 = std::make_unique<HashNoise3>(3u);
    auto n4 = std::make_unique<HashNoise4>(3u);
    auto n3Again = std::make_unique<HashNoise3>(3u);
    auto n3Other = std::make_unique<HashNoise3>(4u);
    // The steps run from -300 to 295 and so cross the 256-cell wrap in both directions.
    for (int i = -300; i <= 300; i += 7)
    {
        const float x = static_cast<float>(i);
        ASSERT_EQ(n1(x), 0.0f);
        ASSERT_EQ(n2(x, -x), 0.0f);
        ASSERT_EQ((*n3)(x, 5.0f, -x), 0.0f);
        ASSERT_EQ((*n4)(x, 5.0f, -x, 1.0f), 0.0f);
    }

    bool differs = false;
    for (int i = 0; i < 500; ++i)
    {
        const float x = i * 0.113f - 20.0f;
        const float y = i * 0.057f + 0.5f;
        const float values[] = {n1(x), n2(x, y), (*n3)(x, y, -y), (*n4)(x, y, -y, 0.3f * x)};
        for (float v : values)
        {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LE(std::fabs(v), 1.5f);
        }
        ASSERT_EQ((*n3)(x, y, -y), (*n3Again)(x, y, -y));
        differs = differs || (*n3)(x, y, -y) != (*n3Other)(x, y, -y);
    }
    EXPECT_TRUE(differs);

    // Coordinates far beyond the int range lie on lattice points.
    EXPECT_EQ(n1(3e12f), 0.0f);
    // Floats this large have no fractional part, so the offset within the cell is 0.
    EXPECT_EQ(n2(-3e12f, 1e30f), 0.0f);
    EXPECT_EQ((*n3)(3e38f, -3e38f, 5e9f), 0.0f);
    EXPECT_EQ((*n4)(3e12f, 1e20f, -2e10f, 4e9f), 0.0f);
}

TEST(HashNoiseTest, OneDimensionalNoiseBlendsTheTwoNeighbours)
{
    HashNoise1 noise(9);
    // At f = 0.5 the quintic fade is 0.5: 0.5 * (-0.5) * v[i+1] + 0.5 * 0.5 * v[i].
    const float expected = -0.25f * noise.m_values[4] + 0.25f * noise.m_values[3];
    // 3.5 lies halfway between slots 3 and 4.
    EXPECT_FLOAT_EQ(noise(3.5f), expected);
    // The lattice wraps every 256 cells.
    EXPECT_FLOAT_EQ(noise(3.5f + 256.0f), expected);
    // -252.5 has floor -253, which wraps to slot 3 (-253 + 256), and its fraction is again 0.5.
    EXPECT_FLOAT_EQ(noise(-252.5f), expected);
}

} // namespace
} // namespace Halvenmark::Core
