/*
 * Hands an effect, a ray count and three field sizes from the document to an engine node. The
 * effect goes through a helper that both declares and applies it, while the other values reach the
 * target only if it proves to be the ambient occlusion node.
 */
#include "FwdFX/GlobalIllumination/FwdSDFAmbientOcclusionNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// One list serves the three axes, but each axis is chosen by itself, so a field of 128 by 64 by 32
// can be selected.
constexpr WrapperQueries::Option kFieldSizes[] = {{32, "32"}, {64, "64"}, {128, "128"}, {256, "256"}};
constexpr WrapperQueries::ChoiceProperty kFieldSizeChoices[] = {
    {"SDF Width", kFieldSizes}, {"SDF Height", kFieldSizes}, {"SDF Depth", kFieldSizes}};

} // namespace

FwdSDFAmbientOcclusionNode::FwdSDFAmbientOcclusionNode()
{
    // The helper declares the "Shader" property itself, which is why no resource member is tied
    // here.
    m_shaderProperty.Declare(*this);
    AddIntProperty(kAttributes, "Num Rays", "0", &m_numRays);
    AddIntProperty(kAttributes, "SDF Width", "64", &m_sdfWidth);
    AddIntProperty(kAttributes, "SDF Height", "64", &m_sdfHeight);
    AddIntProperty(kAttributes, "SDF Depth", "64", &m_sdfDepth);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdSDFAmbientOcclusionNode::~FwdSDFAmbientOcclusionNode() = default;

void FwdSDFAmbientOcclusionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Applied ahead of the type test, so a post-process target of another class gets its effect as
    // well.
    m_shaderProperty.Apply(target);
    // Another kind of post-process node handed in has no field settings.
    if (auto* occlusion = dynamic_cast<Fwd::SDFAmbientOcclusionNode*>(&target))
    {
        occlusion->m_numRays = Fwd::SDFAmbientOcclusionNode::HeldRayCount(m_numRays);
        occlusion->m_sdfWidth = m_sdfWidth;
        occlusion->m_sdfHeight = m_sdfHeight;
        occlusion->m_sdfDepth = m_sdfDepth;
    }
}

bool FwdSDFAmbientOcclusionNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kFieldSizeChoices) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
