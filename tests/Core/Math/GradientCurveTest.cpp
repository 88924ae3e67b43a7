/*
 * Checks curve evaluation on small hand-filled key arrays: blending between two keys, choosing the
 * right pair among several, and the constant and empty cases.
 */
#include "Core/Math/GradientCurve.h"

#include <gtest/gtest.h>

namespace Halvenmark::Core {
namespace {

TEST(GradientCurveTest, EvaluatesSmoothStepBetweenKeys)
{
    GradientCurve curve;
    curve.numKeys = 2;
    curve.keys[0] = {0.0f, 0.0f};
    curve.keys[1] = {1.0f, 10.0f};
    // The fade is 6t^5 - 15t^4 + 10t^3: a quarter of the way it is 0.103515625, so 0 to 10 gives
    // 1.03515625. Positions outside the keys take the nearest end value.
    const struct
    {
        float x, expected;
    } cases[] = {
        {0.5f, 5.0f}, {0.25f, 1.03515625f}, {-1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 10.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(curve.Evaluate(c.x), c.expected) << c.x;
}

TEST(GradientCurveTest, PicksTheSurroundingPairAmongSeveralKeys)
{
    GradientCurve curve;
    curve.numKeys = 3;
    curve.keys[0] = {0.0f, 1.0f};
    curve.keys[1] = {0.5f, 3.0f};
    curve.keys[2] = {1.0f, -1.0f};
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 3.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.75f), 1.0f);   // halfway between 3 and -1
    // 0.125 is a quarter of the first span.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.125f), 1.0f + 2.0f * 0.103515625f);

    // A count filled in from outside beyond eight keys is held to eight.
    curve.numKeys = 100;
    for (int i = 3; i < GradientCurve::kMaxKeys; ++i)
        curve.keys[i] = {2.0f, 7.0f};
    EXPECT_FLOAT_EQ(curve.Evaluate(5.0f), 7.0f);
}

TEST(GradientCurveTest, ConstantAndEmptyCurves)
{
    GradientCurve curve;
    EXPECT_STREQ(curve.name, "");
    EXPECT_EQ(curve.Evaluate(0.3f), 0.0f);
    curve.SetConstant(4.5f);
    EXPECT_EQ(curve.numKeys, 1);
    for (float x : {-3.0f, 0.5f, 1.0f, 9.0f})
        EXPECT_EQ(curve.Evaluate(x), 4.5f);
    // Shaders read the eight pairs as 16 floats.
    const float* floats = curve.GetKeyFloats();
    // SetConstant fills all eight pairs although numKeys is 1, with position 1 in the even floats
    // and the value in the odd ones.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(floats[i], i % 2 == 0 ? 1.0f : 4.5f);
}

} // namespace
} // namespace Halvenmark::Core
