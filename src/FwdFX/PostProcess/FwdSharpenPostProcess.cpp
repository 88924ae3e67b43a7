/*
 * Connects two document floats and an optional shader to an engine sharpen node. The constructor
 * declares the properties, and each update binds the floats to envelopes by name before it applies
 * the shader.
 */
#include "FwdFX/PostProcess/FwdSharpenPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdSharpenPostProcess::FwdSharpenPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    const char* const group = WrapperQueries::kAttributes;
    m_shaderProperty.Declare(*this);
    // The text default and the member initialiser both say 1, so change them together.
    AddFloatProperty(group, "Amount", "1", &m_amount);
    AddFloatProperty(group, "Radius", "1", &m_radius);
    SetName(kTypeName);
}

FwdSharpenPostProcess::~FwdSharpenPostProcess() = default;

void FwdSharpenPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::SharpenPostProcess& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    const char* const group = WrapperQueries::kAttributes;
    BindPropertyEnvelope(group, "Radius", 0, &target.m_radius);
    BindPropertyEnvelope(group, "Amount", 0, &target.m_amount);
    m_shaderProperty.Apply(target);
}

bool FwdSharpenPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The operator stops at the first true answer, so the base is asked only when the shader-class
    // answer declines.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
