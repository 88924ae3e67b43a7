#pragma once

#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/Render/ObjectDeformContext.h"

namespace Halvenmark::Fwd {

// Stand-in of the second geometry family's node: only what node inputs read of it.
// The family's own work completes it.
class CombineGeometryNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2153;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }

    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
};

} // namespace Halvenmark::Fwd
