#include "FwdFX/RigidBodies/FwdRigidBodyMoEffectorNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/RigidBodies/RigidBodyRootNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/RigidBodies/RigidBodyWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

namespace EffectorWrapper {

using RigidBodyWrappers::kAttributes;
constexpr const char* kTransform = FwdBaseMoEffectorNode::kEffectorTransformGroup;

constexpr WrapperQueries::Option kModes[] = {
    {0, "Static"}, {1, "Kinematic"}, {2, "Dynamic"}, {3, "Dynamic After Collision"}};
constexpr WrapperQueries::Option kShapeTypes[] = {
    {0, "Boxes"}, {1, "Spheres"}, {2, "Input 3D Objects"}, {3, "Chunked 3D Object"}, {4, "Cloned Objects"}};
constexpr WrapperQueries::Option kApplyModes[] = {{0, "Add"}, {1, "Multiply"}, {2, "Replace"}};

constexpr WrapperQueries::ChoiceProperty kChoices[] = {
    {"Mode", kModes},
    {"Shape Type", kShapeTypes},
    {"Position Apply Mode", kApplyModes},
    {"Rotation Apply Mode", kApplyModes},
    {"Scale Apply Mode", kApplyModes},
};

} // namespace EffectorWrapper

} // namespace

FwdRigidBodyMoEffectorNode::FwdRigidBodyMoEffectorNode() : FwdBaseMoEffectorNode(kTypeName, false)
{
    using namespace EffectorWrapper;
    SetColour(RigidBodyWrappers::kEffectorNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Mode", "2", &m_mode);
    AddIntProperty(kAttributes, "Shape Type", "4", &m_shapeType);
    AddFloatProperty(kAttributes, "Max Velocity", "20", &m_maxVelocity);
    AddFloatProperty(kAttributes, "Max Angular Velocity", "10", &m_maxAngularVelocity);
    AddFloatProperty(kAttributes, "Dampening", "0", &m_dampening);
    AddFloatProperty(kAttributes, "Gravity", "9.8", &m_gravity);
    AddIntProperty(kAttributes, "Floor Collision Enabled", "1", &m_floorCollisionEnabled);
    AddFloatProperty(kAttributes, "Floor Height", "0", &m_floorHeight);
    AddIntProperty(kAttributes, "Show Rigid Bodies", "0", &m_showRigidBodies);
    AddIntProperty(kTransform, "Apply To Position", "1", &m_applyToPosition);
    AddIntProperty(kTransform, "Apply To Rotation", "1", &m_applyToRotation);
    m_physics.AddProperties(this, RigidBodyWrappers::kPhysicsGroup, nullptr);
    SetName(kTypeName);
    // Older projects stored the two switches among the attributes.
    AddGroupAlias(kTransform, kAttributes);
}

FwdRigidBodyMoEffectorNode::~FwdRigidBodyMoEffectorNode() = default;

void FwdRigidBodyMoEffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using EffectorWrapper::kAttributes;
    FwdBaseMoEffectorNode::UpdateEngineNode(engineNode);
    Fwd::RigidBodyMoEffectorNode& node = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    node.m_solver.m_effect = RigidBodyWrappers::EffectOf(m_shader);
    node.m_mode = m_mode;
    node.m_shapeType = m_shapeType;
    BindPropertyEnvelope(kAttributes, "Max Velocity", 0, &node.m_maxVelocity);
    BindPropertyEnvelope(kAttributes, "Max Angular Velocity", 0, &node.m_maxAngularVelocity);
    BindPropertyEnvelope(kAttributes, "Dampening", 0, &node.m_dampening);
    BindPropertyEnvelope(kAttributes, "Gravity", 0, &node.m_gravity);
    node.m_floorCollisionEnabled = m_floorCollisionEnabled;
    BindPropertyEnvelope(kAttributes, "Floor Height", 0, &node.m_floorHeight);
    node.m_showRigidBodies = m_showRigidBodies;
    node.m_applyMask = ApplyMask(m_applyToPosition, m_applyToRotation);
    m_physics.UpdateEnvelopes(this, &node.m_physics);
}

bool FwdRigidBodyMoEffectorNode::UnderRigidBodyRoot()
{
    Scenegraph::BaseNode* parent = m_node.GetParent(0);
    return parent && parent->IsAKindOf(Fwd::RigidBodyRootNode::m_nodeTypeId);
}

bool FwdRigidBodyMoEffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace EffectorWrapper;
    if (!query.m_property)
        return FwdBaseMoEffectorNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    if (WrapperQueries::AnswerChoice(query, kChoices))
        return true;
    if (WrapperQueries::AnswerSwitch(query, {"Floor Collision Enabled", "Show Rigid Bodies", "Apply To Position",
                                             "Apply To Rotation", "Uniform Random Scale", "Uniform Scale",
                                             "Apply To Scale"}))
        return true;
    switch (query.m_kind)
    {
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        break;
    case FXBase::kQueryFlag12:
        if (WrapperQueries::IsOneOf(name, {"Gravity", "Floor Collision Enabled", "Floor Height", "Max Velocity",
                                           "Max Angular Velocity"}) &&
            UnderRigidBodyRoot())
        {
            query.m_kind12Flag = false;
            return true;
        }
        break;
    case FXBase::kQueryFlag14:
        if (WrapperQueries::InGroup(*query.m_property, kFalloffGroup))
        {
            query.m_kind14Flag = false;
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseMoEffectorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
