/*
 * Inverts a 4x4 matrix, or gives the identity when no finite inverse exists, and tells the caller
 * which of the two it got. The determinant is tested before the division and the sixteen results
 * after it, so out holds finite numbers on either path.
 */
#include "Scenegraph/InverseOrIdentity.h"

#include <cmath>

namespace Halvenmark::Scenegraph {

namespace {

float Determinant(const Core::Matrix& matrix)
{
    const auto& a = matrix.m;
    // The s terms are the 2x2 minors of the first two rows, the c terms those of the last two;
    // each product below pairs minors of complementary columns.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// Below this a determinant's reciprocal overflows single precision or
// amplifies rounding into garbage.
constexpr float kSmallestDeterminant = 1e-30f;

} // namespace

bool InverseOrIdentity(Core::Matrix& out, const Core::Matrix& in)
{
    const float determinant = Determinant(in);
    if (!std::isfinite(determinant) || std::fabs(determinant) < kSmallestDeterminant)
    {
        out.SetIdentity();
        return false;
    }
    const float reciprocal = 1.0f / determinant;
    out.Invert(in, false, &reciprocal);
    // A determinant that passed can still overflow an element, as when a large cofactor meets a
    // reciprocal near 1e30.
    for (const float* v = out.Data(); v != out.Data() + 16; ++v)
    {
        if (!std::isfinite(*v))
        {
            out.SetIdentity();
            return false;
        }
    }
    return true;
}

} // namespace Halvenmark::Scenegraph
