#include "FwdFX/Fields/FwdFieldLevelSetRootNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdFieldLevelSetRootNode::FwdFieldLevelSetRootNode()
{
    using FieldWrappers::kAttributes;
    AddIntProperty(kAttributes, "Width", "256", &m_width);
    AddIntProperty(kAttributes, "Height", "256", &m_height);
    AddIntProperty(kAttributes, "Depth", "1", &m_depth);
    AddFloatProperty(kAttributes, "Velocity Dampening", "0.5", &m_velocityDampening);
    AddIntProperty(kAttributes, "Lock Update Rate", "0", &m_lockUpdateRate);
    AddFloatProperty(kAttributes, "Locked Update Framerate", "60", &m_lockedUpdateFramerate);
    AddIntProperty(kAttributes, "Wrap Update At Edges", "1", &m_wrapUpdateAtEdges);
    AddIntProperty(kAttributes, "Clear Every Frame", "0", &m_clearEveryFrame);
    AddIntProperty(kAttributes, "Visualise Field", "0", &m_visualiseField);
    AddIntProperty(kAttributes, "Renormalise Iterations", "2", &m_renormaliseIterations);
    AddIntProperty(kAttributes, "Up-Res Distance Field", "0", &m_upresDistanceField);
    AddFloatProperty(kAttributes, "Floor Height", "-0.5", &m_floorHeight);
    AddFloatProperty(kAttributes, "Floor Blend", "0", &m_floorBlend);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Solver Shader", "0", &m_solverShader);
    SetName(GetNodeTypeName());
}

FwdFieldLevelSetRootNode::~FwdFieldLevelSetRootNode() = default;

void FwdFieldLevelSetRootNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    Fwd::FieldLevelSetNode& node = FwdBaseModifier::ChooseEngineNode(GetEffectiveEngineNode(), m_node);
    FieldWrappers::ApplyRootEvent(event, node, node.m_resetPending);
    FwdBaseNode::HandleEvent(event);
}

void FwdFieldLevelSetRootNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldLevelSetNode& node = BeginEngineUpdate(engineNode);
    node.m_gridWidth = m_width;
    node.m_gridHeight = m_height;
    node.m_gridDepth = m_depth;
    node.m_clearEveryFrame = m_clearEveryFrame;
    node.m_visualiseField = m_visualiseField;
    node.m_lockUpdateRate = m_lockUpdateRate;
    node.m_wrapAtEdges = m_wrapUpdateAtEdges;
    // Null lets the node use its own level-set effect.
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    FieldWrappers::SetSolverEffects(node.m_solver2D, node.m_solver3D, FieldWrappers::CompiledEffect(m_solverShader));
    node.m_renormaliseIterations = m_renormaliseIterations;
    node.m_upresDistanceField = m_upresDistanceField;
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    BindPropertyEnvelope(kAttributes, "Locked Update Framerate", 0, &node.m_lockedUpdateFramerate);
    BindPropertyEnvelope(kAttributes, "Floor Height", 0, &node.m_floorHeight);
    BindPropertyEnvelope(kAttributes, "Floor Blend", 0, &node.m_floorBlend);
}

bool FwdFieldLevelSetRootNode::AcceptsChildType(uint32_t typeId)
{
    return FieldWrappers::AcceptsFieldChild(typeId, FieldWrappers::LevelSetRootChildPrimes());
}

bool FwdFieldLevelSetRootNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerSwitch(query, {"Clear Every Frame", "Visualise Field", "Lock Update Rate",
                                                "Wrap Update At Edges", "Up-Res Distance Field"}) ||
           FieldWrappers::AnswerEnabled(query, {"Locked Update Framerate"}, m_lockUpdateRate != 0);
}

} // namespace Halvenmark::FwdFX
