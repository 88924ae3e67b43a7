/*
 * Offers a dither mode as a choice property and copies the chosen number to the engine. The shader
 * goes to any post-process node, the mode only to a dither node, and queries not recognised here
 * fall through to the base.
 */
#include "FwdFX/PostProcess/FwdDitherPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The numbers pass through unchanged: picking "RGB 565 Error Diffusion" stores 2 in m_modeValue,
// and the next update writes 2 to m_mode. They must keep matching the engine's modes.
constexpr WrapperQueries::Option kDitherModes[] = {
    {0, "Bayer (Ordered)"},
    {1, "Atkinson (Error Diffusion)"},
    {2, "RGB 565 Error Diffusion"},
    {3, "HDR to RGB888 Error Diffusion"},
    {4, "HDR to RGB888 Bayer (Ordered)"},
};

// The choice list is attached by name, so "Mode" here has to equal the name declared in the
// constructor.
constexpr WrapperQueries::ChoiceProperty kDitherChoices[] = {{"Mode", kDitherModes}};

} // namespace

FwdDitherPostProcess::FwdDitherPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    AddIntProperty(WrapperQueries::kAttributes, "Mode", "0", &m_modeValue);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdDitherPostProcess::~FwdDitherPostProcess() = default;

void FwdDitherPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The base update runs first, then the target is chosen and the effect's own settings are laid
    // on top.
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    // Another kind of post-process node has no dither mode to set.
    if (auto* dither = dynamic_cast<Fwd::DitherPostProcessNode*>(&target))
        dither->m_mode = m_modeValue;
}

bool FwdDitherPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kDitherChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
