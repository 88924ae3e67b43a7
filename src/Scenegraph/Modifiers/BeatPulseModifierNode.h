#pragma once

#include "Core/System/Array.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Shaped pulses locked to a tempo: "Num Beats" pulses per beat of "BPM", a
// smooth rise over "Attack" that peaks on the beat, a smooth fall over
// "Decay", sharpened by a power.
class BeatPulseModifierNode : public SteppedModifierNode
{
public:
    enum InputTime : int32_t
    {
        NodeLocal = 0,
        Global = 1,
    };
    enum TimeMode : int32_t
    {
        UseDeltas = 0,
        LockedToTimecode = 1,
    };

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ResetTimer();
    void SamplePreview(Core::Array<float>& out, float from, float to, int32_t count, int32_t leadIn);

    // The pulse at time x (seconds) from the envelopes' current values.
    float Pulse(float x) const;

    int32_t m_inputTime = NodeLocal;
    int32_t m_timeMode = LockedToTimecode;
    double m_timer = 0.0;
    float m_lastResetTimer = 0.0f;

    Envelope m_attack{"Attack", 0.1f};
    Envelope m_decay{"Decay", 1.0f};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_pulseSharpness{"Pulse Sharpness", 1.0f};
    Envelope m_bpm{"BPM", 130.0f};
    Envelope m_numBeats{"Num Beats", 4.0f};
    Envelope m_timeOffset{"Time Offset", 0.0f};
    Envelope m_numBeatsOffset{"Num Beats Offset", 0.0f};
    Envelope m_resetTimer{"Reset Timer", 0.0f};

private:
    void Step(TransformState& ctx) override;
};

// Accumulates "Speed" over time (or ties it to the timeline) and scales the
// running total by "Scale".
class ContinuousModifierNode : public SteppedModifierNode
{
public:
    enum TimeMode : int32_t
    {
        UseDeltas = 0,
        LockedToTimecode = 1,
    };

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ResetAccumulator();

    double m_accumulator = 0.0;
    int32_t m_timeMode = UseDeltas;
    float m_lastResetTimer = 0.0f;

    Envelope m_speed{"Speed", 0.0f};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_resetTimer{"Reset Timer", 0.0f};

private:
    void Step(TransformState& ctx) override;
};

// Compares "Value" with "Threshold" and gives 1 or 0, while the condition
// holds or on its changes; the output changes once per frame.
class ConditionModifierNode : public SteppedModifierNode
{
public:
    enum TriggerMode : int32_t
    {
        Constant = 0,
        OnChange = 1,
        OnChangeToTrue = 2,
        OnChangeToFalse = 3,
    };
    enum TriggerCondition : int32_t
    {
        GreaterThanThreshold = 0,
        LessThanThreshold = 1,
        EqualToThreshold = 2,
    };

    ConditionModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    int32_t m_triggerMode = Constant;
    int32_t m_triggerCondition = GreaterThanThreshold;
    uint8_t m_lastCondition = 0;
    float m_output = 0.0f;

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_threshold{"Threshold", 0.5f};

private:
    void Step(TransformState& ctx) override;
};

} // namespace Halvenmark::Scenegraph
