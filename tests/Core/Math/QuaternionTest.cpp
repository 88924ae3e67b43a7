/*
 * Checks quaternions mainly by the rotations they stand for, turning them into matrices and
 * comparing those with matrices built another way. Small helpers build the inputs: unit
 * quaternions from loose components, and from an axis and angle. The remaining tests cover the
 * special cases of normalising, inverting and Slerp, where a length or an arc degenerates.
 */
#include "Core/Math/Quaternion.h"

#include "Core/Math/Matrix.h"
#include "Core/Math/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Halvenmark::Core {
namespace {

using MathExpect::ExpectNear;
using MathExpect::ExpectSameRotation;

Quaternion Normalised(float x, float y, float z, float w)
{
    Quaternion q(x, y, z, w);
    q.Normalise();
    return q;
}

// Uses half the angle, so a turn by pi gives w = 0 and the axis itself as x, y, z. The axis must
// have unit length for the result to have it.
Quaternion AxisAngle(const Vector3& unitAxis, float angle)
{
    const float s = std::sin(angle / 2.0f);
    return Quaternion(unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(angle / 2.0f));
}

Matrix RotationOf(const Quaternion& q)
{
    Matrix m;
    m.SetRotationQuaternion(q);
    return m;
}

struct RoundTripCase
{
    const char* name;
    Quaternion q;
};

TEST(QuaternionTest, MatrixRoundTripRecoversQuaternionOnEveryBranch)
{
    // The trace of the 3x3 rotation part is 4w^2 - 1. Small w makes it negative, so x, y or z must
    // be recovered first from the diagonal; one case makes each of them the largest.
    const RoundTripCase cases[] = {
        {"identity", {0, 0, 0, 1}},
        {"trace positive", Normalised(0.1f, 0.2f, 0.3f, 0.9f)},
        {"pi about x", {1, 0, 0, 0}},
        {"pi about y", {0, 1, 0, 0}},
        {"pi about z", {0, 0, 1, 0}},
        {"x largest", Normalised(0.8f, 0.3f, -0.2f, 0.1f)},
        {"y largest", Normalised(0.3f, -0.9f, 0.2f, 0.15f)},
        {"z largest", Normalised(-0.2f, 0.3f, 0.85f, -0.1f)},
    };
    for (const RoundTripCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The filler values expose any component that SetFromMatrix fails to write.
        Quaternion back(5, 5, 5, 5);
        back.SetFromMatrix(RotationOf(c.q));
        ExpectSameRotation(back, c.q);
    }
}

TEST(QuaternionTest, MatrixRotatesLikeAxisAngle)
{
    const Vector3 axis(0.0f, 0.6f, 0.8f);
    Matrix expected;
    expected.SetRotationAxis(1.2f, axis);
    ExpectNear(RotationOf(AxisAngle(axis, 1.2f)), expected);
}

TEST(QuaternionTest, ProductAppliesRightOperandFirst)
{
    const Quaternion a = Normalised(0.3f, -0.1f, 0.5f, 0.8f);
    const Quaternion b = Normalised(-0.6f, 0.2f, 0.1f, 0.4f);
    // The matrix factors stand in the opposite order: the quaternion product applies b first, and
    // so does the matrix product with b on the left.
    ExpectNear(RotationOf(a * b), RotationOf(b) * RotationOf(a));
    // Hamilton basics: i * j = k, j * i = -k.
    EXPECT_EQ(Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0));
    EXPECT_EQ(Quaternion(0, 1, 0, 0) * Quaternion(1, 0, 0, 0), Quaternion(0, 0, -1, 0));
}

TEST(QuaternionTest, NormaliseAndInvert)
{
    Quaternion zero(0, 0, 0, 0);
    zero.Normalise();
    EXPECT_EQ(zero, Quaternion(0, 0, 0, 1));

    Quaternion q(0, 3, 0, 4);
    q.Normalise();
    EXPECT_FLOAT_EQ(q.y, 0.6f);
    EXPECT_FLOAT_EQ(q.w, 0.8f);

    // The inverse divides the conjugate by the squared length, 2 / 4 = 0.5. A bare conjugate would
    // leave w at 2.
    Quaternion scaled(0, 0, 0, 2);
    scaled.Invert();
    EXPECT_EQ(scaled, Quaternion(0, 0, 0, 0.5f));

    const Quaternion a = Normalised(0.3f, -0.1f, 0.5f, 0.8f);
    Quaternion inverse;
    QuaternionInverse(inverse, a);
    ExpectSameRotation(a * inverse, Quaternion(0, 0, 0, 1));
}

TEST(QuaternionTest, SlerpBlendsAlongTheArc)
{
    const Quaternion from(0, 0, 0, 1);
    const Quaternion to = AxisAngle(Vector3(0, 0, 1), kPi / 2.0f);
    Quaternion out;
    ExpectSameRotation(Quaternion::Slerp(out, from, to, 0.0f), from);
    ExpectSameRotation(Quaternion::Slerp(out, from, to, 1.0f), to);
    ExpectSameRotation(Quaternion::Slerp(out, from, to, 0.5f), AxisAngle(Vector3(0, 0, 1), kPi / 4.0f));

    // Nearly equal: linear weights.
    const Quaternion near(0.0f, 0.0f, 1e-5f, 1.0f);
    // In float the dot product here is exactly 1, so an arc taken from it would be zero and its
    // sine could not serve as a divisor.
    Quaternion::Slerp(out, from, near, 0.5f);
    EXPECT_FLOAT_EQ(out.z, 0.5e-5f);

    // Opposite: turns towards a quaternion perpendicular to 'from'.
    Quaternion::Slerp(out, from, Quaternion(0, 0, 0, -1), 1.0f);
    // The dot product of the inputs is -1. Negating one input to take a shorter arc would end back
    // at 'from', with a dot product of magnitude 1 instead of 0.
    EXPECT_NEAR(QuaternionDot(out, from), 0.0f, 1e-6f);
    EXPECT_NEAR(out.LengthSquared(), 1.0f, 1e-6f);

    // out may alias an input.
    Quaternion alias = from;
    Quaternion::Slerp(alias, alias, to, 1.0f);
    ExpectSameRotation(alias, to);
}

} // namespace
} // namespace Halvenmark::Core
