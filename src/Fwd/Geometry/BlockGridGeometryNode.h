#pragma once

#include "Fwd/Geometry/DeformedGeometryNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the first geometry family's node: only what node inputs read of it.
// The family's own work completes it.
//
// Runs its deformer pass through the step it shares with the Kinect mesh.
class BlockGridGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2213;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
