/*
 * Turns a modifier's value into a change of the envelope linked to it. Apply guards against link
 * loops and calls the virtual ApplyToEnvelope, whose base version converts the unit and blends the
 * result into the envelope. Evaluate must have set the local time that the activity check there
 * uses. Stepped modifiers also advance their own state, at most once per frame time unless the
 * time step is 0.
 */
#include "Scenegraph/Modifiers/BaseModifierNode.h"

#include <cmath>
#include <limits>

#include "Base/LogMessage.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

} // namespace

int32_t TruncateToInt(double value)
{
    // Casting NaN or an out-of-range double to int32_t is undefined, so these cases are settled
    // before the cast.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t RoundedIndex(float value)
{
    // Adding in double matters just below a half: 0.49999997f + 0.5 would round to 1 in float. 2.5
    // gives 3, and negative values or NaN give 0.
    const int32_t index = TruncateToInt(static_cast<double>(value) + 0.5);
    return index > 0 ? index : 0;
}

BaseModifierNode::BaseModifierNode() = default;

void BaseModifierNode::Evaluate(BaseNode* parent, TransformState& ctx)
{
    UpdateEnvelopes(ctx, ctx.m_time, 0);
    m_frameLocalTime = ctx.m_baseTime - StartTimeSeconds(*this);
    m_alternateLocalTime = m_frameLocalTime;
    BaseNode::Evaluate(parent, ctx);
}

int32_t BaseModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    return count;
}

void BaseModifierNode::Apply(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                             int32_t alternateTime)
{
    // Reached again while still applying, the modifier is part of a loop; going on would recurse
    // without end.
    if (m_applying)
    {
        if (!m_loopReported)
        {
            m_loopReported = true;
            HM_WARNING() << "modifier drives its own input through a loop of links; the inner use is ignored";
        }
        return;
    }
    m_applying = true;
    ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
    m_applying = false;
}

void BaseModifierNode::ApplyToEnvelope(TransformState&, BaseNode*, Core::Envelope* envelope, float, int32_t)
{
    if (!envelope || !m_subtreeEnabled || !HasActiveFlag() || !IsActiveAt(m_frameLocalTime))
        return;
    float v = m_value;
    // Beats per minute become seconds per beat: 120 gives 0.5. Values of 1 or less give 60, which
    // avoids dividing by zero.
    if (m_valueUnit == Degrees)
        v = static_cast<float>(v * kRadiansPerDegree);
    else if (m_valueUnit == BeatsPerMinute)
        v = v > 1.0f ? 60.0f / v : 60.0f;
    const float b = m_blendAmount.m_currentValue;
    // Starts from what an earlier modifier left, so several on one envelope build on each other in
    // turn.
    const float c = envelope->m_currentValue;
    float result = c;
    switch (m_operation)
    {
    case Add: result = c + v * b; break;
    case Subtract: result = c - v * b; break;
    // With c = 2, v = 3 and b = 0.5 this gives 3 + 1 = 4, halfway between 2 and 6.
    case Multiply: result = c * v * b + (1.0f - b) * c; break;
    case Replace: result = (1.0f - b) * c + v * b; break;
    default: return;
    }
    envelope->m_currentValue = result;
    m_rendered = 1;
}

void SteppedModifierNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseModifierNode::UpdateHierarchy(parent, ctx, rm);
    if (BeginFrameStep(ctx))
        Step(ctx);
}

void SteppedModifierNode::Update(RenderContext& ctx, BaseRenderManager*)
{
    if (BeginFrameStep(ctx))
        Step(ctx);
}

bool BaseModifierNode::BeginFrameStep(const TransformState& ctx)
{
    // UpdateHierarchy and Update may both reach a node in one frame; the second call finds the
    // same base time and is refused. The test is for equality, so a jump back in time steps again.
    if (m_hasStepped && ctx.m_timeStep != 0.0f && ctx.m_baseTime == m_lastStepTime)
        return false;
    m_hasStepped = true;
    m_lastStepTime = ctx.m_baseTime;
    return true;
}

} // namespace Halvenmark::Scenegraph
