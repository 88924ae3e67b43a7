#pragma once

#include "Core/Math/Matrix.h"

namespace Halvenmark::Scenegraph {

class BaseNode;

// One light as the renderer reads it. The light node base fills the record;
// until it lands this holds only what identifies the light and places it.
struct LightDescription
{
    BaseNode* m_node = nullptr;
    Core::Matrix m_worldMatrix;
};

} // namespace Halvenmark::Scenegraph
