#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {

// What the node traversals read of the render manager. The render core's
// manager derives from it and does the drawing.
class BaseRenderManager
{
public:
    virtual ~BaseRenderManager() = default;

    // Set while a frame renders in forced mode: the children of inactive
    // nodes render too.
    uint8_t m_force = 0;
    // Light colours are raised to the power 2.2 into linear space.
    uint8_t m_linearColour = 0;
};

} // namespace Halvenmark::Scenegraph
