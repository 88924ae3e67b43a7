#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Fwd/ScreenSpaceLighting/AmbientOcclusionKernel.h"

namespace Halvenmark::Fwd {
namespace {

float Length(const Core::Vector4& p)
{
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

const float& HeightOf(const Core::Vector4* vectors, int32_t point)
{
    const Core::Vector4& v = vectors[point / 4];
    const float* parts[4] = {&v.x, &v.y, &v.z, &v.w};
    return *parts[point % 4];
}

TEST(AmbientOcclusionKernelTest, OrdinaryFramesShareOneKernel)
{
    AmbientOcclusionKernel first, second, blurred;
    first.Build(0, 0.2f);
    second.Build(0, 0.2f);
    blurred.Build(1, 0.2f);
    EXPECT_EQ(std::memcmp(first.m_points, second.m_points, sizeof(first.m_points)), 0);
    EXPECT_EQ(std::memcmp(first.m_heights, second.m_heights, sizeof(first.m_heights)), 0);
    // Another accumulation sample starts the generator elsewhere.
    EXPECT_NE(std::memcmp(first.m_points, blurred.m_points, sizeof(first.m_points)), 0);
}

// Over many seeds: every point lies within the radius and above the
// surface, its stored heights match it, and only the corner point of the
// grid can fall outside the disc, in which case it is marked, never NaN.
TEST(AmbientOcclusionKernelTest, PointsLieInTheHemisphereOrAreMarked)
{
    const float radius = 0.5f;
    int32_t markedKernels = 0;
    for (uint32_t seed = 0; seed < 3000; ++seed)
    {
        AmbientOcclusionKernel kernel;
        kernel.Build(seed, radius);
        for (int32_t i = 0; i < AmbientOcclusionKernel::kPoints; ++i)
        {
            const Core::Vector4& p = kernel.m_points[i];
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << seed << " " << i;
            const float length = Length(p);
            ASSERT_GE(length, 0.05f * radius - 1e-5f) << seed << " " << i;
            ASSERT_LE(length, radius + 1e-5f) << seed << " " << i;
            ASSERT_GE(p.z, 0.0f);
            ASSERT_EQ(HeightOf(kernel.m_heights, i), p.z);
            const float inverse = HeightOf(kernel.m_inverseHeights, i);
            ASSERT_TRUE(std::isfinite(inverse));
            if (kernel.IsMarked(i))
            {
                ASSERT_EQ(i, 0) << "only the grid's corner point can leave the disc";
                ASSERT_EQ(p.z, 0.0f);
                ASSERT_EQ(inverse, 0.0f);
                ++markedKernels;
            }
            else
            {
                ASSERT_EQ(p.w, 1.0f);
                ASSERT_GT(p.z, 0.0f) << seed << " " << i;
                ASSERT_NEAR(inverse * p.z, 1.0f, 1e-5f);
            }
        }
    }
    // The corner leaves the disc for a fair share of seeds, so the marking
    // is exercised.
    EXPECT_GT(markedKernels, 0);
    EXPECT_LT(markedKernels, 3000);
}

TEST(AmbientOcclusionKernelTest, GridCoversTheDiscInRows)
{
    AmbientOcclusionKernel kernel;
    kernel.Build(0, 1.0f);
    // Before scaling a point's direction keeps the grid cell's sign: row 0
    // is at negative y, column 5 at positive x.
    for (int32_t c = 0; c < AmbientOcclusionKernel::kGridSize; ++c)
        EXPECT_LT(kernel.m_points[c].y, 0.0f) << c;
    for (int32_t r = 0; r < AmbientOcclusionKernel::kGridSize; ++r)
        EXPECT_GT(kernel.m_points[r * AmbientOcclusionKernel::kGridSize + 5].x, 0.0f) << r;
}

} // namespace
} // namespace Halvenmark::Fwd
