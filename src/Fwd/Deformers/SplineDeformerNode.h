#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the deformer family's spline deformer: the subdivision level
// it is assigned to and the deformation the object node runs along its
// spline, which leaves the buffers as they are until the family's own node
// bends them.
class SplineDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1429;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Moves the positions (and turns the normals) along the spline in place.
    virtual void Deform(RenderContext& /*ctx*/, D3D11::StructuredBuffer* /*positions*/,
                        D3D11::StructuredBuffer* /*normals*/)
    {
    }
    // The subdivision level the deformer runs after (from 1), or 0 when it
    // runs before the object is subdivided.
    int32_t GetAssignedSubdivisionLevel() const
    {
        return m_subdivisionOrder == 1 ? (m_subdivisionLevel > 1 ? m_subdivisionLevel : 1) : 0;
    }

    // 0 before the object is subdivided, 1 after.
    int32_t m_subdivisionOrder = 0;
    int32_t m_subdivisionLevel = 100;
};

} // namespace Halvenmark::Fwd
