/*
 * Publishes the collision radius, velocity scale and octree switch of an object collision
 * affector, and copies them to an engine node. The two floats travel as envelopes bound by name,
 * the switch and the shader as plain fields.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUObjectCollisionAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerSwitch;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;

// The names must match the constructor's property names exactly, as the binding finds them by
// text.
constexpr EnvelopeBinding kObjectCollisionBindings[] = {
    {kAttributes, "Particle Collision Radius", 0, "Particle Collision Radius"},
    {kAttributes, "Collision Velocity Scale", 0, "Collision Velocity Scale"},
};

} // namespace

FwdParticleGPUObjectCollisionAffectorNode::FwdParticleGPUObjectCollisionAffectorNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Particle Collision Radius", "0.01", &m_particleCollisionRadius);
    AddFloatProperty(kAttributes, "Collision Velocity Scale", "1.0", &m_collisionVelocityScale);
    AddIntProperty(kAttributes, "Dynamic Collision Objects", "1", &m_dynamicCollisionObjects);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUObjectCollisionAffectorNode::~FwdParticleGPUObjectCollisionAffectorNode() = default;

void FwdParticleGPUObjectCollisionAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Later writes use this reference because the chosen node need not be the wrapper's own.
    Fwd::ParticleGPUObjectCollisionAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kObjectCollisionBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // Any non-zero value is folded to 1, so a stored 5 or -1 reaches the engine as 1 and only 0
    // turns the switch off.
    node.m_dynamicCollisionObjects = m_dynamicCollisionObjects != 0 ? 1u : 0u;
}

bool FwdParticleGPUObjectCollisionAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The switch is answered by name from a list; another on/off property would be added inside
    // these braces.
    if (m_conventions.AnswerQuery(query) || AnswerSwitch(query, {"Dynamic Collision Objects"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
