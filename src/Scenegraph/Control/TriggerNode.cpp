/*
 * Shows its children for a limited time after a condition passes its threshold. Render lowers the
 * countdown, lets RunOwnStep evaluate the node and ApplyTrigger decide on a firing, and draws the
 * children while the countdown is not negative. EvaluateSubtree and EvaluatePath share RunOwnStep
 * but leave the trigger alone, so only Render moves the countdown or fires.
 */
#include "Scenegraph/Control/TriggerNode.h"

#include <algorithm>

#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// A local time below this puts the playhead at the node's start.
constexpr float kAtStart = 0.0001f;

} // namespace

TriggerNode::TriggerNode()
{
    m_remapsChildTime = 1;
}

int32_t TriggerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_condition);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_threshold);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_retriggerTime);
    return count;
}

void TriggerNode::ApplyTimeRemap(TransformState& ctx, float time, float prevTime)
{
    ctx.m_baseTime = ctx.m_time;
    if (m_keepIncomingTime)
    {
        ctx.m_time = time;
        ctx.m_prevTime = prevTime;
    }
}

void TriggerNode::ApplyTrigger(TransformState& ctx)
{
    // The context holds the node's local time: back at the start re-arms.
    if (ctx.m_time < kAtStart)
        m_countdown = -1.0f;
    // This tests a level, not an edge: a condition that stays above the threshold fires again once
    // the countdown is negative. A retrigger time of 0 still shows the children in the firing
    // frame, as 0 is not negative.
    if (m_condition.m_currentValue > m_threshold.m_currentValue && m_countdown < 0.0f)
    {
        m_triggerStartTime = ctx.m_sceneTime;
        m_countdown = m_retriggerTime.m_currentValue;
    }
    if (m_triggerAction != Restart)
        return;
    // After a firing at scene time 5, scene time 6.5 gives the children 1.5. A scene time moved
    // back before the firing gives 0.
    ctx.m_time = std::max(ctx.m_sceneTime - m_triggerStartTime, 0.0f);
}

template <typename OwnStep>
void TriggerNode::RunOwnStep(TransformState& ctx, bool force, OwnStep ownStep)
{
    const bool active = m_externalClock != nullptr || IsInWindowAt(*this, ctx.m_sceneTime);
    const SavedTimes saved(ctx);
    // With an external clock the node steps from m_baseTime and ignores its window, and the
    // children then get the incoming times back instead of a remap.
    if (m_externalClock)
        ctx.m_time = ctx.m_baseTime;
    if (active || force)
        ownStep();
    if (m_externalClock)
    {
        ctx.m_time = saved.m_time;
        ctx.m_prevTime = saved.m_prevTime;
    }
    else
    {
        ApplyTimeRemap(ctx, saved.m_time, saved.m_prevTime);
    }
}

void TriggerNode::Render(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!parent)
        ctx.m_nodeStack.Clear();
    if (!IsEnabled())
        return;
    // Lowered before the trigger is tested, so a firing in this frame keeps its full retrigger
    // time.
    m_countdown -= ctx.m_timeStep;
    const SavedTimes saved(ctx);
    RunOwnStep(ctx, rm && rm->m_force, [&] {
        Evaluate(parent, ctx);
        ApplyTrigger(ctx);
        ctx.m_time = std::max(ctx.m_time, 0.0f);
        ResetExposedResources(ctx);
        ApplyExposedResources(ctx);
        ctx.m_currentNode = this;
    });
    // Visibility follows the countdown alone, also past the node's range.
    if (m_countdown >= 0.0f)
        RenderChildren(parent, ctx, rm);
    saved.Restore(ctx);
}

void TriggerNode::EvaluateSubtree(BaseNode* parent, TransformState& ctx)
{
    if (!IsEnabled())
        return;
    const SavedTimes saved(ctx);
    RunOwnStep(ctx, false, [&] { Evaluate(parent, ctx); });
    // The children are evaluated whether or not the countdown shows them.
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->EvaluateSubtree(this, ctx);
    }
    saved.Restore(ctx);
}

void TriggerNode::EvaluatePath(TransformState& ctx, BaseNode** path, int32_t count, int32_t& index)
{
    if (!IsEnabled())
        return;
    BaseNode* parent = index + 1 < count ? path[index + 1] : nullptr;
    const SavedTimes saved(ctx);
    RunOwnStep(ctx, false, [&] { Evaluate(parent, ctx); });
    --index;
    if (index >= 0 && path[index])
        path[index]->EvaluatePath(ctx, path, count, index);
    saved.Restore(ctx);
}

} // namespace Halvenmark::Scenegraph
