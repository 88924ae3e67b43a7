#include "Scenegraph/Graph/InverseOrIdentity.h"

#include <cmath>

namespace Halvenmark::Scenegraph {

namespace {

// Below this a determinant's reciprocal overflows single precision or
// amplifies rounding into garbage.
constexpr float kSmallestDeterminant = 1e-30f;

} // namespace

bool InverseOrIdentity(Core::Matrix& out, const Core::Matrix& in)
{
    const float determinant = in.GetDeterminant();
    if (!std::isfinite(determinant) || std::fabs(determinant) < kSmallestDeterminant)
    {
        out.SetIdentity();
        return false;
    }
    const float reciprocal = 1.0f / determinant;
    out.Invert(in, false, &reciprocal);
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
