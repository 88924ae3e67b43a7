#include "Core/Math/Sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The sky light's direction sets: Latin-hypercube strata, cosine-weighted
// hemisphere and uniform sphere directions from them.

namespace Halvenmark::Core {
namespace {

TEST(SkySamplingTest, LatinHypercubePointsHoldEveryStratumOncePerAxis)
{
    for (int n : {1, 2, 16, 257})
    {
        SCOPED_TRACE(n);
        std::vector<Vector2> points(static_cast<size_t>(n));
        uint32_t seed = 1;
        GenerateLatinHypercubeSamples2D(n, points.data(), &seed);
        // Two draws a point.
        EXPECT_EQ(seed, 1u + 2u * uint32_t(n));
        std::vector<int> xs(static_cast<size_t>(n), 0), ys(static_cast<size_t>(n), 0);
        for (const Vector2& p : points)
        {
            const int kx = int(std::lround(p.x * float(n)));
            const int ky = int(std::lround(p.y * float(n)));
            ASSERT_GE(kx, 0);
            ASSERT_LT(kx, n);
            ASSERT_GE(ky, 0);
            ASSERT_LT(ky, n);
            EXPECT_FLOAT_EQ(p.x, float(kx) / float(n));
            ++xs[size_t(kx)];
            ++ys[size_t(ky)];
        }
        EXPECT_TRUE(std::all_of(xs.begin(), xs.end(), [](int c) { return c == 1; }));
        EXPECT_TRUE(std::all_of(ys.begin(), ys.end(), [](int c) { return c == 1; }));
    }
    // The same seed gives the same set; the axes are shuffled apart.
    std::vector<Vector2> a(64), b(64);
    uint32_t s1 = 1, s2 = 1;
    GenerateLatinHypercubeSamples2D(64, a.data(), &s1);
    GenerateLatinHypercubeSamples2D(64, b.data(), &s2);
    int sameAxes = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
        sameAxes += a[i].x == a[i].y;
    }
    EXPECT_LT(sameAxes, 8);
}

TEST(SkySamplingTest, DirectionsAreUnitAndSpreadAsTheirDensity)
{
    constexpr int kCount = 256;
    std::vector<Vector3> hemisphere(kCount), sphere(kCount);
    GenerateCosineHemisphereDirections(hemisphere.data(), kCount, 1);
    GenerateSphereDirections(sphere.data(), kCount, 1);
    double meanCosineZ = 0.0, meanSphereZ = 0.0, expectedCosineZ = 0.0;
    int below = 0;
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_NEAR(hemisphere[size_t(i)].Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(sphere[size_t(i)].Length(), 1.0f, 1e-5f);
        EXPECT_GE(hemisphere[size_t(i)].z, 0.0f);
        meanCosineZ += hemisphere[size_t(i)].z;
        meanSphereZ += sphere[size_t(i)].z;
        below += sphere[size_t(i)].z < 0.0f;
        // z = sqrt(u) over the strata u = k / n.
        expectedCosineZ += std::sqrt(double(i) / kCount);
    }
    // The strata fix the z values exactly; only their pairing with the
    // angles is random.
    EXPECT_NEAR(meanCosineZ / kCount, expectedCosineZ / kCount, 1e-5);
    EXPECT_NEAR(meanSphereZ / kCount, -1.0 / kCount, 1e-5);
    EXPECT_EQ(below, kCount / 2);
}

} // namespace
} // namespace Halvenmark::Core
