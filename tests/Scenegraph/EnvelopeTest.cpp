/*
 * Checks how the inputs connected to an envelope change its current value. The test nodes offer
 * their envelopes through GetEnvelopes, and UpdateEnvelopes then works out each scene-graph
 * envelope from its own value and its inputs in connection order. Modifiers combine with the value
 * so far, while linked envelopes, mouse pickers, graph sources and colour nodes replace it. A
 * source has to be updated before the envelope that reads it, so the tests update sources first.
 */
#include "Scenegraph/Graph/Envelope.h"

#include <gtest/gtest.h>

#include "Scenegraph/Objects/AudioNode.h"
#include "Scenegraph/Graph/BaseGraphSourceNode.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Modifiers/ColourNode.h"
#include "Scenegraph/Control/MousePickerNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// Modifier values in degrees add to envelopes held in radians.
constexpr double kDegreeInRadians = 0.017453292519943295;

// A modifier that is live at scene time 0 with a fixed value.
class FixedModifier : public BaseModifierNode
{
public:
    FixedModifier(float value, int32_t operation, int32_t unitMode = Plain, float blend = 1.0f)
    {
        m_value = value;
        m_operation = operation;
        m_valueUnit = unitMode;
        m_blendAmount.m_value = blend;
        // The tests do not update the modifier's own envelopes themselves, so the current blend is
        // set by hand along with the set value.
        m_blendAmount.m_currentValue = blend;
        m_endTime = kLongTime;
    }
};

class FixedGraphSource : public BaseGraphSourceNode
{
public:
    FixedGraphSource() { m_endTime = kLongTime; }
    float GetGraphValue() override { return 4.5f; }
};

// A node with one plain number envelope, one angle envelope and one
// envelope that is not a scene-graph envelope at all.
class EnvelopeNode : public BaseNode
{
public:
    EnvelopeNode()
    {
        m_endTime = kLongTime;
        m_angle.m_isAngle = 1;
        m_plainCore.m_name = "Plain";
    }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        // The casts give the braced list a single element type; without them the range could not
        // be deduced. The third envelope is a plain Core::Envelope and is offered like the others.
        for (Core::Envelope* e : {static_cast<Core::Envelope*>(&m_number), static_cast<Core::Envelope*>(&m_angle),
                                  &m_plainCore})
            AppendBounded(out, capacity, count, e);
        return count;
    }
    void UpdateAt(float sceneTime)
    {
        TransformState block;
        block.m_time = block.m_sceneTime = sceneTime;
        UpdateEnvelopes(block, sceneTime, 0);
    }

    Envelope m_number{"Number", 2.0f};
    Envelope m_angle{"Angle", 0.5f};
    Core::Envelope m_plainCore{7.0f};
};

TEST(EnvelopeTest, AngleEnvelopeAddsAModifierInDegrees)
{
    EnvelopeNode node;
    FixedModifier add(10.0f, BaseModifierNode::Add);
    node.m_angle.AddInputNode(&add);
    node.UpdateAt(0.0f);
    // 10 degrees is 0.174533 radians, so the angle ends at 0.674533. The plain number envelope
    // would add the full 10.
    EXPECT_NEAR(node.m_angle.m_currentValue, 0.5 + 10.0 * kDegreeInRadians, 1e-6);
    EXPECT_EQ(add.m_rendered, 1u);
}

