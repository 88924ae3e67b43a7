// The modifiers that keep state from frame to frame on a timer, an
// accumulator or a remembered condition, and the input selector.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/Math/Keyframe.h"
#include "Scenegraph/Modifiers/BeatPulseModifierNode.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// A rising edge of a "Reset Timer" value: above 0.5 after below 0.5.
bool ResetEdge(float value, float& last)
{
    const bool edge = value > 0.5f && last < 0.5f;
    // Stored on each call, edge or not, so a value held high reports its edge once.
    last = value;
    return edge;
}

} // namespace

// --- beat pulse

int32_t BeatPulseModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* e : {&m_blendAmount, &m_attack, &m_decay, &m_scale, &m_pulseSharpness, &m_bpm, &m_numBeats,
                              &m_timeOffset, &m_numBeatsOffset, &m_resetTimer})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

float BeatPulseModifierNode::Pulse(float x) const
{
    const double bps = m_bpm.m_currentValue / 60.0;
    const float attack = m_attack.m_currentValue;
    // Position in pulse cycles. Adding the attack puts the peak on the beat, with the rise before
    // it: at x = 0 with both offsets at 0 and "Attack" 0.1, p is 0.1, exactly where the rise ends.
    // At 120 BPM and "Num Beats" 1, x = 0.25 adds half a cycle.
    double p = m_numBeats.m_currentValue * bps * (static_cast<double>(m_timeOffset.m_currentValue) + x) -
               m_numBeatsOffset.m_currentValue * bps + attack;
    // Adding whole cycles keeps the fraction while making p positive, because fmod keeps the sign:
    // -0.25 becomes 9999.75 and reads as 0.75.
    if (p < 0.0)
        p += 10000.0;
    const float f = std::fmod(static_cast<float>(p), 1.0f);
    // Catches NaN and positions still negative after the shift.
    if (!(f >= 0.0f))
        return 0.0f;
    const float a = std::clamp(attack, 0.0f, 1.0f);
    const float decay = m_decay.m_currentValue;
    // The fall gets at most what the attack leaves of the cycle: "Attack" 0.3 and "Decay" 0.9 give
    // 0.7.
    const float d = decay < 0.0f ? 0.0f : std::min(decay, 1.0f - a);
    float v = 0.0f;
    if (f < a)
    {
        // Half a cosine wave gives a rise with flat ends, 0.5 at its middle. This branch needs f <
        // a with f at least 0, so the divisor is above 0.
        v = static_cast<float>((1.0 - std::cos(std::numbers::pi * f / a)) / 2.0);
    }
    else
    {
        const float u = f - a;
        // The same holds for d here; past the fall, v stays 0 until the next cycle.
        if (u < d)
            v = static_cast<float>((1.0 + std::cos(std::numbers::pi * u / d)) / 2.0);
    }
    // The exponent acts before the scale, so it narrows the pulse without moving its peak: v = 0.5
    // with sharpness 2 gives 0.25, while 1 stays 1.
    return m_scale.m_currentValue * std::pow(v, m_pulseSharpness.m_currentValue);
}

void BeatPulseModifierNode::Step(TransformState& ctx)
{
    m_timer += ctx.m_timeStep;
    if (ResetEdge(m_resetTimer.m_currentValue, m_lastResetTimer))
        m_timer = 0.0;
}

void BeatPulseModifierNode::ResetTimer()
{
    // Forgetting the last value lets a "Reset Timer" that is still high reset once more at the
    // next Step.
    m_lastResetTimer = 0.0f;
    m_timer = 0.0;
}

void BeatPulseModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                            float ownerLocalTime, int32_t alternateTime)
{
    // The envelopes hold their values from the node's own Evaluate. The
    // scene-graph context carries no separate global time: the global input
    // reads the frame's scene time.
    float x = static_cast<float>(m_timer);
    if (m_timeMode == LockedToTimecode)
        x = m_inputTime == Global ? ctx.m_sceneTime : ownerLocalTime;
    StoreValue(Pulse(x));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

void BeatPulseModifierNode::SamplePreview(Core::Array<float>& out, float from, float to, int32_t count, int32_t leadIn)
{
    // Feeds the sample times straight to Pulse, so the running timer is neither read nor changed.
    SamplePreviewOf(out, from, to, count, leadIn, [this](float seconds) { return Pulse(seconds); });
}

// --- continuous

int32_t ContinuousModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* e : {&m_blendAmount, &m_speed, &m_scale, &m_resetTimer})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void ContinuousModifierNode::Step(TransformState& ctx)
{
    // Locked to the timeline, an unkeyed speed gives a total that depends on the time alone: speed
    // 2 at time 3 is 6, even after a jump. The other mode depends on the frames that have run.
    if (m_timeMode == LockedToTimecode)
    {
        const Core::Keyframe* keys = m_speed.GetKeyframes();
        // A keyframed speed keeps the total: how it maps onto the timeline
        // is not defined.
        if (!keys || keys->GetNumKeys() < 2)
            m_accumulator = static_cast<double>(m_speed.m_currentValue) * ctx.m_time;
    }
    else
    {
        m_accumulator += static_cast<double>(m_speed.m_currentValue) * ctx.m_timeStep;
    }
    if (ResetEdge(m_resetTimer.m_currentValue, m_lastResetTimer))
        m_accumulator = 0.0;
}

