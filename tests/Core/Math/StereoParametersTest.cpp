/*
 * Tests a record of stereo viewing parameters whose fields depend on each other: screen size,
 * viewing distance, camera separation, convergence and the near and far limits. The Update methods
 * recompute one group of fields from the others, so a test sets the inputs first and then calls
 * the matching method. The Fit methods and Adjust solve for the rig that puts given depths at
 * given parallaxes. Lengths are in metres except the diagonal, and parallaxes are percentages of
 * the screen width.
 */
#include "Core/Math/StereoParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Halvenmark::Core {
namespace {

// Marks a result with no finite value. It is compared exactly, so the methods must return this
// very constant.
constexpr float kInfinite = StereoParameters::kInfinite;

TEST(StereoParametersTest, DefaultsDescribeA24InchScreen)
{
    const StereoParameters p;
    // The diagonal of 24 inches is 0.6096 m. The 45 degree angle makes width and height equal,
    // 0.43105 m each.
    const double width = 0.6096 * std::cos(M_PI / 4.0);
    EXPECT_FLOAT_EQ(p.m_eyeSeparation, 0.064f);
    EXPECT_NEAR(p.m_screenWidth, width, 1e-6);
    EXPECT_NEAR(p.m_screenHeight, 0.6096 * std::sin(M_PI / 4.0), 1e-6);
    EXPECT_EQ(p.m_screenDiagonal, 24.0f);
    EXPECT_NEAR(p.m_viewingDistance, 0.5203f, 1e-4f);
    // Half the width over tan(22.5°) is the distance at which the screen fills a 45 degree view:
    // 0.21553 / 0.41421 = 0.5203.
    EXPECT_NEAR(p.m_viewingDistance, (width / 2.0) / std::tan(M_PI / 8.0), 1e-6);
    EXPECT_FLOAT_EQ(p.m_nearParallax, -0.2f);
    EXPECT_FLOAT_EQ(p.m_farParallax, 2.0f);
    EXPECT_FLOAT_EQ(p.m_cameraSeparation, 1e-4f);
    EXPECT_FLOAT_EQ(p.m_parallaxAtInfinity, 1e-4f);
    // Equal separation and parallax at infinity: convergence at the viewing distance.
    EXPECT_FLOAT_EQ(p.m_convergenceDistance, p.m_viewingDistance);
    EXPECT_FLOAT_EQ(p.m_nearDistance, 0.1f);
    EXPECT_FLOAT_EQ(p.m_farDistance, 10.0f);
}

TEST(StereoParametersTest, ParallaxAndDistanceConvertBothWays)
{
    StereoParameters p;
    // Distances at or behind the viewer give the infinite marker instead of a division by zero or
    // a flipped sign.
    EXPECT_EQ(p.ParallaxForDistance(0.0f), kInfinite);
    EXPECT_EQ(p.ParallaxForDistance(-1.0f), kInfinite);
    EXPECT_NEAR(p.ParallaxForDistance(p.m_convergenceDistance), 0.0f, 1e-6f);
    // Beyond convergence the parallax is positive and approaches P at infinity.
    EXPECT_GT(p.ParallaxForDistance(5.0f), 0.0f);
    // The parallax at infinity is stored as a length; multiplying by 100 and dividing by the
    // screen width turns it into the percentage used here.
    EXPECT_LT(p.ParallaxForDistance(1e6f), 100.0f * p.m_parallaxAtInfinity / p.m_screenWidth);

    for (float z : {0.2f, 0.5203f, 3.0f})
    {
        SCOPED_TRACE(z);
        // The tolerance grows with z, because the error of the round trip is relative to the
        // depth.
        EXPECT_NEAR(p.DistanceForParallax(p.ParallaxForDistance(z)), z, z * 1e-3f);
    }
    // A parallax at or beyond the one at infinity has no finite depth.
    EXPECT_EQ(p.DistanceForParallax(100.0f * p.m_parallaxAtInfinity / p.m_screenWidth), kInfinite);

    // The marker passes straight into the field, so code reading the near parallax must expect it.
    p.m_nearDistance = 0.0f;
    p.UpdateParallax();
    EXPECT_EQ(p.m_nearParallax, kInfinite);
}

TEST(StereoParametersTest, ConvergenceAndParallaxAtInfinityAreConsistent)
{
    StereoParameters p;
    p.m_cameraSeparation = 0.05f;
    p.m_convergenceDistance = 2.0f;
    p.UpdateParallaxAtInfinity();
    // The product is 0.5203 / 2 * 0.05 = 0.0130. UpdateConvergence then inverts the same relation
    // and must return 2.
    EXPECT_FLOAT_EQ(p.m_parallaxAtInfinity, p.m_viewingDistance / 2.0f * 0.05f);
    p.UpdateConvergence();
    EXPECT_FLOAT_EQ(p.m_convergenceDistance, 2.0f);

    p.m_parallaxAtInfinity = 0.0f;
    p.UpdateConvergence();
    EXPECT_EQ(p.m_convergenceDistance, kInfinite);
    // Each of the two values is a divisor in the other's formula, so zero is tested in both
    // directions. Convergence is reset here because the call above left it infinite.
    p.m_convergenceDistance = 0.0f;
    p.UpdateParallaxAtInfinity();
    EXPECT_EQ(p.m_parallaxAtInfinity, kInfinite);
}

TEST(StereoParametersTest, FitSeparationPlacesBothDistancesAtTheirParallaxes)
{
    StereoParameters p;
    p.m_nearDistance = 1.0f;
    p.m_farDistance = 20.0f;
    // Two depths and two parallaxes fix two unknowns, so this sets the convergence as well as the
    // separation.
    p.FitSeparation();
    EXPECT_GT(p.m_cameraSeparation, 0.0f);
    EXPECT_NEAR(p.ParallaxForDistance(1.0f), -0.2f, 1e-4f);
    EXPECT_NEAR(p.ParallaxForDistance(20.0f), 2.0f, 1e-4f);

    p.UpdateDistances();
    EXPECT_NEAR(p.m_nearDistance, 1.0f, 1e-3f);
    // The far tolerance is looser because parallax flattens with distance: a tiny parallax error
    // there shifts the depth much more than it does near the viewer.
    EXPECT_NEAR(p.m_farDistance, 20.0f, 1e-2f);

    // An empty depth range leaves the record alone.
    StereoParameters flat;
    // One depth cannot have two different parallaxes, so no separation solves this case.
    flat.m_nearDistance = flat.m_farDistance = 3.0f;
    const float separation = flat.m_cameraSeparation;
    flat.FitSeparation();
    EXPECT_EQ(flat.m_cameraSeparation, separation);
}

TEST(StereoParametersTest, FitNearDistanceKeepsSeparationAndSpan)
{
    StereoParameters p;
    p.m_nearDistance = 1.0f;
    p.m_farDistance = 20.0f;
    p.FitSeparation();
    const float separation = p.m_cameraSeparation;
    // Start from a wrong near distance with the same span.
    p.m_nearDistance = 3.0f;
    // The span stays 19, as in 1 to 20. FitNearDistance must move both limits back by 2 together
    // while the separation stays fixed.
    p.m_farDistance = 22.0f;
    p.FitNearDistance();
    EXPECT_EQ(p.m_cameraSeparation, separation);
    EXPECT_NEAR(p.m_nearDistance, 1.0f, 1e-4f);
    EXPECT_NEAR(p.m_farDistance, 20.0f, 1e-3f);
    EXPECT_NEAR(p.ParallaxForDistance(p.m_farDistance), 2.0f, 1e-4f);
}

// One set of switches for Adjust; the name appears in the failure trace.
struct AdjustCase
{
    const char* name;
    // Mode 0 keeps the far parallax, 1 keeps the near parallax and 2 puts the convergence at the
    // near distance.
    int mode;
    bool fixedSeparation;
    bool limit;
};

TEST(StereoParametersTest, AdjustSatisfiesItsRelationsAndLimits)
{
    const AdjustCase cases[] = {
        {"keep far", 0, false, false},
        {"keep near", 1, false, false},
        {"converge at near", 2, false, false},
        {"keep far, limited", 0, false, true},
    };
    for (const AdjustCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        StereoParameters p;
        p.m_farParallax = 12.0f; // 5 cm on the default screen, within the eye separation
        // The first three numbers are the wanted near distance, its lower limit and the far
        // distance. The next two are a separation limit and a nearest depth, and 0 switches either
        // of them off.
        ASSERT_TRUE(p.Adjust(0.5f, 0.2f, 30.0f, 0.0f, 0.0f, c.mode, c.fixedSeparation, c.limit));
        EXPECT_FLOAT_EQ(p.m_nearDistance, 0.5f);
        // The span from -0.2 to 12 is 12.2 and holds in each mode: when one parallax moves, the
        // other moves with it.
        EXPECT_FLOAT_EQ(std::fabs(p.m_farParallax - p.m_nearParallax), 12.2f);
        EXPECT_NEAR(p.ParallaxForDistance(p.m_nearDistance), p.m_nearParallax, 1e-3f);
        EXPECT_NEAR(p.ParallaxForDistance(p.m_farDistance), p.m_farParallax, 1e-3f);
        if (c.mode == 2)
        {
            EXPECT_NEAR(p.m_convergenceDistance, 0.5f, 1e-4f);
        }
    }

    // The far parallax is held to the eye separation.
    StereoParameters limited;
    limited.m_farParallax = 40.0f;
    ASSERT_TRUE(limited.Adjust(0.5f, 0.2f, 30.0f, 0.0f, 0.0f, 0, false, true));
    // 40 percent of 0.431 m would be 0.172 m, wider than the eyes; held to 0.064 m it becomes
    // about 14.8 percent.
    EXPECT_NEAR(limited.m_farParallax / 100.0f * limited.m_screenWidth, 0.064f, 1e-6f);

    // The near distance is clamped between the near limit and the nearest depth.
    StereoParameters clamped;
    ASSERT_TRUE(clamped.Adjust(0.05f, 0.2f, 30.0f, 0.0f, 0.0f, 0, false, false));
    EXPECT_FLOAT_EQ(clamped.m_nearDistance, 0.2f);
    // The nearest depth of 1.5 pulls the wanted 2.0 forward, so that object is not cut off.
    ASSERT_TRUE(clamped.Adjust(2.0f, 0.2f, 30.0f, 0.0f, 1.5f, 0, false, false));
    EXPECT_FLOAT_EQ(clamped.m_nearDistance, 1.5f);

    // The separation limit narrows the rig and keeps the far parallax.
    StereoParameters narrow;
    ASSERT_TRUE(narrow.Adjust(0.5f, 0.2f, 30.0f, 0.001f, 0.0f, 0, false, false));
    EXPECT_FLOAT_EQ(narrow.m_cameraSeparation, 0.001f);
    EXPECT_NEAR(narrow.ParallaxForDistance(30.0f), narrow.m_farParallax, 1e-3f);
    // With the separation capped, the near parallax gives way and is recomputed to match the rig.
    EXPECT_NEAR(narrow.ParallaxForDistance(0.5f), narrow.m_nearParallax, 1e-3f);

    // With a fixed separation the near distance is solved instead.
    StereoParameters fixed;
    fixed.m_cameraSeparation = 0.01f;
    ASSERT_TRUE(fixed.Adjust(0.5f, 0.2f, 30.0f, 0.0f, 0.0f, 0, true, false));
    EXPECT_EQ(fixed.m_cameraSeparation, 0.01f);
    // The span 30 - 0.5 = 29.5 is kept, while the near distance itself may differ from the 0.5
    // asked for.
    EXPECT_NEAR(fixed.m_farDistance - fixed.m_nearDistance, 29.5f, 1e-3f);
    EXPECT_NEAR(fixed.ParallaxForDistance(fixed.m_nearDistance), fixed.m_nearParallax, 1e-3f);

    // An empty range changes nothing.
    StereoParameters untouched;
    // Near 5 lies beyond far 4, so the call must refuse before it writes a field.
    EXPECT_FALSE(untouched.Adjust(5.0f, 0.2f, 4.0f, 0.0f, 0.0f, 0, false, false));
    EXPECT_FLOAT_EQ(untouched.m_nearDistance, 0.1f);
}

} // namespace
} // namespace Halvenmark::Core
