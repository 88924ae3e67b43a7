#pragma once

#include "Scenegraph/CameraNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the camera family's perspective camera. Callers construct it
// with its defaults and write its "Position Z" envelope (the node's
// transform envelopes) and its end time directly. The camera family's own
// node replaces it.
class CameraNode : public Scenegraph::CameraNode
{
public:
    CameraNode() = default;
};

} // namespace Halvenmark::Fwd
