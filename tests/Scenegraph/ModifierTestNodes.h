#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph::Testing {

// A node with one envelope that modifiers drive, live through every test's
// times; Pull brings it up to date at a scene time as the frame does.
class EnvelopeConsumer : public BaseNode
{
public:
    EnvelopeConsumer() { m_endTime = kLongTime; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        AppendBounded<Core::Envelope>(out, capacity, count, &m_target);
        return count;
    }
    float Pull(float sceneTime = 0.0f, float timeStep = 0.0f)
    {
        TransformState block;
        block.m_time = block.m_sceneTime = block.m_baseTime = sceneTime;
        block.m_timeStep = timeStep;
        UpdateEnvelopes(block, sceneTime, 0);
        return m_target.m_currentValue;
    }
    void Link(BaseModifierNode& modifier) { m_target.AddInputNode(&modifier); }

    Envelope m_target{"Target", 0.0f};
};

// Gives a modifier a time range that covers every test's times.
template <typename Modifier>
Modifier& Live(Modifier& modifier)
{
    modifier.m_endTime = kLongTime;
    return modifier;
}

// The modifier's value as an envelope linked to it receives it (Replace,
// blend 1).
template <typename Modifier>
float Output(Modifier& modifier, float sceneTime = 0.0f)
{
    Live(modifier);
    modifier.m_operation = BaseModifierNode::Replace;
    EnvelopeConsumer consumer;
    consumer.Link(modifier);
    return consumer.Pull(sceneTime);
}

// Sets an envelope's constant and current value.
inline void Set(Core::Envelope& envelope, float value)
{
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

// A modifier with a fixed value.
class FixedValueModifier : public BaseModifierNode
{
public:
    FixedValueModifier(float value, int32_t operation, float blend = 1.0f)
    {
        m_value = value;
        m_operation = operation;
        Set(m_blendAmount, blend);
        m_endTime = kLongTime;
    }
};

// One frame of the node pass for a modifier at a scene time: Evaluate, then
// Update, as the scene does for the nodes of its list.
inline void RunFrame(BaseNode& node, RenderContext& ctx, float sceneTime, float timeStep)
{
    ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = sceneTime;
    ctx.m_timeStep = timeStep;
    node.Evaluate(nullptr, ctx);
    node.Update(ctx, nullptr);
}

} // namespace Halvenmark::Scenegraph::Testing
