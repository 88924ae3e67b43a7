/*
 * Registers the graph's smoothing, duration, value range and text as editable properties and
 * passes them to an engine node. On each update the four float settings are bound as envelopes on
 * the target node, and the text is then handed over for parsing. A reset event restarts playback
 * on the wrapper's own node.
 */
#include "FwdFX/Geometry/FwdJSONGraphSourceNode.h"

#include "FXBase/Document/Event.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

} // namespace

FwdJSONGraphSourceNode::FwdJSONGraphSourceNode()
{
    AddFloatProperty(kAttributes, "Smoothing Amount", "10", &m_smoothingAmount);
    AddFloatProperty(kAttributes, "Duration", "10", &m_duration);
    AddFloatProperty(kAttributes, "Value Range Min", "0", &m_valueRangeMin);
    AddFloatProperty(kAttributes, "Value Range Max", "100", &m_valueRangeMax);
    AddStringProperty(kAttributes, "JSON String", "", &m_jsonString);
    SetName("CSV Graph Source");
}

FwdJSONGraphSourceNode::~FwdJSONGraphSourceNode() = default;

void FwdJSONGraphSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::JSONGraphSourceNode& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Smoothing Amount", 0, &node.m_smoothingAmount);
    BindPropertyEnvelope(kAttributes, "Value Range Min", 0, &node.m_valueRangeMin);
    BindPropertyEnvelope(kAttributes, "Value Range Max", 0, &node.m_valueRangeMax);
    BindPropertyEnvelope(kAttributes, "Duration", 0, &node.m_duration);
    // The text has no envelope to follow, so it is parsed again on each update; an edit to it
    // reaches the node with the next one.
    node.ParseValues(m_jsonString);
}

void FwdJSONGraphSourceNode::HandleEvent(FXBase::Event* event)
{
    FwdBaseModifier::HandleEvent(event);
    // The base has handled the event by now; a null event stops at this test.
    if (event && event->GetType() == FXBase::Event::kResetState)
        m_node.Restart();
}

} // namespace Halvenmark::FwdFX
