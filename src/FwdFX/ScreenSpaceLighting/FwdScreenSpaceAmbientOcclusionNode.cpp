/*
 * Exposes the settings of a screen-space ambient occlusion effect as document properties and
 * passes them to an engine post-process node. Four floats are bound to envelopes by property name,
 * and the apply mode is copied as an integer whose choices QueryProperty offers from a constant
 * table.
 */
#include "FwdFX/ScreenSpaceLighting/FwdScreenSpaceAmbientOcclusionNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The numbers are what the property stores and what UpdateEngineNode copies to the engine
// unchanged, so relabelling is harmless but renumbering changes what existing values select. The
// default \"0\" is \"Lighting and Ambient\".
constexpr WrapperQueries::Option kSsaoApplyModes[] = {
    {0, "Lighting and Ambient"}, {1, "Ambient Only"}, {2, "Lighting Only"}};

} // namespace

FwdScreenSpaceAmbientOcclusionNode::FwdScreenSpaceAmbientOcclusionNode()
{
    const char* group = WrapperQueries::kAttributes;
    m_shaderProperty.Declare(*this);
    AddFloatProperty(group, "Blur Size", "0.2", &m_blurSize);
    AddFloatProperty(group, "Max Ray Distance", "10", &m_maxRayDistance);
    AddFloatProperty(group, "Z Bias", "0.05", &m_zBias);
    AddFloatProperty(group, "Blend Amount", "1.0", &m_blendAmount);
    AddIntProperty(group, "Apply Mode", "0", &m_applyMode);
    SetName(kTypeName);
}

FwdScreenSpaceAmbientOcclusionNode::~FwdScreenSpaceAmbientOcclusionNode() = default;

void FwdScreenSpaceAmbientOcclusionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Another kind of post-process node handed in has no occlusion settings.
    if (auto* occlusion = dynamic_cast<Fwd::ScreenSpaceAmbientOcclusionNode*>(&target))
    {
        const char* group = WrapperQueries::kAttributes;
        // Property and engine names differ here: "Blur Size" drives m_sampleRadius and, below, "Z
        // Bias" drives m_normalBias.
        BindPropertyEnvelope(group, "Blur Size", 0, &occlusion->m_sampleRadius);
        BindPropertyEnvelope(group, "Z Bias", 0, &occlusion->m_normalBias);
        BindPropertyEnvelope(group, "Max Ray Distance", 0, &occlusion->m_maxRayDistance);
        BindPropertyEnvelope(group, "Blend Amount", 0, &occlusion->m_occlusionBlendAmount);
        // Has no envelope, so it changes only when this method runs.
        occlusion->m_applyMode = m_applyMode;
    }
    m_shaderProperty.Apply(target);
}

bool FwdScreenSpaceAmbientOcclusionNode::QueryProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Apply Mode", kSsaoApplyModes}};
    // Shader questions are tried first, then the "Apply Mode" choices, and the base last.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kChoices) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
