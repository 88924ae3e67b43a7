#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseNode.h"

namespace Halvenmark::Fwd::Test {

// A group node of the distance graph: its children are evaluated in its own
// space and combined as one object.
class TestDummyNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t kPrime = 449;
    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * kPrime; }
};

// A meshing node whose stand-in shape is a unit sphere or cube.
inline void MakeShape(MeshingBaseNode& node, int32_t shape, int32_t csgMode = 1)
{
    node.m_standInShape = shape;
    node.m_csgMode = csgMode;
}

} // namespace Halvenmark::Fwd::Test
