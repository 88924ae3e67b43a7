/*
 * Wraps three rigid body nodes of the engine, a force affector, a procedural collider and a mesh
 * collider, as nodes with editable properties. Each constructor ties named properties to members,
 * UpdateEngineNode carries their values to the engine node, and QueryProperty answers questions
 * about how the properties are shown. The property names link these steps, so a name must be
 * spelled the same wherever it is registered, bound or queried. Both overrides also call the base
 * class, first when updating and last when querying.
 */
#include "FwdFX/RigidBodies/FwdRigidBodyColliderNodes.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/RigidBodies/RigidBodyWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

namespace ColliderWrappers {

using RigidBodyWrappers::kAttributes;

// The numbers are the stored property values, and UpdateEngineNode hands them to the engine node
// unchanged, so they have to agree with the engine's own modes.
constexpr WrapperQueries::Option kForceModes[] = {{0, "Directional Force"}, {1, "Repel"}, {2, "Attract"}};
constexpr WrapperQueries::Option kFalloffModes[] = {{0, "Infinite"}, {1, "Spherical"}};
// Choices are matched by property name, so these names must equal the ones the constructor
// registers.
constexpr WrapperQueries::ChoiceProperty kForceChoices[] = {{"Mode", kForceModes}, {"Falloff Mode", kFalloffModes}};

} // namespace ColliderWrappers

} // namespace

// ---- Force affector ---------------------------------------------------------------------

FwdRigidBodyForceAffectorNode::FwdRigidBodyForceAffectorNode()
{
    using ColliderWrappers::kAttributes;
    SetColour(RigidBodyWrappers::kNodeColour);
    // The defaults are given as text; here they describe a directional force of amount 1 with
    // infinite falloff.
    AddFloatProperty(kAttributes, "Amount", "1.0", &m_amount);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Falloff Mode", "0", &m_falloffMode);
    AddFloatProperty(kAttributes, "Inner Radius", "0.0", &m_innerRadius);
    AddFloatProperty(kAttributes, "Outer Radius", "10.0", &m_outerRadius);
    AddFloatProperty(kAttributes, "Randomness", "0.0", &m_randomness);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("Force Affector");
}

FwdRigidBodyForceAffectorNode::~FwdRigidBodyForceAffectorNode() = default;

void FwdRigidBodyForceAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using ColliderWrappers::kAttributes;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::RigidBodyForceAffectorNode& node = Target(engineNode);
    // Amount, radii and randomness are bound as envelopes, while the two modes and the shader are
    // plain assignments that reach the engine node only when this method runs.
    BindPropertyEnvelope(kAttributes, "Amount", 0, &node.m_amount);
    node.m_forceMode = m_mode;
    node.m_falloffMode = m_falloffMode;
    BindPropertyEnvelope(kAttributes, "Inner Radius", 0, &node.m_innerRadius);
    BindPropertyEnvelope(kAttributes, "Outer Radius", 0, &node.m_outerRadius);
    BindPropertyEnvelope(kAttributes, "Randomness", 0, &node.m_randomness);
    node.m_currentShader = RigidBodyWrappers::EffectOf(m_shader);
}

bool FwdRigidBodyForceAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first helper that recognises the query ends it; the radii and the base class are tried
    // only after both decline.
    if (WrapperQueries::AnswerChoice(query, ColliderWrappers::kForceChoices) ||
        WrapperQueries::AnswerShaderClass(query))
        return true;
    // The radii only shape a falloff that is not infinite.
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property &&
        WrapperQueries::IsOneOf(query.m_property->GetName(), {"Inner Radius", "Outer Radius"}))
    {
        // The flag is false for infinite falloff and true otherwise. The query counts as answered
        // either way, so the base class cannot override a false.
        query.m_kind12Flag = m_falloffMode != Fwd::RigidBodyForceAffectorNode::kInfinite;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

// ---- Procedural collider ----------------------------------------------------------------

FwdRigidBodyProceduralNode::FwdRigidBodyProceduralNode()
{
    using ColliderWrappers::kAttributes;
    SetColour(RigidBodyWrappers::kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // The physics settings register themselves on this node, in a group of their own after the
    // shader.
    m_physics.AddProperties(this, RigidBodyWrappers::kPhysicsGroup, nullptr);
    SetName(kTypeName);
}

FwdRigidBodyProceduralNode::~FwdRigidBodyProceduralNode() = default;

void FwdRigidBodyProceduralNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::RigidBodyProceduralNode& node = Target(engineNode);
    // The shader property supplies the collider's template here, where the other two nodes set a
    // current shader.
    node.m_currentTemplate = RigidBodyWrappers::EffectOf(m_shader);
    // This relies on AddProperties having registered the same settings on this node in the
    // constructor.
    m_physics.UpdateEnvelopes(this, &node.m_physics);
}

bool FwdRigidBodyProceduralNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

// ---- Mesh collider ----------------------------------------------------------------------

FwdRigidBodyMeshNode::FwdRigidBodyMeshNode()
{
    using ColliderWrappers::kAttributes;
    SetColour(RigidBodyWrappers::kNodeColour);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    m_physics.AddProperties(this, RigidBodyWrappers::kPhysicsGroup, nullptr);
    SetName(kTypeName);
}

FwdRigidBodyMeshNode::~FwdRigidBodyMeshNode() = default;

void FwdRigidBodyMeshNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::RigidBodyMeshNode& node = Target(engineNode);
    node.m_currentShader = RigidBodyWrappers::EffectOf(m_shader);
    // The physics values go through the same shared helper as in the procedural collider, so a
    // change to that helper affects both.
    m_physics.UpdateEnvelopes(this, &node.m_physics);
}

bool FwdRigidBodyMeshNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // "Mode" shows as a list without entries: the mesh collider has no
    // modes of its own.
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetChoice, {"Mode"}) ||
           WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
