#pragma once

#include <cstdint>

#include "Fwd/GeometryBuffers.h"
#include "Fwd/ObjectDeformContext.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the second geometry family's shape node: its buffers, counts,
// bounds and the deform context of its last deformer pass. The family's own
// work completes it.
class Primitive3DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1973;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }

    // Values of m_shapeType callers set.
    static constexpr int32_t kCurvedPlane = 6;
    static constexpr int32_t kDefaultSubdivisions = 20;

    int32_t m_shapeType = 0;
    int32_t m_subdivisionsX = kDefaultSubdivisions;
    int32_t m_subdivisionsY = kDefaultSubdivisions;
    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
};

} // namespace Halvenmark::Fwd
