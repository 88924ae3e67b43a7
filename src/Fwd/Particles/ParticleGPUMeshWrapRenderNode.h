#pragma once

#include "Fwd/Particles/ParticleGPURenderNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the particle family's mesh-wrap renderer: object inputs accept
// it as a connection but resolve no geometry from it. The family's own work
// completes it.
class ParticleGPUMeshWrapRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2089;
    uint32_t GetNodeTypeId() const override { return ParticleGPURenderNode::GetNodeTypeId() * m_nodeTypeId; }
    // It draws through material elements of its own.
    bool AddsParticleRenderElement() const override { return false; }
};

} // namespace Halvenmark::Fwd
