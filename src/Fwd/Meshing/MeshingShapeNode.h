#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the meshing family's primitives: a sphere of radius `size` or
// a box of half side `size` at the node's world position, for the code
// generator to write into a graph's distance function. The family's own
// primitive nodes replace it.
class MeshingShapeNode : public MeshingBaseNode
{
public:
    enum Shape : int32_t
    {
        kSphere = 0,
        kBox = 1,
    };

    int32_t m_shape = kSphere;
    float m_size = 0.5f;
};

} // namespace Halvenmark::Fwd
