/*
 * Checks the sample sets by properties that hold whatever the shuffle: which strata are used, unit
 * length, height distribution and spacing. The caller owns the counter, and each stratified or
 * random call moves it on by two per sample, so equal starting counters replay equal sets. The
 * relaxation functions take an iteration count instead of a counter.
 */
#include "Core/Math/Sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Halvenmark::Core {
namespace {

// Sorting one axis removes the shuffled order, so the set of strata can be compared directly.
std::vector<float> Sorted(const std::vector<Vector3>& samples, int axis)
{
    std::vector<float> values;
    for (const Vector3& s : samples)
        values.push_back(s[axis]);
    std::sort(values.begin(), values.end());
    return values;
}

TEST(SamplingTest, StratifiedSetHasOneSamplePerRowAndColumn)
{
    const int counts[] = {1, 4, 7, 64};
    for (int count : counts)
    {
        SCOPED_TRACE(count);
        // The z of 9 is a marker: the 2D sampler must write x and y only.
        std::vector<Vector3> samples(count, Vector3(0.0f, 0.0f, 9.0f));
        uint32_t counter = 100;
        StratifiedSamples2D(count, samples.data(), counter);
        EXPECT_EQ(counter, 100u + 2u * count);

        // The strata are a running sum of 1 / count.
        std::vector<float> strata;
        // The vectors are compared exactly, so this must add in float just as described. For 7, k
        // / 7.0f could round differently from the k-th partial sum.
        float s = 0.0f;
        for (int i = 0; i < count; ++i, s += 1.0f / count)
            strata.push_back(s);
        EXPECT_EQ(Sorted(samples, 0), strata);
        EXPECT_EQ(Sorted(samples, 1), strata);
        for (const Vector3& v : samples)
            EXPECT_EQ(v.z, 9.0f);
    }

    std::vector<Vector3> four(4);
    uint32_t counter = 1;
    StratifiedSamples2D(4, four.data(), counter);
    EXPECT_EQ(Sorted(four, 0), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
}

TEST(SamplingTest, SameCounterGivesSameSet)
{
    std::vector<Vector3> a(32);
    std::vector<Vector3> b(32);
    std::vector<Vector3> c(32);
    uint32_t ca = 5;
    uint32_t cb = 5;
    // Starting one draw later is enough to change the set.
    uint32_t cc = 6;
    CosineHemisphereSamples(a.data(), 32, ca);
    CosineHemisphereSamples(b.data(), 32, cb);
    CosineHemisphereSamples(c.data(), 32, cc);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ca, cb);
    EXPECT_NE(a, c);
}

TEST(SamplingTest, DirectionSetsAreUnitAndPlacedAsTheirDensityWants)
{
    const int count = 50;
    std::vector<Vector3> hemisphere(count);
    std::vector<Vector3> sphere(count);
    uint32_t counter = 77;
    CosineHemisphereSamples(hemisphere.data(), count, counter);
    UniformSphereSamples(sphere.data(), count, counter);

    double meanZ = 0.0;
    for (const Vector3& v : hemisphere)
    {
        EXPECT_NEAR(v.Length(), 1.0f, 1e-5f);
        EXPECT_GE(v.z, 0.0f);
        meanZ += v.z;
    }
    // Cosine weighting puts the mean height at 2/3.
    EXPECT_NEAR(meanZ / count, 2.0 / 3.0, 0.02);

    // A uniform sphere's heights are the strata spread over [-1, 1).
    const std::vector<float> z = Sorted(sphere, 2);
    for (int k = 0; k < count; ++k)
    {
        EXPECT_NEAR(sphere[k].Length(), 1.0f, 1e-5f);
        // Heights run from -1 at k = 0 to 0.96 at k = 49. z is sorted, so z[k] need not belong to
        // sphere[k].
        EXPECT_NEAR(z[k], 2.0f * k / count - 1.0f, 1e-5f);
    }
}

TEST(SamplingTest, ZeroCountWritesNothing)
{
    // A single vector stands in for the array, so a write for any of the zero or negative counts
    // would change it.
    Vector3 untouched(1.0f, 2.0f, 3.0f);
    uint32_t counter = 3;
    StratifiedSamples2D(0, &untouched, counter);
    CosineHemisphereSamples(&untouched, 0, counter);
    UniformSphereSamples(&untouched, -4, counter);
    RelaxSpherePoints(&untouched, 0, 10);
    RelaxHemispherePoints(&untouched, 0, 10);
    EXPECT_EQ(untouched, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(counter, 3u);
}

TEST(SamplingTest, HemisphereDirectionIsUpperUnitVector)
{
    uint32_t counter = 0;
    for (int i = 0; i < 200; ++i)
    {
        Vector3 d;
        RandomHemisphereDirection(d, counter);
        ASSERT_NEAR(d.Length(), 1.0f, 1e-5f);
        ASSERT_GE(d.z, 0.0f);
    }
    // Two draws for each of the 200 directions.
    EXPECT_EQ(counter, 400u);
}

float SmallestDistance(const std::vector<Vector3>& points)
{
    // Distances on the unit sphere are at most 2, so the first pair replaces this start value.
    // Fewer than two points would return it unchanged.
    float best = 1e30f;
    for (size_t a = 0; a < points.size(); ++a)
        for (size_t b = a + 1; b < points.size(); ++b)
            best = std::min(best, (points[b] - points[a]).Length());
    return best;
}

TEST(SamplingTest, RelaxationSpreadsPointsApart)
{
    const int count = 40;
    std::vector<Vector3> start(count);
    std::vector<Vector3> relaxed(count);
    // Zero iterations give the initial placement alone, the baseline that 400 iterations must
    // improve on.
    RelaxSpherePoints(start.data(), count, 0);
    RelaxSpherePoints(relaxed.data(), count, 400);
    for (const Vector3& p : relaxed)
        EXPECT_NEAR(p.Length(), 1.0f, 1e-5f);
    EXPECT_GT(SmallestDistance(relaxed), SmallestDistance(start));

    std::vector<Vector3> upper(count);
    RelaxHemispherePoints(upper.data(), count, 400);
    for (const Vector3& p : upper)
    {
        EXPECT_NEAR(p.Length(), 1.0f, 1e-5f);
        // Repulsion alone could push points below the equator, so the hemisphere version must also
        // keep z from going negative.
        EXPECT_GE(p.z, 0.0f);
    }

    // One point cannot be relaxed; it is still placed.
    Vector3 single;
    RelaxSpherePoints(&single, 1, 5);
    EXPECT_NEAR(single.Length(), 1.0f, 1e-5f);
}

} // namespace
} // namespace Halvenmark::Core
