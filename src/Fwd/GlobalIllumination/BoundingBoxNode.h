#pragma once

#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the global-illumination family's bounding-box node: a
// transform node whose world matrix is a box, the cube -1..1 under it, so
// that a node taking a volume follows it through that matrix. It keeps the
// plain transform node's type code and draws its box in the editor through
// its own renderer. The family's own node replaces it.
class BoundingBoxNode : public Scenegraph::Node
{
public:
    BoundingBoxRenderer m_boundingBoxRenderer;
};

} // namespace Halvenmark::Fwd
