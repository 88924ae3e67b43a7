#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Fwd {

class RenderContext;

// Stand-in of the particle family's mesh deformer: the settings that place
// it before or after a subdivision level of the object it sits under, and
// the displacement the object node asks of it, which leaves the buffers as
// they are until the family's own node moves the vertices by its particles.
class ParticleMeshDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1439;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Moves the vertices (a buffer with unordered access, one element a
    // vertex) by nearby particles; the two connection buffers (offset and
    // count per vertex, then the joined vertices) may be null.
    virtual void ApplyDisplacement(RenderContext& /*ctx*/, D3D11::StructuredBuffer* /*positions*/,
                                   D3D11::StructuredBuffer* /*normals*/,
                                   D3D11::StructuredBuffer* /*connectionOffsetCounts*/,
                                   D3D11::StructuredBuffer* /*connectionIndices*/)
    {
    }
    int32_t GetSubdivisionLevel() const { return m_subdivisionLevel; }
    // The subdivision level the deformer runs after (from 1), or 0 when it
    // runs before the object is subdivided.
    int32_t GetAssignedSubdivisionLevel() const
    {
        return m_applyAfterSubdivision != 0 && m_subdivisionLevel >= 1 ? m_subdivisionLevel : 0;
    }

    int32_t m_applyAfterSubdivision = 0;
    int32_t m_subdivisionLevel = 0;
};

} // namespace Halvenmark::Fwd
