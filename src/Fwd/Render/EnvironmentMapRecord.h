#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

// What an active environment-map node appends to the render context every
// render sample: its world matrix, its brightness, whether it refracts, and
// the node itself (an `EnvironmentMapSource`, whose cube the forward draws
// bind). A new record is neutral: brightness 1, reflecting, no node.
struct EnvironmentMapRecord
{
    Core::Matrix m_world;
    float m_brightness = 1.0f;
    // 1 when the node's apply mode is refraction, else 0.
    int32_t m_refraction = 0;
    Scenegraph::BaseNode* m_node = nullptr;
};

} // namespace Halvenmark::Fwd
