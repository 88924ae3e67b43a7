/*
 * Declares a trigger's four settings, answers queries about them and carries them into the engine
 * node. The property names tie these steps together: the constructor, the envelope bindings and
 * the trait table spell the same texts, so a rename has to reach each of them.
 */
#include "FXBase/Nodes/TriggerDocumentNode.h"

#include "FXBase/Nodes/ControlNodeQueries.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr OptionEntry kActions[] = {{0, "Restart"}, {1, "Make Visible"}};

// The 2 in the choice row equals the number of entries in kActions; a further action changes both.
constexpr ControlPropertyTraits kTriggerTraits[] = {
    {"Condition", kWidgetNumber},
    {"Condition Threshold", kWidgetNumber},
    {"Retrigger Time", kWidgetNumber},
    {"Trigger Action", kWidgetChoice, kActions, 2},
};

} // namespace

TriggerNode::TriggerNode()
{
    AddFloatProperty(kAttributes, "Condition", "0", &m_condition);
    AddFloatProperty(kAttributes, "Condition Threshold", "0.5", &m_threshold);
    AddFloatProperty(kAttributes, "Retrigger Time", "100", &m_retriggerTime);
    AddIntProperty(kAttributes, "Trigger Action", "0", &m_triggerAction);
    SetName("Trigger");
}

void TriggerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::TriggerNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Condition", 0, &engine.m_condition);
    BindPropertyEnvelope(kAttributes, "Condition Threshold", 0, &engine.m_threshold);
    BindPropertyEnvelope(kAttributes, "Retrigger Time", 0, &engine.m_retriggerTime);
    // The action is copied, not bound to an envelope, so a new choice reaches the engine when this
    // method next runs.
    engine.m_triggerAction = m_triggerAction;
}

bool TriggerNode::QueryProperty(PropertyQuery& query)
{
    return AnswerControlQuery(query, kTriggerTraits, 0.0f) || BuiltInNode::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
