/*
 * Publishes two colours, two switches and five floats as document properties and carries them to a
 * colour-key engine node. The constructor ties each property to a member. UpdateEngineNode then
 * works in two ways: colours and switches are copied out of those members, while the floats are
 * bound by group and name to the engine's envelopes. QueryProperty supplies the editing hints and
 * leaves other queries to the base.
 */
#include "FwdFX/PostProcess/FwdColourKeyPostProcessNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/ColourKeyWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace ColourKeyWrapperDetail {

// The constructor, the bindings and the queries all find a property by these strings, so a name
// must stay the same in all three.
constexpr const char* kColour = "Colour";
constexpr const char* kReplaceColour = "Replace Colour";
constexpr const char* kThreshold = "Threshold";
constexpr const char* kFalloff = "Falloff";

} // namespace ColourKeyWrapperDetail

FwdColourKeyPostProcessNode::FwdColourKeyPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    using namespace ColourKeyWrapperDetail;
    using namespace ColourKeyWrappers;
    const char* const group = WrapperQueries::kAttributes;
    // Each default text agrees with the member's initialiser in the header, such as "0,0,0,1" with
    // m_colour {0, 0, 0, 1}; change both together.
    AddFloatProperty(group, kColour, "0,0,0,1", m_colour);
    AddFloatProperty(group, kReplaceColour, "0,0,0,0", m_replaceColour);
    AddFloatProperty(group, kThreshold, "0.05", &m_threshold);
    AddFloatProperty(group, kFalloff, "10", &m_falloff);
    AddIntProperty(group, kOutputMaskOnly, "0", &m_outputMaskOnly);
    AddIntProperty(group, kProcessHSV, "0", &m_processHSV);
    AddFloatProperty(group, kHueDifference, "1", &m_hueDifference);
    AddFloatProperty(group, kSaturationDifference, "1", &m_saturationDifference);
    AddFloatProperty(group, kLuminanceDifference, "1", &m_luminanceDifference);
    SetName(kTypeName);
}

FwdColourKeyPostProcessNode::~FwdColourKeyPostProcessNode() = default;

void FwdColourKeyPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace ColourKeyWrapperDetail;
    using namespace ColourKeyWrappers;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::ColourKeyPostProcessNode& target = ChooseEngineNode<Fwd::ColourKeyPostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    const char* const group = WrapperQueries::kAttributes;
    BindPropertyEnvelope(group, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(group, kFalloff, 0, &target.m_falloff);
    // These are plain copies, so an edited colour reaches the target only when this method runs
    // again.
    target.m_keyColour = Core::Colour(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    target.m_replaceColour =
        Core::Colour(m_replaceColour[0], m_replaceColour[1], m_replaceColour[2], m_replaceColour[3]);
    target.m_outputMaskOnly = m_outputMaskOnly;
    target.m_processHSV = m_processHSV;
    BindPropertyEnvelope(group, kHueDifference, 0, &target.m_hueDifference);
    BindPropertyEnvelope(group, kSaturationDifference, 0, &target.m_saturationDifference);
    BindPropertyEnvelope(group, kLuminanceDifference, 0, &target.m_luminanceDifference);
}

bool FwdColourKeyPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace ColourKeyWrapperDetail;
    using namespace ColourKeyWrappers;
    // The first helper that returns true ends the chain, and the base is asked last. The tolerance
    // answer uses m_processHSV as it stands at the time of the query.
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kColour, kReplaceColour}) ||
           WrapperQueries::AnswerSwitch(query, {kOutputMaskOnly, kProcessHSV}) ||
           AnswerToleranceEnabled(query, kThreshold, m_processHSV) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
