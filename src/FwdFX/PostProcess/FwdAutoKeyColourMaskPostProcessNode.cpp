/*
 * Registers the colour key's switches, tolerances and shader, then brings them to an engine node
 * and tells the editor how to show them. An update copies the integers and binds the floats to
 * envelopes of the same target node. The HSV switch has a second use on the document side:
 * QueryProperty reads it to decide which tolerances can be edited.
 */
#include "FwdFX/PostProcess/FwdAutoKeyColourMaskPostProcessNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/ColourKeyWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace AutoKeyColourMaskWrapperDetail {

constexpr const char* kBlendMode = "Blend Mode";
constexpr const char* kShowColours = "Show Colours";
constexpr const char* kVignetteWidth = "Vignette Width";

// These codes are copied to the engine unchanged, so the numbers must keep their meaning. Codes 3
// and 4 are "Max" and "Min" here, unlike the shading nodes' lists, so those tables can't stand in
// for this one.
constexpr WrapperQueries::Option kMaskBlendModes[] = {
    {0, "Multiply"}, {1, "Add"}, {2, "Subtract"}, {3, "Max"}, {4, "Min"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kBlendMode, kMaskBlendModes}};

} // namespace AutoKeyColourMaskWrapperDetail

FwdAutoKeyColourMaskPostProcessNode::FwdAutoKeyColourMaskPostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace AutoKeyColourMaskWrapperDetail;
    using namespace ColourKeyWrappers;
    const char* const group = WrapperQueries::kAttributes;
    // The default texts match the member initialisers in the header; a new default belongs in both
    // places.
    AddIntProperty(group, kOutputMaskOnly, "0", &m_outputMaskOnly);
    AddIntProperty(group, kInvertMask, "0", &m_invertMask);
    AddIntProperty(group, kBlendMode, "0", &m_blendMode);
    AddIntProperty(group, kProcessHSV, "0", &m_processHSV);
    AddIntProperty(group, kShowColours, "0", &m_showColours);
    AddFloatProperty(group, kHardness, "5", &m_hardness);
    AddFloatProperty(group, kVignetteWidth, "0.3", &m_vignetteWidth);
    AddFloatProperty(group, kColourDifference, "0", &m_colourDifference);
    AddFloatProperty(group, kHueDifference, "0.05", &m_hueDifference);
    AddFloatProperty(group, kSaturationDifference, "0.1", &m_saturationDifference);
    AddFloatProperty(group, kLuminanceDifference, "3", &m_luminanceDifference);
    m_shaderProperty.Declare(*this);
    SetName(kNodeName);
}

FwdAutoKeyColourMaskPostProcessNode::~FwdAutoKeyColourMaskPostProcessNode() = default;

void FwdAutoKeyColourMaskPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace AutoKeyColourMaskWrapperDetail;
    using namespace ColourKeyWrappers;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The target is chosen once and used for everything below, so switches, shader and envelopes
    // can't end up on different nodes.
    Fwd::AutoKeyColourMaskPostProcessNode& target = ChooseEngineNode<Fwd::AutoKeyColourMaskPostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    const char* const group = WrapperQueries::kAttributes;
    // Integers are copied without a range check and have no envelope, so an edit to one takes
    // effect at the next update.
    target.m_outputMaskOnly = m_outputMaskOnly;
    target.m_invertMask = m_invertMask;
    target.m_blendMode = m_blendMode;
    target.m_processHSV = m_processHSV;
    target.m_showColours = m_showColours;
    m_shaderProperty.Apply(target);
    // The name constants are those the constructor registered, which keeps property and binding in
    // step; the addresses lie in the chosen target, not necessarily in m_node.
    BindPropertyEnvelope(group, kColourDifference, 0, &target.m_colourDifference);
    BindPropertyEnvelope(group, kHardness, 0, &target.m_hardness);
    BindPropertyEnvelope(group, kVignetteWidth, 0, &target.m_vignetteWidth);
    BindPropertyEnvelope(group, kHueDifference, 0, &target.m_hueDifference);
    BindPropertyEnvelope(group, kSaturationDifference, 0, &target.m_saturationDifference);
    BindPropertyEnvelope(group, kLuminanceDifference, 0, &target.m_luminanceDifference);
}

bool FwdAutoKeyColourMaskPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace AutoKeyColourMaskWrapperDetail;
    using namespace ColourKeyWrappers;
    // The first helper to answer ends the chain, and the base sees only what is left. With
    // m_processHSV at 0, "Colour Difference" is reported as enabled and the hue, saturation and
    // luminance tolerances as disabled; at 1, or another nonzero value, it is the reverse.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kChoices) ||
           WrapperQueries::AnswerSwitch(query, {kOutputMaskOnly, kInvertMask, kProcessHSV, kShowColours}) ||
           AnswerToleranceEnabled(query, kColourDifference, m_processHSV) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
