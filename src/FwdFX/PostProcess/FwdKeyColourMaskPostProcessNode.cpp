/*
 * Presents the engine's key colour mask effect as a document node with editable properties. The
 * constructor registers each property against a member, UpdateEngineNode carries the settings onto
 * an engine node, and QueryProperty answers queries about them before deferring to the base class.
 * The key colour and the switches are copied as they stand at the update, while the float settings
 * are bound by property name, so the names used at registration and at binding have to match.
 */
#include "FwdFX/PostProcess/FwdKeyColourMaskPostProcessNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/ColourKeyWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace KeyColourMaskWrapperDetail {

constexpr const char* kKeyColour = "Key Colour";
constexpr const char* kFixEdges = "Fix Edges";

} // namespace KeyColourMaskWrapperDetail

FwdKeyColourMaskPostProcessNode::FwdKeyColourMaskPostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    using namespace KeyColourMaskWrapperDetail;
    using namespace ColourKeyWrappers;
    const char* const group = WrapperQueries::kAttributes;
    // The member is an array of four floats, one for each component in the default string, so it
    // is passed without an address-of.
    AddFloatProperty(group, kKeyColour, "0,0,0,0", m_keyColour);
    AddIntProperty(group, kOutputMaskOnly, "0", &m_outputMaskOnly);
    // Each default string repeats the initialiser of its member in the header, here "1" and
    // m_invertMask = 1; change the two together.
    AddIntProperty(group, kInvertMask, "1", &m_invertMask);
    AddIntProperty(group, kProcessHSV, "0", &m_processHSV);
    AddIntProperty(group, kFixEdges, "0", &m_fixEdges);
    AddFloatProperty(group, kHardness, "5", &m_hardness);
    AddFloatProperty(group, kColourDifference, "0", &m_colourDifference);
    AddFloatProperty(group, kHueDifference, "0.05", &m_hueDifference);
    AddFloatProperty(group, kSaturationDifference, "0.1", &m_saturationDifference);
    AddFloatProperty(group, kLuminanceDifference, "3", &m_luminanceDifference);
    SetName(kTypeName);
}

FwdKeyColourMaskPostProcessNode::~FwdKeyColourMaskPostProcessNode() = default;

void FwdKeyColourMaskPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace KeyColourMaskWrapperDetail;
    using namespace ColourKeyWrappers;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The target may be the caller's node instead of m_node, so every write below goes through it.
    Fwd::KeyColourMaskPostProcessNode& target = ChooseEngineNode<Fwd::KeyColourMaskPostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    const char* const group = WrapperQueries::kAttributes;
    target.m_outputMaskOnly = m_outputMaskOnly;
    target.m_invertMask = m_invertMask;
    target.m_keyColour = Core::Colour(m_keyColour[0], m_keyColour[1], m_keyColour[2], m_keyColour[3]);
    target.m_processHSV = m_processHSV;
    target.m_fixEdges = m_fixEdges;
    BindPropertyEnvelope(group, kColourDifference, 0, &target.m_colourDifference);
    BindPropertyEnvelope(group, kHardness, 0, &target.m_hardness);
    BindPropertyEnvelope(group, kHueDifference, 0, &target.m_hueDifference);
    BindPropertyEnvelope(group, kSaturationDifference, 0, &target.m_saturationDifference);
    BindPropertyEnvelope(group, kLuminanceDifference, 0, &target.m_luminanceDifference);
}

bool FwdKeyColourMaskPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace KeyColourMaskWrapperDetail;
    using namespace ColourKeyWrappers;
    // The chain stops at the first helper that returns true, and the base sees just the queries
    // none of them took. Passing the current m_processHSV lets the enabled state of the tolerances
    // follow that switch.
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kKeyColour}) ||
           WrapperQueries::AnswerSwitch(query, {kOutputMaskOnly, kInvertMask, kProcessHSV, kFixEdges}) ||
           AnswerToleranceEnabled(query, kColourDifference, m_processHSV) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
