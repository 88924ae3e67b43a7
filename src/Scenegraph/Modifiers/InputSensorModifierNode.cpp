/*
 * Turns the device reading picked by the channel into this node's value, times "Scale", and leaves
 * applying it to the target envelope to the base class.
 */
#include "Scenegraph/Modifiers/InputSensorModifierNode.h"

namespace Halvenmark::Scenegraph {

int32_t InputSensorModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_scale);
    return count;
}

float InputSensorModifierNode::GetChannelValue() const
{
    // The range test comes before the read, so a channel of 7 or -1 never indexes the array.
    return m_channel >= 0 && m_channel < kChannelCount ? m_sensorValues[m_channel] : 0.0f;
}

void InputSensorModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                              float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(GetChannelValue() * m_scale.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
