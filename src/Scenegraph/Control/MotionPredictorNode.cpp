/*
 * Extrapolates a position by a weighted average of recent velocities. Predict finds the current
 * position, Record stores the step since the last one in a ring buffer, and AverageVelocity times
 * the predict amount gives the lead. Record must run before m_lastPosition is overwritten, or the
 * step would be zero. A followed node's position is added to the lead; otherwise the node's own
 * position is the lead alone.
 */
#include "Scenegraph/Control/MotionPredictorNode.h"

#include <algorithm>
#include <cmath>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

int32_t MotionPredictorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_followingNode);
    return count + Node::GetInputs(out + count, capacity - count);
}

int32_t MotionPredictorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_predictAmount);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_smoothing);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_maxStepDistance);
    return count;
}

void MotionPredictorNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    Predict(parent, ctx);
}

void MotionPredictorNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    Node::Update(ctx, rm);
    Predict(nullptr, ctx);
}

void MotionPredictorNode::Record(const Core::Vector3& position, float timeStep)
{
    const float limit = m_maxStepDistance.m_currentValue;
    // Both values are divisors below. The negated comparisons also refuse NaN, and a refused step
    // leaves the history as it was.
    if (!(timeStep > 0.0f) || !(limit > 0.0f))
        return;
    Core::Vector3 delta = position - m_lastPosition;
    const float distance = delta.Length();
    float weight = 1.0f;
    if (distance > limit)
    {
        // With a limit of 1, a step of 1.5 is shortened to 1 and weighs 0.5. A step of 2 or more
        // weighs 0 but still takes a slot, pushing out the oldest entry once the buffer is full.
        weight = 1.0f - std::clamp((distance - limit) / limit, 0.0f, 1.0f);
        delta = delta * (limit / distance);
    }
    HistoryEntry& entry = m_history[m_writeCounter % kHistoryLength];
    entry.m_velocity = delta * (1.0f / timeStep);
    entry.m_weight = weight;
    ++m_writeCounter;
}

Core::Vector3 MotionPredictorNode::AverageVelocity() const
{
    // Smoothing 0 gives a plain average; 5 gives factors 1, 0.5, 0.25 from the newest entry back;
    // 10 or more leaves only the newest.
    const float r = std::clamp(1.0f - m_smoothing.m_currentValue * 0.1f, 0.0f, 1.0f);
    float factor = 1.0f;
    float total = 0.0f;
    Core::Vector3 sum;
    // The counter keeps growing past the buffer length: at 70, entries 69 down to 6 are read, each
    // from its slot modulo 64.
    const int32_t oldest = std::max(m_writeCounter - kHistoryLength, 0);
    for (int32_t i = m_writeCounter - 1; i >= oldest; --i)
    {
        const HistoryEntry& entry = m_history[i % kHistoryLength];
        total += factor * entry.m_weight;
        sum = sum + entry.m_velocity * (factor * entry.m_weight);
        factor *= r;
    }
    // When all weights are 0 the sum is zero as well, so it is returned without the division.
    return total > 0.0f ? sum * (1.0f / total) : sum;
}

void MotionPredictorNode::Predict(BaseNode* parent, RenderContext& ctx)
{
    Core::Vector3 p;
    bool following = false;
    if (ctx.m_nodeStack.GetCount() > 0)
    {
        Core::BaseNode* followed = m_followingNode.GetNumNodes() > 0 ? m_followingNode.GetNode(0) : nullptr;
        if (followed)
        {
            EvaluatePathTransforms(ctx, ctx.m_nodeStack[0], dynamic_cast<BaseNode*>(followed), ctx.m_time);
            p = followed->m_worldMatrix.GetTranslation();
            following = true;
        }
        else
        {
            EvaluatePathTransforms(ctx, ctx.m_nodeStack[0], this, ctx.m_time);
        }
    }
    if (parent && !following)
        p = parent->m_worldMatrix.GetTranslation();
    Record(p, ctx.m_timeStep);
    m_lastPosition = p;
    const Core::Vector3 base = following ? p : Core::Vector3();
    Core::Vector3 predicted = base;
    // An average velocity of 2 along x and a predict amount of 0.5 put the node 1 unit ahead.
    if (m_writeCounter >= 1)
        predicted = base + AverageVelocity() * m_predictAmount.m_currentValue;
    m_transform[PositionX].m_value = predicted.x;
    m_transform[PositionY].m_value = predicted.y;
    m_transform[PositionZ].m_value = predicted.z;
    UpdateWorldTransform(ctx, parent);
}

} // namespace Halvenmark::Scenegraph
