/*
 * Carries the settings of a triangle collision affector from document properties to the engine
 * node. The two float settings are bound as envelopes by name, while the three switches and the
 * compiled shader are copied as plain values whenever UpdateEngineNode runs. Unlike the plain node
 * wrappers, this one sits on FwdBaseModifier, so both overrides fall back to that class.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPURayCollisionAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;

constexpr EnvelopeBinding kRayCollisionBindings[] = {
    {kAttributes, "Collision Velocity Scale", 0, "Collision Velocity Scale"},
    {kAttributes, "Point Collision Radius", 0, "Point Collision Radius"},
};

} // namespace

FwdParticleGPURayCollisionAffectorNode::FwdParticleGPURayCollisionAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    AddFloatProperty(kAttributes, "Collision Velocity Scale", "0.5", &m_collisionVelocityScale);
    AddFloatProperty(kAttributes, "Point Collision Radius", "0.05", &m_pointCollisionRadius);
    m_conventions.DeclareShader(*this);
    AddIntProperty(kAttributes, "Flip Normals", "0", &m_flipNormals);
    AddIntProperty(kAttributes, "Double Sided", "0", &m_doubleSided);
    AddIntProperty(kAttributes, "Dynamic Collision Objects", "1", &m_dynamicCollisionObjects);
    // The initial name is a literal because GetNodeTypeName() returns the shorter "Collision
    // Affector" for this class; using that call here would change the name new nodes get.
    SetName("Ray Collision Affector");
}

FwdParticleGPURayCollisionAffectorNode::~FwdParticleGPURayCollisionAffectorNode() = default;

void FwdParticleGPURayCollisionAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUCollisionAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kRayCollisionBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // The switches go on as stored, with no reduction to 0 or 1 on this side.
    node.m_flipNormals = m_flipNormals;
    node.m_doubleSided = m_doubleSided;
    node.m_dynamicCollisionObjects = m_dynamicCollisionObjects;
}

bool FwdParticleGPURayCollisionAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query))
        return true;
    // The pointer is tested before GetName() is called, so a widget query without a property falls
    // through to the base class. Matching is by text, so these names must equal those declared in
    // the constructor.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property &&
        WrapperQueries::IsOneOf(query.m_property->GetName(), {"Flip Normals", "Double Sided", "Dynamic Collision Objects"}))
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
