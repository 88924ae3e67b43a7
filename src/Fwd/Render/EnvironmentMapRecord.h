#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

// Stand-in of the screen-space lighting family's environment-map record:
// what an environment-map node appends to the render context during the
// traversal. The family's own record replaces it.
struct EnvironmentMapRecord
{
    Core::Matrix m_world;
    float m_brightness = 1.0f;
    int32_t m_mode = 0;
    Scenegraph::BaseNode* m_node = nullptr;
};

} // namespace Halvenmark::Fwd
