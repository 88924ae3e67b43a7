// The modifiers that shape "Value" over its size or over time: simple
// functions, attack and decay smoothing and triggered curves.

#include <algorithm>
#include <cmath>

#include "Core/Math/Keyframe.h"
#include "Scenegraph/Modifiers/EnvelopeModifierNode.h"
#include "Scenegraph/Modifiers/SmoothEnvelopeModifierNode.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Scenegraph/Modifiers/TriggerableEnvelopeModifierNode.h"

namespace Halvenmark::Scenegraph {

// --- envelope functions

EnvelopeModifierNode::EnvelopeModifierNode()
{
    m_valueEnvelope.m_input.m_flag = 1;
}

int32_t EnvelopeModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_valueEnvelope, &m_blendAmount, &m_scale, &m_threshold})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

// None and unknown function numbers pass the value through unchanged.
float EnvelopeModifierNode::Shape(int32_t function, float v, float t)
{
    switch (function)
    {
    case Invert: return 1.0f - v;
    // A value equal to the threshold counts as above it here and not as below it in the next case,
    // so the two results are complementary.
    case AboveThreshold: return v >= t ? 1.0f : 0.0f;
    case BelowThreshold: return v < t ? 1.0f : 0.0f;
    case Absolute: return std::fabs(v);
    // The remainder keeps the sign of v: -0.3 with a threshold of 0.5 stays -0.3.
    case Modulo: return t > kModuloFloor ? std::fmod(v, t) : v;
    // Adding t lifts a negative remainder and the outer fmod brings a positive one back: with t at
    // 0.5, -0.3 becomes 0.2, and 0.3 goes through 0.8 to 0.3 again.
    case PositiveModulo: return t > kModuloFloor ? std::fmod(std::fmod(v, t) + t, t) : v;
    default: return v;
    }
}

void EnvelopeModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                           float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    // Scale multiplies the shaped result, so the threshold is compared with the unscaled value.
    StoreValue(m_scale.m_currentValue * Shape(m_function, m_valueEnvelope.m_currentValue, m_threshold.m_currentValue));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- smooth envelope

SmoothEnvelopeModifierNode::SmoothEnvelopeModifierNode()
{
    m_valueEnvelope.m_input.m_flag = 1;
}

int32_t SmoothEnvelopeModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_valueEnvelope, &m_scale, &m_attack, &m_decay})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void SmoothEnvelopeModifierNode::Step(TransformState& ctx)
{
    const float dt = std::clamp(ctx.m_timeStep, 0.0f, kMaxStep);
    const float v = m_valueEnvelope.m_currentValue;
    // Attack or decay is chosen by distance from zero, not by direction: going from 0.8 to -0.5
    // uses the decay rate, and from 0.5 to -0.8 the attack rate.
    const float rate = std::fabs(v) >= std::fabs(m_smoothedValue) ? m_attack.m_currentValue : m_decay.m_currentValue;
    // Limiting k to 1 stops a high rate from overshooting the target, and a negative rate holds
    // the value. With rate * dt at 0.25, a smoothed 0 moves to 0.25 on the way to 1.
    const float k = std::clamp(rate * dt, 0.0f, 1.0f);
    m_smoothedValue = (1.0f - k) * m_smoothedValue + k * v;
}

void SmoothEnvelopeModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                                 float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    float h = m_smoothedValue * m_scale.m_currentValue;
    if (m_restoreValues == 0)
    {
        // With restore-values off the output is a running sum over time: h of 2 with a time step
        // of 0.5 adds 1. The sum is a double so that small additions still count once it is large.
        m_integral += static_cast<double>(ctx.m_timeStep) * h;
        h = static_cast<float>(m_integral);
    }
    StoreValue(h);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- triggerable envelope

TriggerableEnvelopeModifierNode::TriggerableEnvelopeModifierNode()
{
    m_valueEnvelope.m_input.m_flag = 1;
    m_trigger.m_input.m_flag = 1;
}

int32_t TriggerableEnvelopeModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_valueEnvelope, &m_trigger, &m_triggerThreshold, &m_blendAmount, &m_scale})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

// Length in seconds up to the later last key of "Value" and "Scale". It is 0 when neither has
// keys, and then a new trigger is accepted as soon as any time has passed.
float TriggerableEnvelopeModifierNode::CurveLength() const
{
    int32_t last = 0;
    for (const Envelope* e : {&m_valueEnvelope, &m_scale})
    {
        const Core::Keyframe* keys = e->GetKeyframes();
        if (keys && keys->GetNumKeys() > 0)
            last = std::max(last, keys->GetLastFrame());
    }
    return static_cast<float>(last) * kSecondsPerTimeUnit;
}

void TriggerableEnvelopeModifierNode::Evaluate(BaseNode* parent, TransformState& ctx)
{
    UpdateEnvelopes(ctx, ctx.m_prevTime, 0);
    UpdateEnvelopes(ctx, ctx.m_time, 0);
    // The previous local time must be saved before the next line replaces it.
    m_alternateLocalTime = m_frameLocalTime;
    m_frameLocalTime = static_cast<float>(m_timeSinceTrigger);
    const double length = CurveLength();
    m_timeSinceTrigger += ctx.m_timeStep;

    // A trigger equal to its threshold counts as off.
    const bool state = m_trigger.m_currentValue > m_triggerThreshold.m_currentValue;
    const bool previous = m_previousTriggerState != 0;
    bool fire = false;
    switch (m_triggerMode)
    {
    // Level asks for a restart in each frame the trigger is on: with m_retrigger set the curve is
    // held at its start, without it the curve starts again after running out.
    case Level: fire = state; break;
    case AnyChange: fire = state != previous; break;
    case RisingEdge: fire = state && !previous; break;
    case FallingEdge: fire = !state && previous; break;
    default: break;
    }
    // Stored even when the restart is refused below, so an edge that arrives while the curve is
    // still running is dropped, not postponed.
    m_previousTriggerState = state ? 1 : 0;
    // Without m_retrigger, a curve of 2 s ignores a trigger at 1.5 s and accepts one at 2.1 s.
    if (fire && (m_retrigger || m_timeSinceTrigger > length))
    {
        m_timeSinceTrigger = 0.0;
        m_frameLocalTime = 0.0f;
        m_alternateLocalTime = 0.0f;
    }
    // Comes last so that the base runs with this frame's local times already set.
    BaseNode::Evaluate(parent, ctx);
}

void TriggerableEnvelopeModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                                      float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(m_scale.m_currentValue * m_valueEnvelope.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
