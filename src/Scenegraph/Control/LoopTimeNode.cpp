/*
 * Folds the incoming time into the node's range. TakeInputTime supplies the delta, ApplyLoop adds
 * it to the stored loop time, and ResolveTime writes the result to the context before the base
 * class runs.
 */
#include "Scenegraph/Control/LoopTimeNode.h"

#include <cmath>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

void LoopTimeNode::ApplyLoop(double& time, double step)
{
    TransformState state = TransformState::AtTime(time, step);
    ApplyLoop(state, time, step);
}

void LoopTimeNode::ApplyLoop(TransformState& ctx, double& time, double step)
{
    const double start = StartSeconds();
    double delta = 0.0;
    if (!TakeInputTime(ctx, time, step, delta))
        return;

    if (IsActiveAt(static_cast<float>(time - start)))
    {
        // The first entry takes over the offset: entering at 12 with a start of 10 begins at 2.
        m_loopTime = m_started ? m_loopTime + delta : time - start;
        m_started = true;
    }
    else
    {
        if (!m_started)
            return;
        m_loopTime += delta;
    }

    // One fmod folds any number of turns at once: a huge step over a tiny
    // range must not cost one subtraction per turn.
    const double length = EndSeconds() - start;
    // For a range of 10 to 14, a loop time of 9 folds to 1 and gives time 11. An empty range is
    // skipped, as fmod by 0 yields NaN.
    if (length > 0.0 && m_active.m_currentValue > kActiveThreshold && m_loopTime >= length)
        m_loopTime = std::fmod(m_loopTime, length);
    time = start + m_loopTime;
}

void LoopTimeNode::ResolveTime(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!m_global)
    {
        double time = ctx.m_time;
        ApplyLoop(ctx, time, ctx.m_timeStep);
        ctx.m_time = static_cast<float>(time);
    }
    BaseNode::ResolveTime(parent, ctx, rm);
}

} // namespace Halvenmark::Scenegraph
