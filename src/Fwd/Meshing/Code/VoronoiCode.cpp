#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"

namespace Halvenmark::Fwd {

// The layout test and binding of the Voronoi cells; option B says where the
// cell sites come from: 1 the particles of a linked system, 0 the node's
// point volume.

namespace {

constexpr int32_t kVoronoiTransformSlot = 0;
constexpr int32_t kVoronoiBufferSlot = 3;
constexpr int32_t kVoronoiParticleIndexSlot = 12;
constexpr int32_t kVoronoiParticleCountSlot = 13;

const MeshingVoronoiNode& AsVoronoiNode(const MeshingBaseNode& node)
{
    return static_cast<const MeshingVoronoiNode&>(node);
}

int32_t VoronoiSiteSource(const MeshingBaseNode& node)
{
    return AsVoronoiNode(node).HasParticleConnection() ? 1 : 0;
}

void StoreVoronoi(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionB = VoronoiSiteSource(node);
}

bool VoronoiMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    // Linking or unlinking a system swaps the buffer's type and both loops.
    return entry.m_optionB == VoronoiSiteSource(node) && entry.m_alwaysEnabled == node.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode;
}

void BindVoronoi(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& voronoi = static_cast<MeshingVoronoiNode&>(node);
    if (Scenegraph::BaseNode* source = voronoi.GetParticleSource())
    {
        // The system's buffers live in its simulation job, which its first
        // frame makes; until then there is nothing of it to bind.
        auto* system =
            source->IsAKindOf(ParticleGPUNode::m_nodeTypeId) ? static_cast<ParticleGPUNode*>(source) : nullptr;
        if (system && system->m_preRenderJob)
        {
            ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
            b.Set(kVoronoiBufferSlot, buffers.m_positionLife.Get());
            b.Set(kVoronoiParticleCountSlot, buffers.m_capacity);
        }
        b.Set(kVoronoiParticleIndexSlot, voronoi.m_particleIndex);
    }
    else if (voronoi.m_pointVolume)
    {
        b.Set(kVoronoiTransformSlot, ProceduralCode::Inverse(node.m_worldMatrix));
        b.Set(kVoronoiBufferSlot, voronoi.m_pointVolume.Get());
    }
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) ? 1 : 0));
}

} // namespace

// No declarations or code block yet: until they exist the generator and the
// layout test pass Voronoi nodes over.
const ProceduralShapeCode kVoronoiShapeCode{.store = StoreVoronoi, .matches = VoronoiMatches, .bind = BindVoronoi};

} // namespace Halvenmark::Fwd
