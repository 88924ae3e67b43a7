/*
 * Gives a spring affector its editable rest length, strength and dampening, plus a shader.
 * UpdateEngineNode binds the three floats as envelopes and assigns the compiled shader. This
 * wrapper declares no life-effect curve, so it needs no per-frame copy and has no Update override.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUSpringAffectorNode.h"

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::kAttributes;

constexpr EnvelopeBinding kSpringBindings[] = {{kAttributes, "Spring Length", 0, "Spring Length"},
                                               {kAttributes, "Spring Strength", 0, "Spring Strength"},
                                               {kAttributes, "Spring Dampening", 0, "Spring Dampening"}};

} // namespace

FwdParticleGPUSpringAffectorNode::FwdParticleGPUSpringAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    // Declared before the spring values here, whereas the sibling wrappers add at least some of
    // their own properties first.
    m_conventions.DeclareShader(*this);
    AddFloatProperty(kAttributes, "Spring Length", "0", &m_springLength);
    // With the defaults the spring has strength 1, rest length 0 and no dampening.
    AddFloatProperty(kAttributes, "Spring Strength", "1", &m_springStrength);
    AddFloatProperty(kAttributes, "Spring Dampening", "0", &m_springDampening);
    SetName(GetNodeTypeName());
}

FwdParticleGPUSpringAffectorNode::~FwdParticleGPUSpringAffectorNode() = default;

void FwdParticleGPUSpringAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Everything below goes to the node returned here, so m_node must not be assumed to be the one
    // that changed.
    Fwd::ParticleGPUSpringAffectorNode& node = ParticleAffectorWrappers::ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kSpringBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdParticleGPUSpringAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A true result ends the query; otherwise the base class decides, including for the three
    // spring values if the conventions decline them.
    if (m_conventions.AnswerQuery(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
