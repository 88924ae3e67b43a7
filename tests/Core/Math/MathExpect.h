/*
 * Compares vectors, matrices and rotations one component at a time, so a failed expectation shows
 * which component is off. The tolerance is absolute and applies to each component separately;
 * passing 0 demands equal values.
 */
#pragma once

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"

#include <gtest/gtest.h>

// Component-wise comparisons with a tolerance for the math tests.
namespace Halvenmark::MathExpect {

inline void ExpectNear(const Core::Vector3& actual, const Core::Vector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectNear(const Core::Vector4& actual, const Core::Vector4& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

inline void ExpectNear(const Core::Matrix& actual, const Core::Matrix& expected, float tolerance = 1e-5f)
{
    // Row and column go into the message because the loop would otherwise hide which element
    // failed.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element (" << r << ", " << c << ")";
}

// Quaternions q and -q are the same rotation.
inline void ExpectSameRotation(const Core::Quaternion& actual, const Core::Quaternion& expected,
                               float tolerance = 1e-5f)
{
    // A negative dot product means the two lie in opposite halves, so the expected side is negated
    // first. For (0, 0, 0, 1) against (0, 0, 0, -1) the dot is -1 and they match.
    const float sign = Core::QuaternionDot(actual, expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, tolerance);
    EXPECT_NEAR(actual.y, sign * expected.y, tolerance);
    EXPECT_NEAR(actual.z, sign * expected.z, tolerance);
    EXPECT_NEAR(actual.w, sign * expected.w, tolerance);
}

} // namespace Halvenmark::MathExpect
