#pragma once

#include <cstdint>

#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Stand-in of the second geometry family's shape node: its buffers, counts,
// bounds, the deform context of its last deformer pass and the "Material"
// input through which a material node gives it its surface. The family's
// own work completes it.
class Primitive3DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1973;
    // The multi-material select node's type prime.
    static constexpr uint32_t kMultiMaterialPrime = 1871;

    Primitive3DNode()
    {
        m_materialInput.AddAllowedNodeType(HalvenmarkResource::MaterialNode::m_nodeTypeId);
        m_materialInput.AddAllowedNodeType(kMultiMaterialPrime);
    }

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        int32_t count = 0;
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_materialInput);
        return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
    }
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }

    // Values of m_shapeType callers set.
    static constexpr int32_t kCurvedPlane = 6;
    static constexpr int32_t kDefaultSubdivisions = 20;

    int32_t m_shapeType = 0;
    int32_t m_subdivisionsX = kDefaultSubdivisions;
    int32_t m_subdivisionsY = kDefaultSubdivisions;
    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
    Scenegraph::NodeInput m_materialInput{"Material", Core::kSingleLinkInput};
};

} // namespace Halvenmark::Fwd
