#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"

// Expected matrices for the tests of nodes that write transforms, built
// here rather than by the code under test.
namespace Halvenmark::Test {

inline void ExpectMatrixNear(const Core::Matrix& actual, const Core::Matrix& expected, float tolerance = 1e-4f)
{
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

// The rotation of q with t as its fourth row.
inline Core::Matrix RotationWith(const Core::Quaternion& q, const Core::Vector3& t)
{
    Core::Matrix m;
    m.SetRotationQuaternion(q);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

} // namespace Halvenmark::Test
