/*
 * Declares three wrappers that put engine envelope modifiers behind editable properties. The
 * private fields are storage for those properties, filled by the property system and read when
 * UpdateEngineNode configures the engine node. The current value runs the other way, from the
 * engine back to the wrapper during Update.
 */
#pragma once

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Modifiers/EnvelopeModifierNode.h"
#include "Scenegraph/Modifiers/SmoothEnvelopeModifierNode.h"
#include "Scenegraph/Modifiers/TriggerableEnvelopeModifierNode.h"

namespace Halvenmark::FwdFX {

// "Envelope Modifier": a keyframed value through one of seven simple
// functions.
class FwdEnvelopeModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::EnvelopeModifierNode>
{
public:
    FwdEnvelopeModifierNode();
    ~FwdEnvelopeModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Envelope Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    // An output: Update overwrites it from the engine node, so a value set here by other code
    // doesn't last.
    float m_currentValue = 0.0f;
    // Backs the "Value" property; the engine reads the bound envelope, not this field.
    float m_value = 0.0f;
    float m_scale = 1.0f;
    float m_threshold = 0.5f;
    int32_t m_operation = 0;
    // Holds 0 to 6 when chosen from the option list, with 0 meaning "None".
    int32_t m_incomingOperation = 0;
};

// "Smooth Envelope Modifier": a keyframed value followed with separate
// attack and decay rates.
class FwdSmoothEnvelopeModifierNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::SmoothEnvelopeModifierNode>
{
public:
    FwdSmoothEnvelopeModifierNode();
    ~FwdSmoothEnvelopeModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    // Overridden because the smoothing has state that a reset event must clear.
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Smooth Envelope Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_currentValue = 0.0f;
    float m_value = 0.0f;
    float m_scale = 1.0f;
    float m_attack = 0.5f;
    float m_decay = 0.5f;
    int32_t m_operation = 0;
    // On by default, matching the "1" the constructor declares.
    int32_t m_restoreValues = 1;
};

// "Triggerable Envelope Modifier": plays its keyframed value from the start
// whenever its trigger fires.
class FwdTriggerableEnvelopeModifierNode
    : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::TriggerableEnvelopeModifierNode>
{
public:
    FwdTriggerableEnvelopeModifierNode();
    ~FwdTriggerableEnvelopeModifierNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Triggerable Envelope Modifier"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_currentValue = 0.0f;
    float m_value = 0.0f;
    float m_scale = 1.0f;
    int32_t m_operation = 0;
    float m_trigger = 0.0f;
    int32_t m_instantRetrigger = 0;
    float m_triggerThreshold = 0.5f;
    // Holds 0 to 3 when chosen from the option list, with 0 meaning "Constant".
    int32_t m_triggerMode = 0;
};

} // namespace Halvenmark::FwdFX
