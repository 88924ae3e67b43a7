/*
 * Keeps a running total that Step advances and ApplyToEnvelope hands out. The stepped base class
 * calls Step behind its once-per-frame gate, while applying leaves the total alone, so several
 * envelopes linked to one node don't speed it up.
 */
#include "Scenegraph/Modifiers/AccumulatorModifierNode.h"

#include <algorithm>
#include <cmath>

#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

AccumulatorModifierNode::AccumulatorModifierNode()
{
    m_valueEnvelope.m_input.m_flag = 1;
}

int32_t AccumulatorModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e :
         {&m_valueEnvelope, &m_blendAmount, &m_changeThreshold, &m_attack, &m_scale, &m_maxValue, &m_reset})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void AccumulatorModifierNode::Step(TransformState& ctx)
{
    const float reset = m_reset.m_currentValue;
    // Clears on the rising edge only: 0 to 1 clears, staying at 1 does not. This step's increment
    // is still added afterwards.
    if (reset > 0.5f && m_previousReset < 0.5f)
        m_accumulated = 0.0;
    m_previousReset = reset;

    const float v = m_valueEnvelope.m_currentValue;
    const float p = m_previousInput;
    // With Attack 1, a step of 0.02 s and Value 5, 0.1 is added; the clamp keeps a long step from
    // adding more than Value itself.
    const float k = std::clamp(m_attack.m_currentValue * ctx.m_timeStep, 0.0f, 1.0f);
    float increment = 0.0f;
    if (m_accumulatorMode == ValueDelta)
        increment = std::fabs(m_changeThreshold.m_currentValue) > std::fabs(v - p) ? 0.0f : v - p;
    else
        increment = k * v;
    if (m_allowDecrease == 0 && !(increment > 0.0f))
        increment = 0.0f;

    m_accumulated += increment;
    const double maximum = m_maxValue.m_currentValue;
    if (m_wrapMode == ClampToMax)
    {
        m_accumulated = std::min(m_accumulated, maximum);
    }
    else if (m_wrapMode == Wrap)
    {
        // A remainder by 0 is not a number and would stay one for good: a
        // maximum of 0 wraps everything to 0.
        m_accumulated = maximum != 0.0 ? std::fmod(m_accumulated, maximum) : 0.0;
    }
    // Stored even when the change was below the threshold, so small changes don't build up to one
    // that counts.
    m_previousInput = v;
}

void AccumulatorModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                              float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(static_cast<float>(m_scale.m_currentValue * m_accumulated));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
