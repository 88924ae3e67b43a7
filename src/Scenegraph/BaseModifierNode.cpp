/*
 * Blends a modifier's value into the current value of an envelope, weighted by the blend amount.
 * Update must run first in a frame, because ApplyToEnvelope tests the active window against the
 * stored local time, not its own time argument.
 */
#include "Scenegraph/BaseModifierNode.h"

#include "Scenegraph/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

} // namespace

BaseModifierNode::BaseModifierNode()
{
    m_blendAmount.m_currentValue = 1.0f;
}

int32_t BaseModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    return count;
}

void BaseModifierNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    m_frameLocalTime = ctx.m_sceneTime - StartTimeSeconds(*this);
    BaseNode::Update(ctx, rm);
}

void BaseModifierNode::ApplyToEnvelope(TransformState&, BaseNode*, Core::Envelope* envelope, float, int32_t)
{
    if (!envelope || !m_subtreeEnabled || !HasActiveFlag() || !IsActiveAt(m_frameLocalTime))
        return;
    const float v = envelope->m_currentValue;
    const float w = m_blendAmount.m_currentValue;
    float d = m_value;
    // 180 degrees become about 3.14 and 120 beats per minute 0.5 seconds. Tempos of 1 or less give
    // 60, which avoids dividing by zero.
    if (m_unitMode == Degrees)
        d = static_cast<float>(d * kRadiansPerDegree);
    else if (m_unitMode == BeatsPerMinute)
        d = d > 1.0f ? 60.0f / d : 60.0f;
    float result = v;
    // With v = 10, d = 4 and w = 0.5, the results are 12, 8, 25 and 7 in case order.
    switch (m_operation)
    {
    case Add: result = v + d * w; break;
    case Subtract: result = v - d * w; break;
    case Multiply: result = (1.0f - w) * v + d * v * w; break;
    case Replace: result = (1.0f - w) * v + d * w; break;
    default: return;
    }
    envelope->m_currentValue = result;
    m_rendered = 1;
}

} // namespace Halvenmark::Scenegraph
