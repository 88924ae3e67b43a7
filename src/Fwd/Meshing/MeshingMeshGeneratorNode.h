#pragma once

#include "Fwd/Geometry/GeometryBuffers.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the meshing family's output nodes: their buffers, counts and
// bounds; they run no deformer pass. The family's own work completes them.
class MeshingMeshGeneratorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1907;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }

    GeometryBuffers m_geometry;
};

} // namespace Halvenmark::Fwd
