#pragma once

#include <cstdint>

#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// The skeleton of a depth-sensor input: a plain node of its own kind, so that
// nodes reacting to a tracked body (the flock affector's fade) can tell a
// linked skeleton from any other node. The sensor that moves its joints
// lives with the device inputs.
class KinectSkeletonNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 23;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
};

} // namespace Halvenmark::Scenegraph
