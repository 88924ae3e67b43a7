#pragma once

#include <algorithm>
#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class ObjectLayer;

// Stand-in of the deformer family's subdivision-particle deformer: whether
// it takes part in an object's subdivision and after which level, and the
// deformation the object node runs there, which leaves the buffers as they
// are until the family's own node moves the subdivided vertices.
class SubdivisionParticleDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1549;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Deforms the vertices of the layer's subdivision step `level` (0 for
    // the first level made).
    virtual void DeformSubdivision(RenderContext& /*ctx*/, D3D11::StructuredBuffer* /*positions*/,
                                   D3D11::StructuredBuffer* /*normals*/, ObjectLayer* /*layer*/,
                                   int32_t /*level*/)
    {
    }
    // The subdivision level the deformer runs after (from 1), or 0 when it
    // takes no part in subdivision.
    int32_t GetAssignedSubdivisionLevel() const
    {
        return m_enabledForSubdivision != 0 ? std::max(m_subdivisionLevel, 1) : 0;
    }

    int32_t m_enabledForSubdivision = 0;
    int32_t m_subdivisionLevel = 1;
};

} // namespace Halvenmark::Fwd
