/*
 * Declares intensity, blur scale and threshold for the radial blur and binds them to the envelopes
 * of the chosen engine node. The base update comes first, then the bindings, then the shader. The
 * names are repeated as literals in the constructor and UpdateEngineNode and must stay identical
 * in both.
 */
#include "FwdFX/PostProcess/FwdRadialBlurPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdRadialBlurPostProcess::FwdRadialBlurPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    const char* const group = WrapperQueries::kAttributes;
    AddFloatProperty(group, "Intensity", "1", &m_intensity);
    AddFloatProperty(group, "Blur Scale", "1", &m_blurScale);
    // The default texts repeat the member initialisers in the class, here 0 for both, so change
    // the two together.
    AddFloatProperty(group, "Threshold", "0", &m_threshold);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdRadialBlurPostProcess::~FwdRadialBlurPostProcess() = default;

void FwdRadialBlurPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::RadialBlurPostProcess& target =
        ChooseEngineNode<Fwd::RadialBlurPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    const char* const group = WrapperQueries::kAttributes;
    BindPropertyEnvelope(group, "Intensity", 0, &target.m_intensity);
    BindPropertyEnvelope(group, "Blur Scale", 0, &target.m_blurScale);
    BindPropertyEnvelope(group, "Threshold", 0, &target.m_threshold);
    m_shaderProperty.Apply(target);
}

bool FwdRadialBlurPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The shader query is tried first; the three floats need no special answer here and go to the
    // base.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
