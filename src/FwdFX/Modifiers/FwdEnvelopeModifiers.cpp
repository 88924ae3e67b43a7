/*
 * Three value modifiers share one pattern here. Each constructor declares named properties backed
 * by member fields, and UpdateEngineNode passes them to an engine node, the floats as bound
 * envelopes and the integers as plain copies. Update runs the base first and then copies the
 * engine node's result back into the current value. QueryProperty tries the node's own answers
 * before the base's. Group and property name strings are the only link between these steps, so a
 * name changed in a constructor has to change in the bindings and queries too.
 */
#include "FwdFX/Modifiers/FwdEnvelopeModifiers.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::AnswerOptions;
using WrapperQueries::kAttributes;

// Properties declared in this group have to be bound with it as well; the same name under
// kAttributes would be a different lookup.
constexpr const char* kTriggerAttributes = "Trigger Attributes";

using WrapperQueries::Option;

// The numbers are what the property stores, and UpdateEngineNode copies them unchanged into the
// engine node's m_function. Picking "Modulo (with Threshold)" stores 5 and m_function becomes 5,
// so renumbering an entry changes what a stored value does.
constexpr Option kIncomingOperations[] = {
    {0, "None"},     {1, "Invert"}, {2, "Above Threshold"}, {3, "Below Threshold"}, {4, "Absolute"},
    {5, "Modulo (with Threshold)"}, {6, "Positive Modulo (with Threshold)"},
};
// These numbers reach the engine node's m_triggerMode unchanged, so they have to agree with what
// the engine expects.
constexpr Option kTriggerModes[] = {
    {0, "Constant"}, {1, "On Change"}, {2, "On Change To True"}, {3, "On Change To False"}};

} // namespace

// ---- Envelope Modifier --------------------------------------------------------------------

FwdEnvelopeModifierNode::FwdEnvelopeModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "Envelope Modifier");
    DeclareCurrentValue(kAttributes, &m_currentValue);
    // The default strings repeat the member initialisers in the header, for example "0.5" and 0.5f
    // for the threshold. Keep the two in step when changing either.
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Threshold", "0.5", &m_threshold);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddIntProperty(kAttributes, "Incoming Operation", "0", &m_incomingOperation);
}

FwdEnvelopeModifierNode::~FwdEnvelopeModifierNode() = default;

void FwdEnvelopeModifierNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // Read after the base update, so whatever that update changes in the engine node's value shows
    // in the same pass.
    WriteCurrentValue(kAttributes, &m_currentValue, m_node.m_value);
}

void FwdEnvelopeModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // Writes go through the node Target picks for the argument; a line using m_node directly would
    // bypass that choice.
    auto& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Value", 0, &node.m_valueEnvelope);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Threshold", 0, &node.m_threshold);
    // Plain copies, unlike the envelopes above: a new choice reaches the engine only when this
    // method runs again.
    node.m_operation = m_operation;
    node.m_function = m_incomingOperation;
}

bool FwdEnvelopeModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first call that answers ends the search, so the base is asked only when neither of these
    // knows the property.
    if (AnswerOptions(query, "Incoming Operation", kIncomingOperations) ||
        AnswerModifierQuery(query, {"Incoming Operation"}, {}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Smooth Envelope Modifier -------------------------------------------------------------

FwdSmoothEnvelopeModifierNode::FwdSmoothEnvelopeModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "Smooth Envelope Modifier");
    DeclareCurrentValue(kAttributes, &m_currentValue);
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Attack", "0.5", &m_attack);
    AddFloatProperty(kAttributes, "Decay", "0.5", &m_decay);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddIntProperty(kAttributes, "Restore Values", "1", &m_restoreValues);
}

FwdSmoothEnvelopeModifierNode::~FwdSmoothEnvelopeModifierNode() = default;

void FwdSmoothEnvelopeModifierNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    WriteCurrentValue(kAttributes, &m_currentValue, m_node.m_value);
}

void FwdSmoothEnvelopeModifierNode::HandleEvent(FXBase::Event* event)
{
    // Smoothing carries state from one evaluation to the next, so a reset event has to clear it.
    // The event still goes on to the base afterwards, and a null event skips only the reset.
    if (event && event->GetType() == FXBase::Event::kResetState)
        m_node.ResetSmoothing();
    FwdBaseModifier::HandleEvent(event);
}

void FwdSmoothEnvelopeModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& node = Target(engineNode);
    // Attack and decay are bound as envelopes like the value itself, so the rates can vary over
    // time too.
    BindPropertyEnvelope(kAttributes, "Value", 0, &node.m_valueEnvelope);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Attack", 0, &node.m_attack);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &node.m_decay);
    node.m_operation = m_operation;
    node.m_restoreValues = m_restoreValues;
}

bool FwdSmoothEnvelopeModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // This node has no option table of its own, so only the "Restore Values" name is passed on.
    if (AnswerModifierQuery(query, {}, {"Restore Values"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Triggerable Envelope Modifier --------------------------------------------------------

FwdTriggerableEnvelopeModifierNode::FwdTriggerableEnvelopeModifierNode()
{
    SetModifierDisplay(kValueModifierDisplay, "Triggerable Envelope Modifier");
    DeclareCurrentValue(kAttributes, &m_currentValue);
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    // The trigger settings sit in their own group, while the value, scale and operation stay under
    // kAttributes.
    AddFloatProperty(kTriggerAttributes, "Trigger", "0", &m_trigger);
    AddIntProperty(kTriggerAttributes, "Instant Retrigger", "0", &m_instantRetrigger);
    AddFloatProperty(kTriggerAttributes, "Trigger Threshold", "0.5", &m_triggerThreshold);
    AddIntProperty(kTriggerAttributes, "Trigger Mode", "0", &m_triggerMode);
}

FwdTriggerableEnvelopeModifierNode::~FwdTriggerableEnvelopeModifierNode() = default;

void FwdTriggerableEnvelopeModifierNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    WriteCurrentValue(kAttributes, &m_currentValue, m_node.m_value);
}

void FwdTriggerableEnvelopeModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Value", 0, &node.m_valueEnvelope);
    // Both trigger envelopes are looked up in the trigger group, where the constructor declared
    // them.
    BindPropertyEnvelope(kTriggerAttributes, "Trigger", 0, &node.m_trigger);
    BindPropertyEnvelope(kTriggerAttributes, "Trigger Threshold", 0, &node.m_triggerThreshold);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    node.m_operation = m_operation;
    // The names differ across the boundary: "Instant Retrigger" feeds the engine node's
    // m_retrigger.
    node.m_retrigger = m_instantRetrigger;
    node.m_triggerMode = m_triggerMode;
}

bool FwdTriggerableEnvelopeModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerOptions(query, "Trigger Mode", kTriggerModes) ||
        AnswerModifierQuery(query, {"Trigger Mode"}, {"Instant Retrigger"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
