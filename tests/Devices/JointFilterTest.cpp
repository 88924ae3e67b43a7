#include "Devices/JointFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace Halvenmark::Core {
namespace {

// One frame of joints: positions and orientations (x, y, z, w) side by
// side, as the skeleton nodes hand them over.
struct Frame
{
    explicit Frame(int32_t joints) : positions(joints), orientations(joints, {0.0f, 0.0f, 0.0f, 1.0f}) {}

    Frame& Joint(int32_t joint, Vector3 p, Quaternion q = Quaternion())
    {
        positions[joint] = {p.x, p.y, p.z};
        orientations[joint] = {q.x, q.y, q.z, q.w};
        return *this;
    }

    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 4>> orientations;
};

void Feed(JointFilter& filter, const Frame& frame)
{
    filter.Update(reinterpret_cast<const float(*)[3]>(frame.positions.data()),
                  reinterpret_cast<const float(*)[4]>(frame.orientations.data()));
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// A quarter turn about an axis.
Quaternion QuarterTurn(float x, float y, float z)
{
    const float s = std::sqrt(0.5f);
    return Quaternion(x * s, y * s, z * s, s);
}

TEST(JointFilterTest, InitSizesTheFilterAndRestartsItWithTheDefaults)
{
    JointFilter filter;
    filter.Init(20);
    EXPECT_EQ(filter.GetOutput().GetCount(), 20);
    EXPECT_FLOAT_EQ(filter.m_smoothing, 0.9f);
    EXPECT_FLOAT_EQ(filter.m_jitterRadius, 0.05f);
    EXPECT_FLOAT_EQ(filter.m_maximumDeviationRadius, 0.001f);
    for (int32_t i = 0; i < 20; ++i)
    {
        ExpectNear(filter.GetOutput()[i].m_position, Vector3());
        ExpectNear(filter.GetOutput()[i].m_orientation, Quaternion());
    }
    // A second Init resizes rather than appends.
    filter.Init(25);
    EXPECT_EQ(filter.GetOutput().GetCount(), 25);
}

TEST(JointFilterTest, TheFirstFramePassesThroughAndTheSecondIsTheMidpoint)
{
    JointFilter filter;
    filter.Init(2);
    const Quaternion q0 = QuarterTurn(0, 0, 1);
    const Quaternion q1 = QuarterTurn(1, 0, 0);
    Feed(filter, Frame(2).Joint(0, {1, 2, 3}, q0).Joint(1, {-4, 0, 8}, q1));
    ExpectNear(filter.GetOutput()[0].m_position, {1, 2, 3});
    ExpectNear(filter.GetOutput()[0].m_orientation, q0);
    ExpectNear(filter.GetOutput()[1].m_position, {-4, 0, 8});
    ExpectNear(filter.GetOutput()[1].m_orientation, q1);

    // Mean position, and half of the two rotations combined.
    Feed(filter, Frame(2).Joint(0, {3, 6, -1}, q0).Joint(1, {0, 0, 0}, q1));
    ExpectNear(filter.GetOutput()[0].m_position, {2, 4, 1});
    Quaternion half;
    Quaternion::Slerp(half, Quaternion(), q0 * q0, 0.5f);
    ExpectNear(filter.GetOutput()[0].m_orientation, half);
    EXPECT_NEAR(half.z, std::sqrt(0.5f), 1e-5f); // a half turn, halved
    ExpectNear(filter.GetOutput()[1].m_position, {-2, 0, 4});

    // SetParameters restarts every joint: the next frame passes through.
    filter.SetParameters(0.5f, 0, 0, 0.1f, 0);
    Feed(filter, Frame(2).Joint(0, {7, 7, 7}, q1));
    ExpectNear(filter.GetOutput()[0].m_position, {7, 7, 7});
    ExpectNear(filter.GetOutput()[0].m_orientation, q1);
}

// From the third frame on: the move from the last filtered value decides.
TEST(JointFilterTest, FromTheThirdFrameMovesAreJitterFilteredThenSmoothed)
{
    struct Case
    {
        const char* name;
        float smoothing;
        float radius;
        // Where the joint moves on the third frame, from 0 on the x axis.
        float move;
        // Expected filtered x.
        float expected;
    } cases[] = {
        // Beyond the radius, without smoothing: the raw value.
        {"beyond the radius, no smoothing", 0.0f, 0.05f, 1.0f, 1.0f},
        // Exactly the radius: t = 0, the raw value before smoothing.
        {"exactly the radius, no smoothing", 0.0f, 0.25f, 0.25f, 0.25f},
        {"exactly the radius, smoothed", 0.5f, 0.25f, 0.25f, 0.125f},
        // Half the radius: pulled halfway back, then smoothed.
        {"half the radius", 0.0f, 0.5f, 0.25f, 0.125f},
        {"half the radius, smoothed", 0.5f, 0.5f, 0.25f, 0.0625f},
        // Smoothing alone weighs the previous value.
        {"beyond the radius, smoothed", 0.25f, 0.05f, 1.0f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        JointFilter filter;
        filter.Init(1);
        filter.SetParameters(c.smoothing, 0, 0, c.radius, 0);
        Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
        Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
        Feed(filter, Frame(1).Joint(0, {c.move, 0, 0}));
        ExpectNear(filter.GetOutput()[0].m_position, {c.expected, 0, 0});
    }
}

TEST(JointFilterTest, AMoveInsideTheRadiusPullsTheOrientationByTheSameFactor)
{
    JointFilter filter;
    filter.Init(1);
    filter.SetParameters(0.0f, 0, 0, 1.0f, 0);
    const Quaternion turned = QuarterTurn(0, 1, 0);
    Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
    Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
    // A move of a quarter of the radius: t = 0.75 towards the old rotation.
    Feed(filter, Frame(1).Joint(0, {0, 0.25f, 0}, turned));
    Quaternion expected;
    Quaternion::Slerp(expected, turned, Quaternion(), 0.75f);
    ExpectNear(filter.GetOutput()[0].m_orientation, expected);
    ExpectNear(filter.GetOutput()[0].m_position, {0, 0.0625f, 0});
}

TEST(JointFilterTest, SmoothingOfNineTenthsBringsAStepTo65PercentInTenFrames)
{
    JointFilter filter;
    filter.Init(1);
    filter.SetParameters(0.9f, 0, 0, 0.05f, 0);
    Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
    Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
    // The step is far beyond the radius all the way.
    for (int32_t frame = 0; frame < 10; ++frame)
        Feed(filter, Frame(1).Joint(0, {10, 0, 0}));
    EXPECT_NEAR(filter.GetOutput()[0].m_position.x, 10.0f * (1.0f - std::pow(0.9f, 10.0f)), 1e-3f);
    EXPECT_NEAR(filter.GetOutput()[0].m_position.x / 10.0f, 0.6513f, 1e-4f);
}

TEST(JointFilterTest, AJitterRadiusOfZeroCountsAsTheMinimum)
{
    JointFilter filter;
    filter.Init(1);
    filter.SetParameters(0.0f, 0, 0, 0.0f, 0);
    EXPECT_FLOAT_EQ(filter.m_jitterRadius, JointFilter::kMinimumJitterRadius);
    // A radius written directly is raised at the next update.
    filter.m_jitterRadius = 0.0f;
    Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
    EXPECT_FLOAT_EQ(filter.m_jitterRadius, 0.0001f);
    Feed(filter, Frame(1).Joint(0, {0, 0, 0}));
    // Half the minimum radius: pulled halfway back, and never a division by
    // zero.
    filter.m_jitterRadius = 0.0f;
    Feed(filter, Frame(1).Joint(0, {0.00005f, 0, 0}));
    EXPECT_NEAR(filter.GetOutput()[0].m_position.x, 0.000025f, 1e-8f);
    EXPECT_TRUE(std::isfinite(filter.GetOutput()[0].m_orientation.w));
}

TEST(JointFilterTest, CorrectionPredictionAndDeviationShapeNothing)
{
    const Frame frames[] = {Frame(1).Joint(0, {0, 0, 0}), Frame(1).Joint(0, {1, 0, 0}),
                            Frame(1).Joint(0, {1.01f, 0, 0}, QuarterTurn(0, 0, 1)), Frame(1).Joint(0, {3, 2, 1})};
    JointFilter plain;
    plain.Init(1);
    plain.SetParameters(0.3f, 0, 0, 0.05f, 0);
    JointFilter other;
    other.Init(1);
    other.SetParameters(0.3f, 0.7f, 0.9f, 0.05f, 5.0f);
    for (const Frame& frame : frames)
    {
        Feed(plain, frame);
        Feed(other, frame);
        ExpectNear(other.GetOutput()[0].m_position, plain.GetOutput()[0].m_position, 0.0f);
        ExpectNear(other.GetOutput()[0].m_orientation, plain.GetOutput()[0].m_orientation, 0.0f);
    }
}

} // namespace
} // namespace Halvenmark::Core
