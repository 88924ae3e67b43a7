#pragma once

#include "Fwd/Geometry/GeometryNodes.h"
#include "Fwd/GeometryBuffers.h"
#include "Fwd/ObjectDeformContext.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-ins of the second geometry family: buffers, counts, bounds and, for
// the shapes and combined geometry, the deform context of their last
// deformer pass. The family's own work completes them.
class Primitive3DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1973;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }

    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
};

// The same kind to object inputs.
class LumarcaGeneratorNode : public Primitive3DNode
{
};

class CombineGeometryNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2153;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }

    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
};

class ExtrudedSplineGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2203;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
