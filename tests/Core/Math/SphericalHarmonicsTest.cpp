/*
 * Checks the nine-term spherical harmonics basis and the functions built on it. A direction is
 * turned into basis values, coloured samples are accumulated as weighted products of those values,
 * and irradiance is read back by weighting the bands. The accumulators hold four floats per term
 * and the irradiance coefficients three, so the two arrays are not interchangeable. The scale
 * lookups are tested on their own at the end.
 */
#include "Core/Math/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Halvenmark::Core {
namespace {

TEST(SphericalHarmonicsTest, BasisValuesAtAxisDirections)
{
    struct Case
    {
        Vector3 direction;
        float basis[9];
    };
    // The axis directions isolate the linear terms and show their order and sign: term 1 follows
    // -y, term 2 follows z and term 3 follows -x.
    const Case cases[] = {
        {{0, 0, 1}, {0.2820948f, 0, 0.48860252f, 0, 0, 0, 0.63078313f, 0, 0}},
        {{1, 0, 0}, {0.2820948f, 0, 0, -0.48860252f, 0, 0, -0.31539157f, 0, 0.54627424f}},
        {{0, 1, 0}, {0.2820948f, -0.48860252f, 0, 0, 0, 0, -0.31539157f, 0, -0.54627424f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
        float basis[9];
        SHBasis9(c.direction.x, c.direction.y, c.direction.z, basis);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(basis[k], c.basis[k], 1e-7f) << k;

        // The fifth slot is a sentinel: SHBasis4 must write four values and leave 123 in place.
        float first[5] = {0, 0, 0, 0, 123.0f};
        SHBasis4(c.direction.x, c.direction.y, c.direction.z, first);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(first[k], basis[k]);
        EXPECT_EQ(first[4], 123.0f);
    }

    // The mixed terms at a diagonal.
    const float h = std::sqrt(0.5f);
    float basis[9];
    SHBasis9(h, h, 0.0f, basis);
    // With x = y = sqrt(0.5) the product xy is 0.5, hence half the constant. Term 8 follows x² -
    // y² and cancels here.
    EXPECT_NEAR(basis[4], 1.0925485f * 0.5f, 1e-6f);
    EXPECT_NEAR(basis[8], 0.0f, 1e-7f);
    SHBasis9(0.0f, h, h, basis);
    EXPECT_NEAR(basis[5], -1.0925485f * 0.5f, 1e-6f);
    SHBasis9(h, 0.0f, h, basis);
    EXPECT_NEAR(basis[7], -1.0925485f * 0.5f, 1e-6f);
}

TEST(SphericalHarmonicsTest, SamplesAccumulateLinearlyInTheWeight)
{
    const Vector3 direction(0.48f, -0.6f, 0.64f);
    const Colour colour(0.25f, 0.5f, 1.0f, 2.0f);
    // The arrays must start at zero because SHAddSample adds to what they hold.
    float twice[36] = {};
    float once[36] = {};
    SHAddSample(twice, direction, colour, 0.75f);
    SHAddSample(twice, direction, colour, 0.75f);
    SHAddSample(once, direction, colour, 1.5f);
    for (int i = 0; i < 36; ++i)
        EXPECT_NEAR(twice[i], once[i], 1e-6f) << i;

    float basis[9];
    SHBasis9(direction.x, direction.y, direction.z, basis);
    float fixed[36] = {};
    SHAddSampleFixedWeight(fixed, direction, colour);
    for (int k = 0; k < 9; ++k)
    {
        // Offsets 1 and 3 within a term are green and alpha, so the colour factors are 0.5 and
        // 2.0.
        EXPECT_NEAR(fixed[4 * k + 1], 0.5f * basis[k] * 2.956793f, 1e-6f) << k;
        EXPECT_NEAR(fixed[4 * k + 3], 2.0f * basis[k] * 2.956793f, 1e-6f) << k;
    }
}

TEST(SphericalHarmonicsTest, IrradianceWeighsTheBands)
{
    float basis[9];
    SHBasis9(0.0f, 0.6f, 0.8f, basis);

    // Only the constant term: its value in every direction.
    float coefficients[27] = {1, 1, 1};
    // The output starts at 5 to show that the evaluation overwrites it and does not add to it.
    Vector3 out(5, 5, 5);
    SHEvaluateIrradiance(out, coefficients, basis);
    EXPECT_EQ(out, Vector3(0.2820948f, 0.2820948f, 0.2820948f));

    // One term of each higher band, in one channel each.
    float banded[27] = {};
    // Terms 1 to 3 form band 1 and terms 4 to 8 band 2, with three channels per term, so the index
    // is 3 * term + channel.
    banded[3 * 2 + 0] = 1.0f; // band 1, red
    banded[3 * 6 + 1] = 1.0f; // band 2, green
    SHEvaluateIrradiance(out, banded, basis);
    EXPECT_NEAR(out.x, 0.6666667f * basis[2], 1e-7f);
    // For z = 0.8 term 6 is 0.31539157 * (3 * 0.64 - 1) = 0.29016, and a quarter of that is
    // 0.07254.
    EXPECT_NEAR(out.y, 0.25f * basis[6], 1e-7f);
    EXPECT_EQ(out.z, 0.0f);
}

TEST(SphericalHarmonicsTest, ScaleTables)
{
    // The indices sit on both sides of the steps at 2 to 3 and 4 to 5, with one negative and one
    // far past the end to show that the outer values carry on.
    const struct
    {
        int index;
        float scale;
    } bands[] = {{-1, 0.75f}, {0, 0.75f}, {2, 0.75f}, {3, 1.0625f}, {4, 1.0625f}, {5, 0.96875f}, {100, 0.96875f}};
    for (const auto& b : bands)
        EXPECT_EQ(SHBandScale(b.index), b.scale) << b.index;

    EXPECT_NEAR(SHOddScale(0), 2.0f * std::sqrt(3.14159265f), 1e-5f);
    EXPECT_NEAR(SHOddScale(1), 6.0f * std::sqrt(3.0f * 3.14159265f), 1e-4f);
}

} // namespace
} // namespace Halvenmark::Core
