#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Scenegraph {

// One route by which a node is reached from the root: its world matrix this
// frame and last frame, so that each route keeps its own motion vectors.
struct TransformPath
{
    Core::Matrix m_current;
    Core::Matrix m_previous;
    int32_t m_usedThisFrame = 0;
    int32_t m_usedLastFrame = 0;
};

} // namespace Halvenmark::Scenegraph
