#pragma once

#include "Fwd/Geometry/ImagePlaneNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the first geometry family's node: only what node inputs read of it.
// The family's own work completes it.
//
// An image plane that draws a drop shadow; the same kind to image inputs.
class DropShadowImageNode : public ImagePlaneNode
{
};

} // namespace Halvenmark::Fwd
