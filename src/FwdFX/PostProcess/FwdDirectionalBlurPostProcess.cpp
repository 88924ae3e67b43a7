/*
 * Publishes a blur length and an angle, binds both to the envelopes of a directional blur node and
 * applies the replacement shader. The target is typed as a DirectionalBlurNode from the start, so
 * no cast is needed before its fields are used.
 */
#include "FwdFX/PostProcess/FwdDirectionalBlurPostProcess.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdDirectionalBlurPostProcess::FwdDirectionalBlurPostProcess()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    AddFloatProperty(WrapperQueries::kAttributes, kBlurLength, "0.1", &m_blurLength);
    AddFloatProperty(WrapperQueries::kAttributes, kAngle, "0", &m_angle);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdDirectionalBlurPostProcess::~FwdDirectionalBlurPostProcess() = default;

void FwdDirectionalBlurPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::DirectionalBlurNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kBlurLength, 0, &target.m_blurLength);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kAngle, 0, &target.m_angle);
    m_shaderProperty.Apply(target);
    // Raised on every update, whether or not a value differs from the last one.
    target.m_changed = true;
}

bool FwdDirectionalBlurPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // Only the angle is given limits here; a range query for the length passes on to the base.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerRange(query, kAngle, 0.0f, 360.0f) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
