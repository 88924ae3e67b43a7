#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;

// The buffers an object deformer works on: positions, normals, the third
// vertex stream, colours and the four chunk buffers of the layer or level.
struct DeformBufferSet
{
    D3D11::StructuredBuffer* m_positions = nullptr;
    D3D11::StructuredBuffer* m_normals = nullptr;
    D3D11::StructuredBuffer* m_thirdStream = nullptr;
    D3D11::StructuredBuffer* m_colours = nullptr;
    D3D11::StructuredBuffer* m_chunks[4] = {};
};

// The vertex buffers a deformer moves in place on a mesh that lives only on
// the GPU: positions first, normals second, six slots the callers leave
// empty.
struct DeformVertexRecord
{
    static constexpr int32_t kPositions = 0;
    static constexpr int32_t kNormals = 1;
    static constexpr int32_t kSlotCount = 8;
    D3D11::StructuredBuffer* m_buffers[kSlotCount] = {};
};

// Stand-in of the deformer family's base node: the settings its document
// wrapper writes and the envelopes it binds, whether it moves positions and
// the deformation the object node runs (which leaves the buffers as they
// are until the family's own work completes it).
class BaseObjectDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 499;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    virtual bool ChangesPositions() const { return false; }
    // Deforms the buffers; answers the positions, third stream and colours
    // to use next.
    virtual DeformBufferSet DeformObject(RenderContext& /*ctx*/, const DeformBufferSet& buffers) { return buffers; }
    // Moves the vertices of a GPU mesh in place, over the vertices the
    // dispatch arguments count; nothing here.
    virtual void DeformVertices(RenderContext& /*ctx*/, const DeformVertexRecord& /*vertices*/,
                                D3D11::DrawIndirectArgumentBuffer& /*dispatch*/)
    {
    }
    // Moves the particles of a system the deformer sits directly under.
    virtual void DeformParticles(RenderContext& /*ctx*/, ParticleBufferSet& /*buffers*/) {}
    // Deforms a 2D image. The slot holds a target leased from the
    // render-target cache; a deformer that draws a new image puts it in the
    // slot, and the lease it replaces gives the old one back. `reserved` is
    // for callers' flags and read by none. Nothing here.
    virtual void DeformImage2D(RenderContext& /*ctx*/, D3D11::RenderTargetLease& /*image*/, int32_t /*reserved*/) {}
    // The same for a volume texture.
    virtual void DeformVolume3D(RenderContext& /*ctx*/, D3D11::VolumeTextureLease& /*volume*/, int32_t /*reserved*/)
    {
    }
    // The subdivision level the deformer runs after (from 1), or 0 when it
    // runs before the object is subdivided.
    int32_t GetAssignedSubdivisionLevel() const
    {
        return m_subdivisionOrder == 1 ? (m_subdivisionLevel > 1 ? m_subdivisionLevel : 1) : 0;
    }

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
        for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_falloffRange, &m_falloffInnerRange,
                                               &m_falloffCurvePower})
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
        return count;
    }

    // 0 before the object is subdivided, 1 after.
    int32_t m_subdivisionOrder = 0;
    int32_t m_subdivisionLevel = 100;
    // 0 none, else the weightmap's place in the object layer's list from 1.
    int32_t m_weightmap = 0;
    int32_t m_vertexSourceMode = 0;
    int32_t m_transformSpace = 1;
    int32_t m_updateTimeMode = 1;
    int32_t m_falloffEnabled = 0;
    int32_t m_invertFalloff = 0;
    int32_t m_falloffShape = 0;

    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 10.0f};
    Scenegraph::Envelope m_falloffInnerRange{"Falloff Inner Range", 0.0f};
    Scenegraph::Envelope m_falloffCurvePower{"Falloff Curve Power", 1.0f};
};

} // namespace Halvenmark::Fwd
