/*
 * Replaces the time its children see with a stretched one. UpdateEnvelopes computes the new local
 * time, from the running integral of the speed or from the time envelope, and EvaluateStretched
 * turns the evaluated time into one counted from the node's start. Render, EvaluateSubtree and
 * EvaluatePath share one order: save the times, evaluate, apply the remap, visit the children,
 * restore. The integral is carried from call to call in m_integratedTime and
 * m_lastIntegrationTime.
 */
#include "Scenegraph/Control/TimeStretchNode.h"

#include <algorithm>

#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// The four times the stretch changes and gives back.
struct StretchSavedTimes
{
    explicit StretchSavedTimes(const TransformState& ctx) : m_times(ctx), m_timeStep(ctx.m_timeStep) {}
    void Restore(TransformState& ctx) const
    {
        m_times.Restore(ctx);
        ctx.m_timeStep = m_timeStep;
    }

    // SavedTimes is paired with the time step because EvaluateStretched scales that as well.
    SavedTimes m_times;
    float m_timeStep;
};

} // namespace

TimeStretchNode::TimeStretchNode()
{
    m_remapsChildTime = 1;
}

int32_t TimeStretchNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* envelope : {&m_blendAmount, &m_time, &m_timeOffset, &m_speed, &m_enabledEnvelope,
                               &m_previousTimeOffset})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float TimeStretchNode::IntegrateSpeed(TransformState& ctx, float localTime)
{
    const float start = StartTimeSeconds(*this);
    // Widened to 64 bits before subtracting, so that far apart start and end times cannot
    // overflow.
    const float length = static_cast<float>(static_cast<int64_t>(m_endTime) - m_startTime) * kSecondsPerTimeUnit;
    const float c = std::min(localTime, length);
    // Each sample moves the shared m_speed envelope, so after the integral its current value
    // belongs to the last sample point.
    auto speedAt = [&](float d) {
        m_speed.Update(d);
        m_speed.ApplyInputs(ctx, this, d, d + start, 0);
        return m_speed.m_currentValue;
    };
    // The sample points count in whole steps: a float that only added the
    // step would stop moving at large times and never leave the loop.
    // The sum is kept in double for the same reason.
    float d = 0.0f;
    double sum = 0.0;
    // Each step counts the speed at its beginning. For c = 0.12 the loop adds the speeds at 0 and
    // 0.05, each times 0.05, and stops at d = 0.10; the return line adds the remaining 0.02 times
    // the speed at 0.10.
    for (int64_t step = 1; d < c - kIntegrationStep; ++step)
    {
        const float speed = speedAt(d);
        d = static_cast<float>(static_cast<double>(step) * kIntegrationStep);
        sum += static_cast<double>(speed) * kIntegrationStep;
    }
    return static_cast<float>((c - d) * speedAt(d) + sum);
}

void TimeStretchNode::UpdateEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    BaseModifierNode::UpdateEnvelopes(ctx, time, flag);
    if (m_enabledEnvelope.m_currentValue <= 0.5f)
        return;
    const float t = m_localTime;
    const float step = t - m_lastIntegrationTime;
    // Small forward steps are added on, which spares the full integral in steady playback: from
    // 2.00 to 2.04 at speed 0.5 adds 0.02. A step backwards or above kLargestIncrement recomputes
    // from zero, as the carried sum no longer fits.
    if (step >= 0.0f && step <= kLargestIncrement)
        m_integratedTime += m_speed.m_currentValue * step;
    else
        m_integratedTime = IntegrateSpeed(ctx, t);
    m_lastIntegrationTime = t;
    float v = m_timeOffset.m_currentValue + (m_timeMode != 0 ? m_time.m_currentValue : m_integratedTime);
    if (flag)
        v -= m_previousTimeOffset.m_currentValue;
    m_localTime = v;
}

void TimeStretchNode::ApplyTimeRemap(TransformState& ctx, float time, float prevTime)
{
    // The stretched time is kept in m_baseTime before the incoming one may overwrite m_time.
    ctx.m_baseTime = ctx.m_time;
    if (m_childrenKeepIncomingTime)
    {
        ctx.m_time = time;
        ctx.m_prevTime = prevTime;
    }
}

bool TimeStretchNode::EvaluateStretched(BaseNode* parent, TransformState& ctx, bool force)
{
    if (!IsInWindowAt(*this, ctx.m_sceneTime) && !force)
        return false;
    const float start = StartTimeSeconds(*this);
    Evaluate(parent, ctx);
    // Local time is held at zero or above and then moved to the node's start: with a start of 10,
    // a local -0.5 becomes 10 and 2.5 becomes 12.5.
    ctx.m_time = std::max(ctx.m_time, 0.0f) + start;
    ctx.m_prevTime += start;
    ctx.m_timeStep *= m_speed.m_currentValue;
    return true;
}

void TimeStretchNode::Render(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!IsEnabled())
        return;
    const StretchSavedTimes saved(ctx);
    if (EvaluateStretched(parent, ctx, rm && rm->m_force))
    {
        ResetExposedResources(ctx);
        ApplyExposedResources(ctx);
        ctx.m_currentNode = this;
    }
    // Runs even when nothing was evaluated; the context then still holds the incoming times, and
    // the children render with those.
    ApplyTimeRemap(ctx, saved.m_times.m_time, saved.m_times.m_prevTime);
    RenderChildren(parent, ctx, rm);
    saved.Restore(ctx);
}

void TimeStretchNode::RenderSelf(BaseNode*, RenderContext&, BaseRenderManager*)
{
}

void TimeStretchNode::EvaluateSubtree(BaseNode* parent, TransformState& ctx)
{
    if (!IsEnabled())
        return;
    const StretchSavedTimes saved(ctx);
    EvaluateStretched(parent, ctx, false);
    ApplyTimeRemap(ctx, saved.m_times.m_time, saved.m_times.m_prevTime);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->EvaluateSubtree(this, ctx);
    }
    saved.Restore(ctx);
}

void TimeStretchNode::EvaluatePath(TransformState& ctx, BaseNode** path, int32_t count, int32_t& index)
{
    if (!IsEnabled())
        return;
    // The path runs from the leaf at index 0 up to the root, so the parent sits one higher and the
    // walk counts down. The last entry has no parent and gets null.
    BaseNode* parent = index + 1 < count ? path[index + 1] : nullptr;
    const StretchSavedTimes saved(ctx);
    EvaluateStretched(parent, ctx, false);
    ApplyTimeRemap(ctx, saved.m_times.m_time, saved.m_times.m_prevTime);
    --index;
    if (index >= 0 && path[index])
        path[index]->EvaluatePath(ctx, path, count, index);
    saved.Restore(ctx);
}

} // namespace Halvenmark::Scenegraph