TEST(EnvelopeTest, ModifierOperationsAndUnitModes)
{
    struct Case
    {
        const char* name;
        float value;
        int32_t operation;
        int32_t unitMode;
        float blend;
        double expected; // from v = 2
    };
    // Blend 0.5 goes half way from 2 to the full result: multiply gives 2 + (6 - 2) x 0.5 = 4,
    // replace gives 2.5. Beats per minute turn into seconds a beat, 60 / 120 = 0.5. Rates below 1
    // count as 1, so 0.5 adds 60 and not 120.
    const Case cases[] = {
        {"add", 3.0f, BaseModifierNode::Add, BaseModifierNode::Plain, 0.5f, 3.5},
        {"subtract", 3.0f, BaseModifierNode::Subtract, BaseModifierNode::Plain, 0.5f, 0.5},
        {"multiply", 3.0f, BaseModifierNode::Multiply, BaseModifierNode::Plain, 0.5f, 4.0},
        {"replace", 3.0f, BaseModifierNode::Replace, BaseModifierNode::Plain, 0.5f, 2.5},
        {"degrees", 3.0f, BaseModifierNode::Add, BaseModifierNode::Degrees, 1.0f, 2.0 + 3.0 * kDegreeInRadians},
        {"beats per minute", 120.0f, BaseModifierNode::Add, BaseModifierNode::BeatsPerMinute, 1.0f, 2.5},
        {"beats per minute at most 1", 0.5f, BaseModifierNode::Add, BaseModifierNode::BeatsPerMinute, 1.0f, 62.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeNode node;
        FixedModifier modifier(c.value, c.operation, c.unitMode, c.blend);
        node.m_number.AddInputNode(&modifier);
        node.UpdateAt(0.0f);
        EXPECT_NEAR(node.m_number.m_currentValue, c.expected, 1e-5);
    }
}

TEST(EnvelopeTest, ModifierOutsideItsWindowOrSwitchedOffChangesNothing)
{
    struct Case
    {
        const char* name;
        bool enabled;
        bool activeFlag;
        float frameLocalTime;
    };
    // Each case breaks one condition and keeps the others good, so a value still at 2 can be put
    // down to that condition.
    const Case cases[] = {
        {"disabled", false, true, 0.0f},
        {"active flag off", true, false, 0.0f},
        {"before its start", true, true, -0.5f},
        {"after its end", true, true, 1e6f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeNode node;
        FixedModifier modifier(3.0f, BaseModifierNode::Add);
        modifier.m_subtreeEnabled = c.enabled;
        modifier.SetActiveFlag(c.activeFlag);
        modifier.m_frameLocalTime = c.frameLocalTime;
        node.m_number.AddInputNode(&modifier);
        node.UpdateAt(0.0f);
        EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 2.0f);
    }
    FixedModifier modifier(3.0f, BaseModifierNode::Add);
    TransformState block;
    // The null argument must be tolerated. Nothing is asserted, so the check is that the call
    // returns.
    modifier.ApplyToEnvelope(block, &modifier, nullptr, 0.0f, 0);
}

TEST(EnvelopeTest, InputsActInConnectionOrderAndLinkedEnvelopesReplace)
{
    EnvelopeNode node;
    FixedModifier add(2.0f, BaseModifierNode::Add), twice(2.0f, BaseModifierNode::Multiply);
    node.m_number.AddInputNode(&add);
    node.m_number.AddInputNode(&twice);
    node.UpdateAt(0.0f);
    // (2 + 2) x 2 = 8; the opposite order would give 2 x 2 + 2 = 6.
    EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 8.0f);

    EnvelopeNode linked;
    linked.m_number.m_value = 9.0f;
    // Assigning m_value leaves m_currentValue as it was, so the update is needed before the link
    // is read. Being connected last, the link overrides the 8 from the modifiers.
    linked.UpdateAt(0.0f);
    node.ConnectInputByName(&linked, "Number");
    node.UpdateAt(0.0f);
    EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 9.0f);

    // A linked angle arrives in degrees and leaves in radians again.
    EnvelopeNode other;
    other.UpdateAt(0.0f);
    node.ConnectInputByName(&other, "Angle");
    node.UpdateAt(0.0f);
    // 0.5 radians travels as about 28.65 degrees, and that is what would remain if it were not
    // converted back.
    EXPECT_NEAR(node.m_angle.m_currentValue, 0.5f, 1e-6);
}

TEST(EnvelopeTest, InactiveSourceChangesNothing)
{
    EnvelopeNode node, source;
    source.m_number.m_value = 9.0f;
    source.UpdateAt(0.0f);
    // Start and end count in hundredths of the scene time: 500 to 600 covers 5.0 to 6.0, so the
    // source is idle at 1.0 and live at 5.5.
    source.SetStartTime(500);
    source.SetEndTime(600);
    node.ConnectInputByName(&source, "Number");
    node.UpdateAt(1.0f);
    EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 2.0f);
    node.UpdateAt(5.5f);
    EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 9.0f);
}

TEST(EnvelopeTest, MousePickerAndGraphSourceValuesReplace)
{
    EnvelopeNode node;
    MousePickerNode picker;
    picker.SetEndTime(kLongTime);
    picker.m_outputValue = 0.25f;
    // Goes straight to m_input, because the envelope's AddInputNode accepts modifiers and turns
    // other nodes away.
    node.m_number.m_input.AddNode(&picker);
    node.UpdateAt(0.0f);
    EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 0.25f);

    // A transformable node without an output value leaves the value alone.
    EnvelopeNode other;
    Node plain;
    plain.SetEndTime(kLongTime);
    other.m_number.m_input.AddNode(&plain);
    other.UpdateAt(0.0f);
    EXPECT_FLOAT_EQ(other.m_number.m_currentValue, 2.0f);

    FixedGraphSource source;
    // The picker is still connected, and the graph source wins because it comes later.
    node.m_number.m_input.AddNode(&source);
    node.UpdateAt(0.0f);
    EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 4.5f);
}

TEST(EnvelopeTest, MousePickerValueDecaysAndFollowsThePointer)
{
    RenderContext ctx;
    MousePickerNode picker;
    picker.SetEndTime(kLongTime);
    picker.m_outputValue = 0.3f;
    ctx.m_timeStep = 0.2f;
    picker.Update(ctx, nullptr);
    // The value falls by the time step, 0.3 - 0.2 = 0.1. The next step would reach -0.1 and stops
    // at 0.
    EXPECT_FLOAT_EQ(picker.m_outputValue, 0.1f);
    picker.Update(ctx, nullptr);
    EXPECT_FLOAT_EQ(picker.m_outputValue, 0.0f);
    picker.FollowPointer(5.0f);
    EXPECT_FLOAT_EQ(picker.m_outputValue, 0.03f);
}

