#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"

namespace Halvenmark::Fwd::Test {

// Long enough for every test's frame times: a primitive's block runs only
// inside its time window.
constexpr int32_t kPrimitiveTestEndTime = 100000;

// A primitive with its default sizes, the sphere of radius 1 or the box of
// half sizes 1, in its time window from 0 on.
inline void MakePrimitive(MeshingPrimitiveNode& node, int32_t type, int32_t csgMode = MeshingBaseNode::kUnion)
{
    node.m_primitiveType = type;
    node.m_csgMode = csgMode;
    node.SetEndTime(kPrimitiveTestEndTime);
}

} // namespace Halvenmark::Fwd::Test
