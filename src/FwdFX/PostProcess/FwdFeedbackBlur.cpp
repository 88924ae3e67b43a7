/*
 * Presents the feedback blur's five float settings and its shader as document properties and
 * connects them to an engine node. UpdateEngineNode lets the video-processing base update first,
 * picks the node to write to, then binds the settings and applies the shader. QueryProperty adds
 * only the shader class answer to what the base replies.
 */
#include "FwdFX/PostProcess/FwdFeedbackBlur.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdFeedbackBlur::FwdFeedbackBlur() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, "Previous Frame Feedback", "0.2", &m_feedback);
    AddFloatProperty(kAttributes, "Rotation", "0.0", &m_rotation);
    AddFloatProperty(kAttributes, "Stretch Position", "0.6", &m_stretchPosition);
    AddFloatProperty(kAttributes, "Stretch Falloff", "0.2", &m_stretchFalloff);
    AddFloatProperty(kAttributes, "Blur Scale", "4.0", &m_blurScale);
    m_shader.Declare(*this);
    SetName(kTypeName);
}

FwdFeedbackBlur::~FwdFeedbackBlur() = default;

void FwdFeedbackBlur::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FeedbackBlurPostProcess& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // The bindings look properties up by group and name, so each literal must equal the one used
    // in the constructor. The float members are not read here: the values reach the node through
    // its envelopes.
    BindPropertyEnvelope(kAttributes, "Previous Frame Feedback", 0, &target.m_feedback);
    BindPropertyEnvelope(kAttributes, "Rotation", 0, &target.m_rotation);
    BindPropertyEnvelope(kAttributes, "Stretch Position", 0, &target.m_stretchPosition);
    BindPropertyEnvelope(kAttributes, "Stretch Falloff", 0, &target.m_stretchFalloff);
    BindPropertyEnvelope(kAttributes, "Blur Scale", 0, &target.m_blurScale);
    m_shader.Apply(target);
}

bool FwdFeedbackBlur::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