TEST(EnvelopeTest, ConnectionWithoutANodeIsReported)
{
    EnvelopeNode node;
    node.m_number.m_input.AddNode(nullptr);
    TestSupport::ReportCapture reports;
    node.UpdateAt(0.0f);
    ASSERT_EQ(reports.Count(), 1u);
    // The report carries the source text of the failed check, so rewording that expression breaks
    // this test. The entry without a node is passed over and the value stays at 2.
    EXPECT_EQ(reports.Take()[0].condition, "m_input.GetNode(i)");
    EXPECT_FLOAT_EQ(node.m_number.m_currentValue, 2.0f);
}

TEST(EnvelopeTest, OnlyModifiersConnectThroughAddInputNode)
{
    Envelope envelope;
    Node node;
    AudioNode audio;
    envelope.AddInputNode(&node);
    envelope.AddInputNode(&audio);
    envelope.AddInputNode(nullptr);
    EXPECT_EQ(envelope.m_input.GetNumNodes(), 0);
    FixedModifier modifier(1.0f, BaseModifierNode::Add);
    envelope.AddInputNode(&modifier);
    // A second connection of the same modifier is dropped, so it cannot act twice in one update.
    envelope.AddInputNode(&modifier);
    EXPECT_EQ(envelope.m_input.GetNumNodes(), 1);
}

TEST(EnvelopeTest, PlainEnvelopeIsNeverTreatedAsASceneGraphEnvelope)
{
    EnvelopeNode node;
    FixedModifier modifier(3.0f, BaseModifierNode::Add);
    node.m_plainCore.AddInputNode(&modifier);
    ASSERT_EQ(node.m_plainCore.m_input.GetNumNodes(), 1);
    node.UpdateAt(0.0f);
    // The base class accepts the connection, but the update leaves this envelope out. The render
    // count of 0 below shows that the modifier was not even run.
    EXPECT_FLOAT_EQ(node.m_plainCore.m_currentValue, 7.0f);
    EXPECT_EQ(modifier.m_rendered, 0u);
}

// A node that offers one colour both as four number envelopes and as one
// colour envelope over them.
class ColourHolder : public BaseNode
{
public:
    ColourHolder()
    {
        m_endTime = kLongTime;
        // The colour envelope keeps pointers to this object's own channels, so a copied holder
        // would still point at the first one's.
        for (int c = 0; c < 4; ++c)
            m_colour.m_channelEnvelopes[c] = &m_channels[c];
    }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        // The channels go in ahead of the colour, so an update in list order has their values
        // ready when the colour is put together.
        for (Envelope& channel : m_channels)
            AppendBounded<Core::Envelope>(out, capacity, count, &channel);
        AppendBounded<Core::Envelope>(out, capacity, count, &m_colour);
        return count;
    }

    Envelope m_channels[4] = {Envelope("Colour R", 0.2f), Envelope("Colour G", 0.4f), Envelope("Colour B", 0.6f),
                              Envelope("Colour A", 0.8f)};
    ColourEnvelope m_colour{"Colour"};
};

TEST(EnvelopeTest, ColourEnvelopeAssemblesChannelsAndTakesColourNodes)
{
    TransformState block;
    ColourEnvelope alone("Colour");
    // With no channel envelopes attached, the four channels come out as 1.
    alone.ApplyInputs(block, nullptr, 0.0f, 0.0f, 0);
    for (float channel : alone.m_colour)
        EXPECT_FLOAT_EQ(channel, 1.0f);

    ColourHolder holder;
    holder.UpdateEnvelopes(block, 0.0f, 0);
    EXPECT_FLOAT_EQ(holder.m_colour.m_colour[1], 0.4f);

    ColourNode colourNode;
    colourNode.SetEndTime(kLongTime);
    colourNode.m_colourR.m_value = 0.5f;
    colourNode.m_colourG.m_value = 0.25f;
    colourNode.m_colourA.m_value = 0.75f;
    colourNode.m_brightness.m_value = 2.0f;
    colourNode.UpdateEnvelopes(block, 0.0f, 0);
    holder.m_colour.m_input.AddNode(&colourNode);
    holder.UpdateEnvelopes(block, 0.0f, 0);
    // Brightness 2 doubles red, green and blue but not alpha: 0.5 becomes 1, 0.25 becomes 0.5, and
    // blue goes from its default of 1 to 2, so nothing is clamped at 1. The result must also be
    // written back to the channel envelopes.
    const float expected[4] = {1.0f, 0.5f, 2.0f, 0.75f};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(holder.m_colour.m_colour[c], expected[c]) << c;
        EXPECT_FLOAT_EQ(holder.m_channels[c].m_currentValue, expected[c]) << c;
    }

    // Another node's colour envelope is taken as a whole.
    ColourHolder follower;
    follower.ConnectInputByName(&holder, "Colour");
    follower.UpdateEnvelopes(block, 0.0f, 0);
    EXPECT_FLOAT_EQ(follower.m_channels[2].m_currentValue, 2.0f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
