/*
 * Gives time nodes their range in seconds, converted from hundredths (150 becomes 1.5), and their
 * step between input times.
 */
#include "Scenegraph/Control/TimeControlNode.h"

#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr double kSecondsPerHundredth = 0.01;

} // namespace

int32_t TimeControlNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_active);
    return count;
}

double TimeControlNode::StartSeconds() const
{
    return static_cast<double>(m_startTime) * kSecondsPerHundredth;
}

double TimeControlNode::EndSeconds() const
{
    return static_cast<double>(m_endTime) * kSecondsPerHundredth;
}

bool TimeControlNode::TakeInputTime(TransformState& ctx, double time, double step, double& delta)
{
    UpdateEnvelopes(ctx, static_cast<float>(time), 0);
    delta = time - m_previousInputTime;
    // With the previous input at 5, an input of 2 yields step, not -3. The input is recorded even
    // while the node is off, so switching on brings no accumulated jump.
    if (delta < 0.0)
        delta = step;
    m_previousInputTime = time;
    return HasActiveFlag();
}

} // namespace Halvenmark::Scenegraph