void ContinuousModifierNode::ResetAccumulator()
{
    m_lastResetTimer = 0.0f;
    m_accumulator = 0.0;
}

void ContinuousModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                             float ownerLocalTime, int32_t alternateTime)
{
    // Scaling happens on output, so a change of "Scale" rescales the whole total at once.
    StoreValue(static_cast<float>(m_accumulator) * m_scale.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- condition

ConditionModifierNode::ConditionModifierNode()
{
    m_valueEnvelope.m_input.m_flag = 1;
    m_threshold.m_input.m_flag = 1;
}

int32_t ConditionModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* e : {&m_valueEnvelope, &m_blendAmount, &m_threshold})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void ConditionModifierNode::Step(TransformState& ctx)
{
    // The comparison needs this frame's value and threshold, so they are evaluated here and not
    // when the output is applied.
    UpdateEnvelopes(ctx, StartTimeSeconds(*this) + m_frameLocalTime, 0);
    const float value = m_valueEnvelope.m_currentValue;
    const float threshold = m_threshold.m_currentValue;
    bool holds = false;
    switch (m_triggerCondition)
    {
    case GreaterThanThreshold: holds = value > threshold; break;
    case LessThanThreshold: holds = value < threshold; break;
    // A small tolerance stands in for exact equality, which computed floats rarely reach.
    case EqualToThreshold: holds = std::fabs(value - threshold) < 0.00001f; break;
    default: break;
    }
    const bool last = m_lastCondition != 0;
    bool high = false;
    // For a condition going false, true, true, false from a false start, Constant gives 0 1 1 0,
    // OnChange 0 1 0 1, OnChangeToTrue 0 1 0 0 and OnChangeToFalse 0 0 0 1.
    switch (m_triggerMode)
    {
    case Constant: high = holds; break;
    case OnChange: high = holds != last; break;
    case OnChangeToTrue: high = holds && !last; break;
    case OnChangeToFalse: high = !holds && last; break;
    default: break;
    }
    m_output = high ? 1.0f : 0.0f;
    // Remembers the condition and not the output; otherwise the change modes would compare with
    // their own pulse.
    m_lastCondition = holds ? 1 : 0;
}

void ConditionModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                            float ownerLocalTime, int32_t alternateTime)
{
    // The output was settled in Step, so applying it to several envelopes does not use up a
    // one-step pulse.
    StoreValue(m_output);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- input selector

int32_t InputSelectorModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_inputs);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t InputSelectorModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_selectedIndex);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    return count;
}

int32_t InputSelectorModifierNode::GetSelectedIndex() const
{
    // A NaN index is no index: it selects the first connection, as 0 does.
    const float raw = m_selectedIndex.m_currentValue + 0.001f;
    // The small addition absorbs rounding just below a whole number: 1.9995 selects 2, while 1.99
    // still selects 1. Negative values select 0.
    return TruncateToInt(raw > 0.0f ? raw : 0.0f);
}

Core::BaseNode* InputSelectorModifierNode::GetSelectedNode() const
{
    const int32_t k = GetSelectedIndex();
    return k < m_inputs.GetNumNodes() ? m_inputs.GetNode(k) : nullptr;
}

void InputSelectorModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                                float ownerLocalTime, int32_t alternateTime)
{
    const float t = LastEvaluatedTime(alternateTime);
    // Must precede GetSelectedIndex, which reads the current value. The same time is passed to the
    // selected modifier below.
    UpdateEnvelopes(ctx, t, alternateTime);
    // Cleared for each application; otherwise the selected modifier would build on the previous
    // result, and an empty selection would repeat it.
    m_scratch.m_value = 0.0f;
    m_scratch.m_currentValue = 0.0f;
    const int32_t k = GetSelectedIndex();
    if (k < m_inputs.GetNumNodes())
    {
        Core::BaseNode* node = m_inputs.GetNode(k);
        auto* modifier = AsModifier(node);
        // The activity test takes a time counted from the modifier's own start. An inactive
        // selection contributes 0; no other connection replaces it.
        if (modifier && modifier->IsActiveAt(ctx.m_baseTime - StartTimeSeconds(*modifier)))
            modifier->Apply(ctx, this, &m_scratch, t, alternateTime);
    }
    StoreValue(m_scratch.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
