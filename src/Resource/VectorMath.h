#pragma once

#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

// v at unit length; a vector of length 0 stays as it is.
inline Core::Vector3 Normalised(Core::Vector3 v)
{
    v.Normalise();
    return v;
}

} // namespace Halvenmark::HalvenmarkResource
