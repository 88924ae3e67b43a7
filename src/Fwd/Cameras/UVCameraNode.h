#pragma once

#include "Scenegraph/UVCameraNode.h"

namespace Halvenmark::Fwd {

// The render-side UV camera. Filling the gutter around the texture islands
// after the render belongs to the render core's image operations.
class UVCameraNode : public Scenegraph::UVCameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = Scenegraph::kUVCameraPrime;
};

} // namespace Halvenmark::Fwd
