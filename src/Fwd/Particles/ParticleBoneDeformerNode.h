#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Fwd {

class RenderContext;

// Stand-in of the particle family's bone deformer: whether it drives an
// object's bones or its chunks, and the update the object node asks of it,
// which leaves the buffers as they are until the family's own node moves
// the bones or chunks with its particles.
class ParticleBoneDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1693;
    static constexpr int32_t kMeshBones = 0;
    static constexpr int32_t kMeshChunks = 1;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    bool WorksOnChunks() const { return m_sourceMode == kMeshChunks; }
    // Drives the bones or chunks from particles: one rest position (or
    // chunk centre) an element, the vertices with unordered access, per
    // vertex its bone indices or its chunk (4-byte elements), the normals.
    virtual void UpdateBones(RenderContext& /*ctx*/, D3D11::StructuredBuffer* /*restPositions*/,
                             D3D11::StructuredBuffer* /*positions*/, D3D11::StructuredBuffer* /*indices*/,
                             D3D11::StructuredBuffer* /*normals*/)
    {
    }

    // kMeshBones or kMeshChunks.
    int32_t m_sourceMode = kMeshBones;
};

} // namespace Halvenmark::Fwd
