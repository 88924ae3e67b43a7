#pragma once

#include "Core/Math/Matrix.h"

namespace Halvenmark::Scenegraph {

// out = inverse of in; a singular or non-finite matrix (a node scaled to 0,
// say) gives the identity, so that no NaN or infinity reaches a world matrix.
// Returns whether the matrix could be inverted. out may be in.
bool InverseOrIdentity(Core::Matrix& out, const Core::Matrix& in);

} // namespace Halvenmark::Scenegraph
