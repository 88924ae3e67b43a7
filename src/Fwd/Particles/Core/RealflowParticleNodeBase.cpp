/*
 * Adds the six Realflow envelopes after those of the base node, and on a copy shares the
 * particle-set pointer instead of duplicating the tracks behind it.
 */
#include "Fwd/Particles/Core/RealflowParticleNodeBase.h"

namespace Halvenmark::HalvenmarkResource {

RealflowParticleNode::RealflowParticleNode() = default;

RealflowParticleNode::~RealflowParticleNode() = default;

int32_t RealflowParticleNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_speed, &m_particleSize, &m_particleAlpha, &m_scaleFactor, &m_animStartTime, &m_animEndTime})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void RealflowParticleNode::CopyTo(Scenegraph::BaseNode* target)
{
    Scenegraph::Node::CopyTo(target);
    // A target of another kind keeps just what the base copy gave it.
    auto* copy = target && target->IsAKindOf(m_nodeTypeId) ? dynamic_cast<RealflowParticleNode*>(target) : nullptr;
    if (!copy)
        return;
    copy->m_realflowData = m_realflowData;
}

} // namespace Halvenmark::HalvenmarkResource
