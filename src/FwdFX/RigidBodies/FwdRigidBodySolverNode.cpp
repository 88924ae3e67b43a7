#include "FwdFX/RigidBodies/FwdRigidBodySolverNode.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/RigidBodies/RigidBodyWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdRigidBodySolverNode::FwdRigidBodySolverNode()
{
    using RigidBodyWrappers::kAttributes;
    SetColour(RigidBodyWrappers::kRootNodeColour);
    AddFloatProperty(kAttributes, "Gravity", "9.8", &m_gravity);
    AddIntProperty(kAttributes, "Floor Collision Enabled", "1", &m_floorCollisionEnabled);
    AddFloatProperty(kAttributes, "Floor Height", "0", &m_floorHeight);
    AddFloatProperty(kAttributes, "Max Velocity", "20", &m_maxVelocity);
    AddFloatProperty(kAttributes, "Max Angular Velocity", "10", &m_maxAngularVelocity);
    AddFloatProperty(kAttributes, "Dampening", "0", &m_dampening);
    AddFloatProperty(kAttributes, "Update Frame Rate", "240", &m_updateFrameRate);
    AddIntProperty(kAttributes, "Min Update Steps", "1", &m_minUpdateSteps);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
}

FwdRigidBodySolverNode::~FwdRigidBodySolverNode() = default;

int32_t FwdRigidBodySolverNode::MinUpdateSteps(int32_t stored)
{
    const int32_t limited = std::min(stored, kMaxMinUpdateSteps);
    return limited < 2 ? 1 : limited;
}

void FwdRigidBodySolverNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using RigidBodyWrappers::kAttributes;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::RigidBodyRootNode& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Gravity", 0, &node.m_gravity);
    node.m_floorCollisionEnabled = m_floorCollisionEnabled;
    BindPropertyEnvelope(kAttributes, "Floor Height", 0, &node.m_floorHeight);
    BindPropertyEnvelope(kAttributes, "Max Velocity", 0, &node.m_maxVelocity);
    BindPropertyEnvelope(kAttributes, "Max Angular Velocity", 0, &node.m_maxAngularVelocity);
    BindPropertyEnvelope(kAttributes, "Dampening", 0, &node.m_dampening);
    BindPropertyEnvelope(kAttributes, "Update Frame Rate", 0, &node.m_updateFrameRate);
    node.m_minUpdateSteps = MinUpdateSteps(m_minUpdateSteps);
    node.m_solver.m_effect = RigidBodyWrappers::EffectOf(m_shader);
}

bool FwdRigidBodySolverNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {"Floor Collision Enabled"}) || WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

void FwdRigidBodySolverNode::OnPropertyChanged(FXBase::Property* property)
{
    FwdBaseModifier::OnPropertyChanged(property);
}

} // namespace Halvenmark::FwdFX
