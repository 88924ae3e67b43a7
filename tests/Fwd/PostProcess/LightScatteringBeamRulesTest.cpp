#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "Core/Math/Vector.h"
#include "Fwd/PostProcess/Generators/LightScatteringBeamRules.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::LightScatteringBeamRulesTests {
namespace {

using Rules = LightScatteringBeamRules;
using Core::Vector3;

TEST(LightScatteringBeamRulesTest, ConeSlopeIsPeriodicButBoundedNearHalfTurns)
{
    struct Case
    {
        float angle;
        float slope;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {60.0f, 0.57735026f},
        {90.0f, 1.0f},
        // Periodic: 420 and -300 are 60 again; -60 flips the sign, which the
        // cone test squares away.
        {420.0f, 0.57735026f},
        {-300.0f, 0.57735026f},
        {-60.0f, -0.57735026f},
        // Near 180 (mod 360) the slope stops at tan(89.95°), sign kept.
        {180.0f, -Rules::kMaxConeSlope},
        {179.99f, Rules::kMaxConeSlope},
        {180.01f, -Rules::kMaxConeSlope},
        {540.0f, Rules::kMaxConeSlope},
        {179.8f, std::tan(float(89.9 * std::numbers::pi / 180.0))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.angle);
        const float got = Rules::ConeSlope(c.angle);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_LE(std::fabs(got), Rules::kMaxConeSlope);
        if (std::fabs(c.slope) == Rules::kMaxConeSlope)
            EXPECT_EQ(std::fabs(got), Rules::kMaxConeSlope) << got;
        else
            EXPECT_NEAR(std::fabs(got), std::fabs(c.slope), 1e-3f * std::fabs(c.slope) + 1e-5f);
    }
    EXPECT_NEAR(Rules::kMaxConeSlope, std::tan(89.95 * std::numbers::pi / 180.0), 1e-2);
    // 180 exactly in float lands a hair past the pole on some libraries and
    // before it on others; either way the limit holds with a sign.
    EXPECT_EQ(std::fabs(Rules::ConeSlope(180.0f)), Rules::kMaxConeSlope);
}

TEST(LightScatteringBeamRulesTest, ARayPassingTheLightAtDistanceOneIntegratesToPiLessTheTails)
{
    const Vector3 origin(-1000.0f, 1.0f, 0.0f);
    const Vector3 direction(1.0f, 0.0f, 0.0f);
    const float got = Rules::Integral(origin, direction, {0.0f, 2000.0f});
    const double want = std::numbers::pi - 2.0 * std::atan(1.0 / 1000.0);
    EXPECT_NEAR(got, want, 1e-5);
    EXPECT_NEAR(got, std::numbers::pi - 0.002, 1e-5);
    // Half of it from the closest point on, and a ray through the light
    // is taken to pass it at 1e-5.
    EXPECT_NEAR(Rules::Integral(Vector3(0.0f, 1.0f, 0.0f), direction, {0.0f, 1000.0f}), want / 2.0, 1e-5);
    EXPECT_TRUE(std::isfinite(Rules::Integral(Vector3(-1.0f, 0.0f, 0.0f), direction, {0.0f, 2.0f})));
    EXPECT_EQ(Rules::Integral(origin, direction, {5.0f, 5.0f}), 0.0f);
}

TEST(LightScatteringBeamRulesTest, ConeIntervalCoversOnlyTheLowerNappe)
{
    const float k = Rules::ConeSlope(60.0f);
    struct Case
    {
        const char* what;
        Vector3 origin;
        Vector3 direction;
        bool lit;
        float t0, t1;
    };
    const float sideAt2 = 2.0f * k;
    const Case cases[] = {
        // Across the lower nappe at z = -2: in at x = -2k, out at +2k.
        {"across below", Vector3(-10.0f, 0.0f, -2.0f), Vector3(1.0f, 0.0f, 0.0f), true, 10.0f - sideAt2,
         10.0f + sideAt2},
        // The same line through the upper nappe adds nothing.
        {"across above", Vector3(-10.0f, 0.0f, 2.0f), Vector3(1.0f, 0.0f, 0.0f), false, 0.0f, 0.0f},
        // Outside the 30-degree half angle, beside the cone.
        {"beside", Vector3(-10.0f, 5.0f, -2.0f), Vector3(1.0f, 0.0f, 0.0f), false, 0.0f, 0.0f},
        // From inside the beam outwards: from the eye to the side.
        {"from inside", Vector3(0.0f, 0.0f, -2.0f), Vector3(1.0f, 0.0f, 0.0f), true, 0.0f, sideAt2},
        // Down beside the axis from above: through the upper nappe, then
        // into the lower one to the segment's end.
        {"down beside the axis", Vector3(0.1f, 0.0f, 5.0f), Vector3(0.0f, 0.0f, -1.0f), true, 5.0f + 0.1f / k,
         50.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Rules::Interval got = Rules::ConeInterval(c.origin, c.direction, 50.0f, k);
        EXPECT_EQ(!got.Empty(), c.lit);
        if (c.lit)
        {
            EXPECT_NEAR(got.t0, c.t0, 1e-3f);
            EXPECT_NEAR(got.t1, c.t1, 1e-3f);
        }
    }
    // Every lit point of a spread of rays lies inside the 30-degree cone
    // along -z; the clamped open end stays within the segment.
    for (int i = 0; i < 200; ++i)
    {
        const float a = float(i) * 0.1f;
        Vector3 dir(std::cos(a), std::sin(a * 0.7f), std::sin(a * 1.3f) - 0.2f);
        dir = dir / dir.Length();
        const Vector3 origin(std::sin(a) * 6.0f, std::cos(a * 0.5f) * 6.0f, 3.0f - float(i % 7));
        const Rules::Interval got = Rules::ConeInterval(origin, dir, 40.0f, k);
        if (got.Empty())
            continue;
        EXPECT_GE(got.t0, 0.0f);
        EXPECT_LE(got.t1, 40.0f);
        const Vector3 mid = origin + dir * ((got.t0 + got.t1) * 0.5f);
        EXPECT_LT(mid.z, 1e-4f) << i;
        EXPECT_LE(std::sqrt(mid.x * mid.x + mid.y * mid.y), -mid.z * k + 1e-3f) << i;
    }
}

TEST(LightScatteringBeamRulesTest, BrightnessClampsAndDitherMovesLessThanAStep)
{
    EXPECT_EQ(Rules::Brightness(2.0f, 0.5f, 10.0f), 1.0f);
    EXPECT_EQ(Rules::Brightness(100.0f, 1.0f, 10.0f), 10.0f);
    EXPECT_EQ(Rules::Brightness(2.0f, -1.0f, 10.0f), 0.0f);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            for (float c : {0.0f, 0.1f, 0.5f, 0.73f, 1.0f})
                EXPECT_LT(std::fabs(Rules::Dither(c, x, y) - c), 1.0f / 256.0f) << x << ", " << y << ", " << c;
    // Bayer entry 0 at (0, 0) takes 1/17 - 0.5 off a step's half: a value
    // on a step stays, one just under half a step up rounds down.
    EXPECT_EQ(Rules::Dither(0.5f, 0, 0), 0.5f);
    EXPECT_EQ(Rules::Dither(0.5f + 0.4f / 256.0f, 0, 0), 0.5f);
    // Entry 15 at (0, 3) adds 16/17 - 0.5: the same value rounds up.
    EXPECT_EQ(Rules::Dither(0.5f + 0.4f / 256.0f, 0, 3), 0.5f + 1.0f / 256.0f);
}

TEST(LightScatteringBeamRulesTest, TechniqueTable)
{
    struct Case
    {
        bool geometric;
        int32_t mode;
        bool depth;
        const char* name;
    };
    const Case cases[] = {
        {false, 0, false, "ScatterSphere"},         {false, 0, true, "ScatterSphereDepth"},
        {false, 1, false, "ScatterCone"},           {false, 1, true, "ScatterConeDepth"},
        {true, 0, false, "ScatterSphereGeometry"},  {true, 0, true, "ScatterSphereGeometryDepth"},
        {true, 1, false, "ScatterConeGeometry"},    {true, 1, true, "ScatterConeGeometry"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Rules::TechniqueName(c.geometric, c.mode, c.depth), c.name);
}

} // namespace
} // namespace Halvenmark::Fwd::LightScatteringBeamRulesTests
