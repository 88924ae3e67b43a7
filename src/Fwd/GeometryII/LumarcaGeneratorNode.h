#pragma once

#include <cstdint>

#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Stand-in of the Lumarca line geometry node: only what node inputs read of
// it. It answers a type prime of its own, so inputs that take Shape 3D nodes
// never take it for one. The family's own work completes it.
class LumarcaGeneratorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2389;
    static constexpr uint32_t kMultiMaterialPrime = 1871;

    LumarcaGeneratorNode()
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

    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
    Scenegraph::NodeInput m_materialInput{"Material", 1000};
};

} // namespace Halvenmark::Fwd
