#include "Scenegraph/Control/JumpToTimeNode.h"

#include <cmath>

#include "Core/System/NodeInput.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

void JumpToTimeNode::ApplyJump(double& time, double step)
{
    TransformState state = TransformState::AtTime(time, step);
    ApplyJump(state, time, step);
}

void JumpToTimeNode::ApplyJump(TransformState& ctx, double& time, double step)
{
    // The nodes that drive "Active" are brought up to date first: the jump
    // runs before the frame's evaluation pass has reached them.
    for (int32_t i = 0; i < m_active.m_input.GetNumNodes(); ++i)
    {
        if (auto* source = dynamic_cast<BaseNode*>(m_active.m_input.GetNode(i)))
            source->Evaluate(nullptr, ctx);
    }
    const double start = StartSeconds();
    double delta = 0.0;
    if (!TakeInputTime(ctx, time, step, delta))
        return;

    if (IsActiveAt(static_cast<float>(time - start)) && m_active.m_currentValue > kActiveThreshold)
    {
        m_lastTriggerTime = time;
        m_elapsed = m_started && m_reJump != 1 ? m_elapsed + delta : 0.0;
        m_started = true;
    }
    else
    {
        if (!m_started)
            return;
        m_elapsed += delta;
    }
    time = m_destination + m_elapsed;
}

void JumpToTimeNode::ResolveTime(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!m_global)
    {
        // While time resolves, the scene time holds the sample's time before
        // any rewrite and the base time the best jump distance so far.
        // The nodes evaluated for "Active" see the sample's time as their
        // base, not the distance.
        const float sampleTime = ctx.m_sceneTime;
        const float savedTime = ctx.m_time;
        const float bestDistance = ctx.m_baseTime;
        ctx.m_baseTime = sampleTime;
        double time = sampleTime;
        ApplyJump(ctx, time, ctx.m_timeStep);
        ctx.m_time = savedTime;
        ctx.m_baseTime = bestDistance;
        const float distance = static_cast<float>(std::fabs(m_lastTriggerTime - static_cast<double>(sampleTime)));
        if (distance < ctx.m_baseTime)
        {
            ctx.m_baseTime = distance;
            ctx.m_time = static_cast<float>(time);
        }
    }
    BaseNode::ResolveTime(parent, ctx, rm);
}

} // namespace Halvenmark::Scenegraph
