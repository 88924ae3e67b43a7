#pragma once

#include "Scenegraph/CameraNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the camera family's head-mounted-display camera: constructed
// with its default settings; callers write its position envelopes (the
// node's transform envelopes) directly. The camera family's own node
// replaces it.
class HMDCameraNode : public Scenegraph::CameraNode
{
public:
    HMDCameraNode() = default;
};

} // namespace Halvenmark::Fwd
