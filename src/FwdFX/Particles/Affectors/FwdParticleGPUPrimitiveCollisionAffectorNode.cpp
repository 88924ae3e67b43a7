/*
 * Exposes the settings of a primitive collision affector as editable properties and passes them to
 * the engine node. The constructor ties the numeric properties to members and lets the shared
 * conventions object declare the shader. UpdateEngineNode then sends the radius and velocity scale
 * as envelopes found by name, and the shape, inversion and shader as plain fields. Property names
 * are the link between the constructor, the binding table and the query answers, so a rename has
 * to reach all of them.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUPrimitiveCollisionAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::AnswerSwitch;
using ParticleAffectorWrappers::ChoiceCode;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr Option kCollisionPrimitiveTypes[] = {{0, "Sphere"}, {1, "Box"}, {2, "Plane"}, {3, "Cylinder"}};
constexpr ChoiceProperty kPrimitiveCollisionChoices[] = {{"Primitive Type", kCollisionPrimitiveTypes}};

// Shape and inversion have no row here because they are integers, which UpdateEngineNode assigns
// directly.
constexpr EnvelopeBinding kPrimitiveCollisionBindings[] = {
    {kAttributes, "Particle Collision Radius", 0, "Particle Collision Radius"},
    {kAttributes, "Collision Velocity Scale", 0, "Collision Velocity Scale"},
};

} // namespace

FwdParticleGPUPrimitiveCollisionAffectorNode::FwdParticleGPUPrimitiveCollisionAffectorNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Particle Collision Radius", "0.01", &m_particleCollisionRadius);
    AddFloatProperty(kAttributes, "Collision Velocity Scale", "1.0", &m_collisionVelocityScale);
    // The default code 1 is Box in kCollisionPrimitiveTypes, in step with the member's
    // initialiser.
    AddIntProperty(kAttributes, "Primitive Type", "1", &m_primitiveType);
    AddIntProperty(kAttributes, "Inverted", "0", &m_inverted);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUPrimitiveCollisionAffectorNode::~FwdParticleGPUPrimitiveCollisionAffectorNode() = default;

void FwdParticleGPUPrimitiveCollisionAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUPrimitiveCollisionAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kPrimitiveCollisionBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // An unknown shape reads as a sphere in the kernel.
    node.m_primitiveType = ChoiceCode(m_primitiveType);
    // Any non-zero value counts as on, so a stored 2 or -1 reaches the engine as 1.
    node.m_inverted = m_inverted != 0 ? 1u : 0u;
}

bool FwdParticleGPUPrimitiveCollisionAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first helper that returns true, so the base class only sees queries
    // that all three declined.
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kPrimitiveCollisionChoices) ||
        AnswerSwitch(query, {"Inverted"}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
