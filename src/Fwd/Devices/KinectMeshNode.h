#pragma once

#include "Fwd/Geometry/DeformedGeometryNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the device family's Kinect mesh: buffers, counts, bounds and
// the deformer pass it shares with the block grid. The family's own work
// completes it.
class KinectMeshNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1627;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
