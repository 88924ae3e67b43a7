/*
 * Offers six floats and a shader as document properties and passes them to an engine streaks node.
 * The constructor and the update meet only through the property names, because each binding looks
 * its property up by group and text. The update runs the base first, then works on either the node
 * it was given or the wrapper's own.
 */
#include "FwdFX/PostProcess/FwdStreaksPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdStreaksPostProcess::FwdStreaksPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    const char* const group = WrapperQueries::kAttributes;
    AddFloatProperty(group, "Streak Length", "1.0", &m_streakLength);
    AddFloatProperty(group, "Intensity", "1.0", &m_intensity);
    AddFloatProperty(group, "Num Streak Angles", "1.0", &m_numStreakAngles);
    // The default is written twice, as 45 here and as 45.0f on the member, so keep the two equal.
    AddFloatProperty(group, "Angle Offset", "45", &m_angleOffset);
    AddFloatProperty(group, "Angle Step", "90", &m_angleStep);
    AddFloatProperty(group, "Threshold", "0", &m_threshold);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdStreaksPostProcess::~FwdStreaksPostProcess() = default;

void FwdStreaksPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The id passed is that of the post-process base, but the result is used as a streaks node, so
    // a node given here has to be one.
    Fwd::StreaksPostProcessNode& target =
        ChooseEngineNode<Fwd::StreaksPostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    const char* const group = WrapperQueries::kAttributes;
    BindPropertyEnvelope(group, "Streak Length", 0, &target.m_streakLength);
    BindPropertyEnvelope(group, "Intensity", 0, &target.m_intensity);
    BindPropertyEnvelope(group, "Num Streak Angles", 0, &target.m_numStreakAngles);
    BindPropertyEnvelope(group, "Angle Offset", 0, &target.m_angleOffset);
    BindPropertyEnvelope(group, "Angle Step", 0, &target.m_angleStep);
    BindPropertyEnvelope(group, "Threshold", 0, &target.m_threshold);
    m_shaderProperty.Apply(target);
}

bool FwdStreaksPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
