#pragma once

#include "Fwd/Particles/ParticleGPURenderNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the particle renderers' sorted point-sprite renderer, made
// with its defaults: a renderer that draws nothing yet. The family's own
// node replaces it.
class ParticleGPUSortedPointRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 641;
    uint32_t GetNodeTypeId() const override { return ParticleGPURenderNode::GetNodeTypeId() * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
