/*
 * Gives state machines, their states and their events a document side. The machine reads the
 * current state's name back from its engine on every update and shows it as a computed property. A
 * state passes its own name down to its engine, and an event binds its activation as an envelope.
 * Editor queries go to the shared control helper first and then to the base class.
 */
#include "FXBase/Nodes/StateMachineDocumentNodes.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Nodes/ControlNodeQueries.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

// Registration, lookup and query all use this constant, so the property's name cannot drift apart
// between them.
constexpr const char* kCurrentState = "Current State";

constexpr ControlPropertyTraits kMachineTraits[] = {{kCurrentState, kWidgetText}};
constexpr ControlPropertyTraits kEventTraits[] = {{"Activate", kWidgetNumber}};

} // namespace

// --- machine

StateMachineNode::StateMachineNode()
{
    SetNodeShape(kNodeShape);
    AddStringProperty(kAttributes, kCurrentState, "", &m_currentState);
    SetName("State Machine");
}

void StateMachineNode::Update(const UpdateContext& context)
{
    WriteTimeRangeToEngine();
    // Read before Effect::Update, so the text shows the state as it stands on entry to this call.
    m_currentState = m_engine.GetCurrentStateName();
    if (Property* property = FindProperty(kAttributes, kCurrentState))
        property->SetValueText(m_currentState.c_str());
    Effect::Update(context);
}

void StateMachineNode::HandleEvent(Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // Leaving the time range resets the machine just as an explicit reset event does, so it does
    // not carry its old state into the next pass.
    if (event && (event->GetType() == Event::kOutOfRange || event->GetType() == Event::kResetState))
        m_engine.Reset();
    BuiltInNode::HandleEvent(event);
}

bool StateMachineNode::QueryProperty(PropertyQuery& query)
{
    if (query.m_kind == kQueryComputedValue && query.m_property && query.m_property->GetName() == kCurrentState)
    {
        // Marks the value as computed, since Update overwrites it on each call.
        query.m_kind13Flag = true;
        return true;
    }
    return AnswerControlQuery(query, kMachineTraits, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

// --- state

StateMachineStateNode::StateMachineStateNode()
{
    SetName("State Machine State");
}

void StateMachineStateNode::Update(const UpdateContext& context)
{
    WriteTimeRangeToEngine();
    // Copied on every update, so a renamed state reaches the engine without a separate
    // notification.
    m_engine.m_name = GetName();
    Effect::Update(context);
}

bool StateMachineStateNode::QueryProperty(PropertyQuery& query)
{
    // A state has no properties of its own, hence the null table with a count of 0.
    return AnswerControlQuery(query, nullptr, 0, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

// --- event

StateMachineEventNode::StateMachineEventNode()
{
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, "Activate", "0", &m_activate);
    SetName("State Machine Event");
}

void StateMachineEventNode::UpdateEngineNode(Scenegraph::BaseNode*)
{
    // Bound as an envelope, so the activation can vary over time instead of being copied once.
    BindPropertyEnvelope(kAttributes, "Activate", 0, &m_engine.m_activate);
}

bool StateMachineEventNode::QueryProperty(PropertyQuery& query)
{
    return AnswerControlQuery(query, kEventTraits, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
