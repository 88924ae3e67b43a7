/*
 * Declares the level-set root's own settings beside those it shares with other field roots, and
 * passes both to the engine node. The root wrapper declares, copies and answers for the shared
 * grid and update settings; this class adds the rest and calls those helpers at matching points.
 */
#include "FwdFX/Fields/FwdFieldLevelSetRootNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdFieldLevelSetRootNode::FwdFieldLevelSetRootNode()
{
    using FieldWrappers::kAttributes;
    DeclareGridSize();
    AddFloatProperty(kAttributes, "Velocity Dampening", "0.5", &m_velocityDampening);
    DeclareUpdateSettings();
    AddIntProperty(kAttributes, "Renormalise Iterations", "2", &m_renormaliseIterations);
    AddIntProperty(kAttributes, "Up-Res Distance Field", "0", &m_upresDistanceField);
    AddFloatProperty(kAttributes, "Floor Height", "-0.5", &m_floorHeight);
    AddFloatProperty(kAttributes, "Floor Blend", "0", &m_floorBlend);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Solver Shader", "0", &m_solverShader);
    SetName(GetNodeTypeName());
}

FwdFieldLevelSetRootNode::~FwdFieldLevelSetRootNode() = default;

void FwdFieldLevelSetRootNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldLevelSetNode& node = BeginEngineUpdate(engineNode);
    CopyGridAndUpdateSettings(node);
    // Null lets the node use its own level-set effect.
    node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    // One "Solver Shader" property serves both solvers, so the 2D and 3D solver receive the same
    // effect, or both receive null when none is compiled.
    FieldWrappers::SetSolverEffects(node.m_solver2D, node.m_solver3D, FieldWrappers::CompiledEffect(m_solverShader));
    node.m_renormaliseIterations = m_renormaliseIterations;
    node.m_upresDistanceField = m_upresDistanceField;
    BindPropertyEnvelope(kAttributes, "Velocity Dampening", 0, &node.m_velocityDampening);
    // This property is not added by name in the constructor above; it belongs to the shared
    // settings, so the string has to follow the name used there.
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
    // The shared settings are asked first, and this class's own switch only if they decline.
    return AnswerUpdateSettingsQuery(query) || WrapperQueries::AnswerSwitch(query, {"Up-Res Distance Field"});
}

} // namespace Halvenmark::FwdFX
