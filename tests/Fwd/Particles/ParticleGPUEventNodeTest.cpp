#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

// The event node's CPU side: its inputs and envelopes, when a cause fires,
// which emitter it targets, which events it can carry out, and the sizes
// it hands the GPU.

namespace Halvenmark::Fwd {
namespace {

TEST(ParticleGPUEventNodeTest, ItListsItsInputsAndEnvelopesInOrder)
{
    ParticleGPUEventNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 1427u);
    EXPECT_TRUE(node.IsAKindOf(1427));
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 2);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Target Emitter");
    EXPECT_EQ(std::string(inputs[1]->GetName()), "Affected Emitters");
    EXPECT_EQ(node.m_targetEmitterInput.m_connectionLimit, 1000);
    EXPECT_TRUE(node.m_affectedEmitters.AllowsNodeType(3 * 419));

    Core::Envelope* envelopes[32] = {};
    Scenegraph::Node plain;
    const int32_t base = plain.GetEnvelopes(envelopes, 32);
    ASSERT_EQ(node.GetEnvelopes(envelopes, 32), base + 5);
    const Core::Envelope* own[] = {&node.m_triggerValue, &node.m_particleUseAmount, &node.m_timeValue,
                                   &node.m_particleLifeValue, &node.m_numNewParticles};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(envelopes[base + i], own[i]) << i;
        EXPECT_EQ(static_cast<const Scenegraph::Envelope*>(own[i])->m_currentValue, 0.0f) << i;
    }
}

// "Layer Time" fires in the first frame at or after the value, not in the
// frames after it, and again once the time has gone back and crosses it
// anew; "Event Node Time" follows the context's own time the same way.
TEST(ParticleGPUEventNodeTest, TimelineCausesFireOnceWhenTheTimeCrossesTheValue)
{
    for (int32_t cause : {ParticleGPUEventNode::kLayerTime, ParticleGPUEventNode::kEventNodeTime})
    {
        SCOPED_TRACE(cause);
        ParticleGPUEventNode node;
        node.m_causeType = cause;
        node.m_timeValue.m_currentValue = 2.0f;
        RenderContext ctx;
        const struct
        {
            float time;
            bool fires;
        } frames[] = {{1.5f, false}, {2.0f, true}, {2.5f, false}, {3.0f, false},
                      {1.0f, false}, {2.1f, true}, {2.2f, false}};
        for (const auto& frame : frames)
        {
            (cause == ParticleGPUEventNode::kLayerTime ? ctx.m_sceneTime : ctx.m_time) = frame.time;
            EXPECT_EQ(node.ResolveCause(ctx), frame.fires ? 255 : -1) << frame.time;
        }
    }
}

TEST(ParticleGPUEventNodeTest, OtherCausesPassThroughOrFireFromTheValueOn)
{
    ParticleGPUEventNode node;
    RenderContext ctx;
    node.m_timeValue.m_currentValue = 2.0f;
    // Collisions raise events through the collision affectors only.
    node.m_causeType = ParticleGPUEventNode::kCollision;
    EXPECT_EQ(node.ResolveCause(ctx), -1);
    node.m_causeType = ParticleGPUEventNode::kTimeReached;
    for (float t : {1.9f, 2.0f, 2.5f, 7.0f})
    {
        ctx.m_time = t;
        EXPECT_EQ(node.ResolveCause(ctx), t >= 2.0f ? 255 : -1) << t;
    }
    for (int32_t cause : {1, 2, 6, 7})
    {
        node.m_causeType = cause;
        EXPECT_EQ(node.ResolveCause(ctx), cause);
    }
}

TEST(ParticleGPUEventNodeTest, TheTargetIsTheLinkedEmitterElseTheFirstEmitterChild)
{
    ParticleGPUEventNode node;
    EXPECT_EQ(node.FindTargetEmitter(), nullptr);
    Scenegraph::Node plainChild, notAnEmitter;
    ParticleGPUEmitterNode child, linked;
    node.AddChild(&plainChild);
    node.AddChild(&child);
    EXPECT_EQ(node.FindTargetEmitter(), &child) << "empty input";
    node.m_targetEmitterInput.AddNode(&notAnEmitter);
    EXPECT_EQ(node.FindTargetEmitter(), &child) << "a non-emitter link falls back to the children";
    node.m_targetEmitterInput.RemoveNode(&notAnEmitter);
    node.m_targetEmitterInput.AddNode(&linked);
    EXPECT_EQ(node.FindTargetEmitter(), &linked);
    node.m_targetEmitterInput.RemoveNode(&linked);
    node.RemoveChild(&child);
    node.RemoveChild(&plainChild);
}

// The emitting types need a target that can emit from particles (only the
// primitive emitter can), the material change any target.
TEST(ParticleGPUEventNodeTest, TheEffectiveTypeNeedsAUsableTarget)
{
    ParticleGPUEmitterNode plain;
    ParticleGPUPrimitiveEmitterNode primitive;
    const struct
    {
        int32_t type;
        ParticleGPUEmitterNode* target;
        int32_t effective;
    } cases[] = {{0, &primitive, 0}, {1, nullptr, 0},  {1, &plain, 1},    {2, nullptr, 0},    {2, &plain, 0},
                 {2, &primitive, 2}, {4, &plain, 0},   {4, &primitive, 4}, {3, nullptr, 3},   {3, &plain, 3}};
    for (const auto& c : cases)
    {
        ParticleGPUEventNode node;
        node.m_eventType = c.type;
        if (c.target)
            node.m_targetEmitterInput.AddNode(c.target);
        EXPECT_EQ(node.GetEffectiveEventType(), c.effective) << c.type << (c.target == &plain ? " plain" : "");
        node.m_targetEmitterInput.RemoveNode(c.target);
    }
}

TEST(ParticleGPUEventNodeTest, SizesAndCountsItHandsTheEffect)
{
    EXPECT_EQ(ParticleGPUEventNode::IndexCapacity(1000), 250u);
    EXPECT_EQ(ParticleGPUEventNode::IndexCapacity(1026), 256u);
    EXPECT_EQ(ParticleGPUEventNode::IndexCapacity(10), 2u);
    EXPECT_EQ(ParticleGPUEventNode::IndexCapacity(3), 0u);
    EXPECT_EQ(ParticleGPUEventNode::NewParticleCount(2.9f), 2);
    EXPECT_EQ(ParticleGPUEventNode::NewParticleCount(-1.5f), -1);
    EXPECT_EQ(ParticleGPUEventNode::NewParticleCount(0.99f), 0);
    EXPECT_EQ(ParticleGPUEventNode::NewParticleCount(1e20f), 2147483520);
}

} // namespace
} // namespace Halvenmark::Fwd
