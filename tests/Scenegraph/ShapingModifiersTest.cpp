/*
 * Tests modifiers that shape a value over time or derive one from the motion and position of other
 * nodes. A test sets a node's inputs, runs frames with an explicit time and step, and then reads
 * the node's state or its output. State such as a smoothed value, a curve position or a last known
 * position lives in the node between frames, so the order of the frames is part of each such test.
 * The expected numbers follow from the chosen rates and steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Scenegraph/Modifiers/EnvelopeModifierNode.h"
#include "Scenegraph/Modifiers/SmoothEnvelopeModifierNode.h"
#include "Scenegraph/Modifiers/SpeedTrackingModifierNode.h"
#include "Scenegraph/Modifiers/TriggerableEnvelopeModifierNode.h"
#include "ModifierTestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// A node that other nodes track: it sits where the test puts it.
class Marker : public BaseNode
{
public:
    // The long end time keeps the marker active at the frame times used here. Activity matters, as
    // the proximity test shows by switching its target off.
    Marker() { m_endTime = kLongTime; }
    // Writes the world matrix directly, because the tests run frames for the tracking node and not
    // for the marker.
    void MoveTo(float x, float y, float z) { m_worldMatrix.SetTranslation(x, y, z); }
};

// --- envelope functions

TEST(EnvelopeModifierTest, FunctionsOfValueAndThreshold)
{
    struct Case
    {
        int32_t function;
        float value;
        float threshold;
        float expected;
    };
    // Reaching the threshold counts as above it. The plain modulo keeps the sign of the value,
    // while the positive one adds the threshold to a negative remainder: -2.25 leaves -0.25, which
    // becomes 0.75. A threshold of zero, or one as small as 1e-10, passes the value through, and
    // so does a function number such as 9 that is not known.
    const Case cases[] = {
        {EnvelopeModifierNode::None, -0.25f, 1.0f, -0.25f},
        {EnvelopeModifierNode::Invert, 0.25f, 1.0f, 0.75f},
        {EnvelopeModifierNode::AboveThreshold, 0.5f, 0.5f, 1.0f},
        {EnvelopeModifierNode::AboveThreshold, 0.49f, 0.5f, 0.0f},
        {EnvelopeModifierNode::BelowThreshold, 0.5f, 0.5f, 0.0f},
        {EnvelopeModifierNode::BelowThreshold, 0.49f, 0.5f, 1.0f},
        {EnvelopeModifierNode::Absolute, -0.25f, 1.0f, 0.25f},
        {EnvelopeModifierNode::Modulo, -0.25f, 1.0f, -0.25f},
        {EnvelopeModifierNode::Modulo, 2.5f, 1.0f, 0.5f},
        {EnvelopeModifierNode::Modulo, 2.5f, 0.0f, 2.5f},
        {EnvelopeModifierNode::PositiveModulo, -0.25f, 1.0f, 0.75f},
        {EnvelopeModifierNode::PositiveModulo, -2.25f, 1.0f, 0.75f},
        {EnvelopeModifierNode::PositiveModulo, -0.25f, 1e-10f, -0.25f},
        {9, 0.3f, 1.0f, 0.3f},
    };
    EnvelopeModifierNode node;
    // A scale other than 1 shows that scaling follows the function: inverting 0.25 gives 0.75 and
    // then 1.5, whereas scaling first would give 0.5.
    Set(node.m_scale, 2.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.function) + " " + std::to_string(c.value));
        node.m_function = c.function;
        Set(node.m_valueEnvelope, c.value);
        Set(node.m_threshold, c.threshold);
        EXPECT_NEAR(Output(node), 2.0f * c.expected, 1e-6f);
    }
}

// --- smooth envelope

TEST(SmoothEnvelopeModifierTest, LongFramesCountAsATenthSoAFastAttackArrivesInOneFrame)
{
    SmoothEnvelopeModifierNode node;
    Live(node);
    Set(node.m_attack, 10.0f);
    Set(node.m_valueEnvelope, 3.0f);
    RenderContext ctx;
    // The step of 0.2 s counts as 0.1 s, and an attack of 10 times 0.1 is 1, so the value covers
    // the whole way from 0 to 3.
    RunFrame(node, ctx, 0.2f, 0.2f);
    EXPECT_FLOAT_EQ(node.m_smoothedValue, 3.0f);
    // Decay at 0.5 per second: a quarter of the way in half a second.
    Set(node.m_valueEnvelope, 1.0f);
    Set(node.m_decay, 5.0f);
    // The decay of 5 times the step of 0.05 s gives 0.25, so a quarter of the distance from 3 down
    // to 1 is covered and 2.5 remains.
    RunFrame(node, ctx, 0.25f, 0.05f);
    EXPECT_NEAR(node.m_smoothedValue, 3.0f - 0.25f * 2.0f, 1e-6f);
    EXPECT_NEAR(Output(node, 0.25f), 2.5f, 1e-6f);
}

TEST(SmoothEnvelopeModifierTest, WithoutRestoreValuesTheOutputIntegrates)
{
    SmoothEnvelopeModifierNode node;
    Live(node);
    node.m_restoreValues = 0;
    // The smoothed value starts at its target, so the rate is a steady 2. Two pulls of half a
    // second each then add 1 to the output, giving 1 and 2.
    node.m_smoothedValue = 2.0f;
    Set(node.m_valueEnvelope, 2.0f);
    EnvelopeConsumer consumer;
    // Replace makes the consumer's result the node's output alone, not a mixture with the
    // consumer's own value.
    node.m_operation = BaseModifierNode::Replace;
    consumer.Link(node);
    EXPECT_NEAR(consumer.Pull(0.0f, 0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(consumer.Pull(0.5f, 0.5f), 2.0f, 1e-6f);
    node.ResetSmoothing();
    EXPECT_EQ(node.m_integral, 0.0);
}

// --- triggerable envelope

// "Value" keyed from 1 at 0 s to 5 at 1 s (keys in hundredths).
class TriggeredCurve : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If this fails, the test framework skips the test body, so no test runs on a curve
        // without keys.
        ASSERT_TRUE(m_keys.Create(1, false));
        for (const auto& [frame, value] : {std::pair{0, 1.0f}, std::pair{100, 5.0f}})
        {
            Core::KeyframeKey* key = m_keys.NewKey();
            key->SetFrame(frame);
            key->SetValue(0, value);
            key->SetInterpolation(Core::kInterpolationLinear);
            m_keys.AddKey(key);
        }
        m_node.m_valueEnvelope.SetKeyframes(&m_keys, 0.0f, 0, 100.0f, 0.0f);
        Live(m_node);
    }

    // Runs the next frame of 0.1 s with the given trigger level and returns the output. The frame
    // counter lives in the fixture, so time goes on from call to call. On the linear curve from 1
    // to 5 one frame of playback adds 0.4, which is where 1.4 and 1.8 come from.
    float Frame(float trigger)
    {
        Set(m_node.m_trigger, trigger);
        const float t = static_cast<float>(m_frame++) * 0.1f;
        RunFrame(m_node, m_ctx, t, 0.1f);
        return Output(m_node, t);
    }

    // Declared before the node, which is handed its address, so the keys are destroyed after the
    // node.
    Core::Keyframe m_keys;
    TriggerableEnvelopeModifierNode m_node;
    RenderContext m_ctx;
    int32_t m_frame = 0;
};

TEST_F(TriggeredCurve, RisingEdgeWithTheTriggerHeldPlaysOnceAndHoldsTheLastKey)
{
    EXPECT_FLOAT_EQ(m_node.CurveLength(), 1.0f);
    m_node.m_triggerMode = TriggerableEnvelopeModifierNode::RisingEdge;
    EXPECT_FLOAT_EQ(Frame(1.0f), 1.0f);
    EXPECT_NEAR(Frame(1.0f), 1.4f, 1e-4f);
    // Thirty more frames are 3 s, well past the curve's one second. The trigger never drops in
    // that time, so there is no new edge and the last key's value 5 has to hold.
    for (int32_t i = 0; i < 30; ++i)
        Frame(1.0f);
    EXPECT_FLOAT_EQ(Frame(1.0f), 5.0f);
    // A new edge after the curve ended plays it again from the start, which
    // the frame after the trigger still shows.
    Frame(0.0f);
    EXPECT_FLOAT_EQ(Frame(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Frame(1.0f), 1.0f);
    EXPECT_NEAR(Frame(1.0f), 1.4f, 1e-4f);
}

TEST_F(TriggeredCurve, LevelModeWithRetriggerRestartsEveryFrame)
{
    m_node.m_triggerMode = TriggerableEnvelopeModifierNode::Level;
    m_node.m_retrigger = 1;
    // Each restart puts the curve back to its first key, so the output stays at 1 for as long as
    // the level is high.
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_FLOAT_EQ(Frame(1.0f), 1.0f) << i;
    // Without retrigger a high level waits for the curve to end.
    m_node.m_retrigger = 0;
    EXPECT_FLOAT_EQ(Frame(1.0f), 1.0f);
    EXPECT_NEAR(Frame(1.0f), 1.4f, 1e-4f);
    EXPECT_NEAR(Frame(1.0f), 1.8f, 1e-4f);
}

// --- speed tracking

TEST(SpeedTrackingModifierTest, AJumpIsCappedAtMaxSpeedAndDecaysWithoutATrackedNode)
{
    Marker tracked;
    SpeedTrackingModifierNode node;
    Live(node);
    Set(node.m_smoothing, 0.0f);
    node.m_outputSpeed = 1;
    node.m_trackedNode.AddNode(&tracked);
    RenderContext ctx;
    // The first frame has no earlier position to compare with. It records where the tracked node
    // is and leaves the speed at 0.
    RunFrame(node, ctx, 0.0f, 0.1f);
    EXPECT_EQ(node.m_speed, 0.0f);
    tracked.MoveTo(10.0f, 0.0f, 0.0f);
    // Ten units in 0.1 s would be a speed of 100, which the cap cuts to 1. The distance grows by
    // the capped speed times the step, 0.1, not by the ten units moved.
    RunFrame(node, ctx, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(node.m_speed, 1.0f);
    EXPECT_FLOAT_EQ(Output(node, 0.1f), 1.0f);
    EXPECT_NEAR(node.m_distance, 0.1f, 1e-6f);

    node.m_trackedNode.ClearNodes();
    Set(node.m_decay, 2.0f);
    // With nothing tracked the speed falls by decay times step, 2 x 0.1 = 0.2 a frame. The ten
    // frames that follow would take it below zero, so the exact 0 at the end shows that it stops
    // there.
    RunFrame(node, ctx, 0.2f, 0.1f);
    EXPECT_NEAR(node.m_speed, 0.8f, 1e-6f);
    for (int32_t i = 0; i < 10; ++i)
        RunFrame(node, ctx, 0.3f + 0.1f * static_cast<float>(i), 0.1f);
    EXPECT_EQ(node.m_speed, 0.0f);
}

TEST(SpeedTrackingModifierTest, ATrackedModifierGivesTheRateOfItsValue)
{
    FixedValueModifier source(0.0f, BaseModifierNode::Add);
    SpeedTrackingModifierNode node;
    Live(node);
    Set(node.m_smoothing, 0.0f);
    node.m_trackedNode.AddNode(&source);
    RenderContext ctx;
    RunFrame(node, ctx, 0.0f, 0.1f);
    source.m_value = 0.5f;
    // The value rises by 0.5 in 0.1 s, a rate of 5. The cap of 1 that held for the jumping node
    // does not cut this rate.
    RunFrame(node, ctx, 0.1f, 0.1f);
    EXPECT_NEAR(node.m_speed, 5.0f, 1e-5f);
}

// --- direction-weighted motion

TEST(DirectionWeightedMotionModifierTest, MotionAgainstTheControllerAxisWeighsOneAndHalfTheConeAHalf)
{
    struct Case
    {
        const char* what;
        float coneDegrees;
        float offAxisDegrees;
        float expected;
    };
    // Inside the cone the weight falls evenly with the angle, so 15 of 30 degrees gives 0.5. For a
    // closed cone that ratio would be zero divided by zero when the motion is aligned, which is
    // why the aligned case must give 1 and the result is tested for NaN.
    const Case cases[] = {
        {"against the axis", 30.0f, 0.0f, 1.0f},
        {"half the cone", 30.0f, 15.0f, 0.5f},
        {"beyond the cone", 30.0f, 45.0f, 0.0f},
        {"closed cone, aligned", 0.0f, 0.0f, 1.0f},
        {"closed cone, off the axis", 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The nodes are made anew for each case, so no earlier position or held weight carries
        // over.
        Marker tracked;
        Marker controller;
        DirectionWeightedMotionModifierNode node;
        Live(node);
        Set(node.m_coneAngle, c.coneDegrees);
        node.m_trackedNode.AddNode(&tracked);
        node.m_directionController.AddNode(&controller);
        RenderContext ctx;
        RunFrame(node, ctx, 0.0f, 0.1f);
        // Moving away from the direction d points the difference along d.
        const double a = c.offAxisDegrees * 0.017453292519943295;
        // The marker starts at the origin, so the old position minus the new one is (sin a, 0, cos
        // a), a direction at the angle a from the z axis.
        tracked.MoveTo(static_cast<float>(-std::sin(a)), 0.0f, static_cast<float>(-std::cos(a)));
        RunFrame(node, ctx, 0.1f, 0.1f);
        const float weight = Output(node, 0.1f);
        EXPECT_FALSE(std::isnan(weight));
        EXPECT_NEAR(weight, c.expected, 1e-4f);
        // Without motion the weight stays.
        RunFrame(node, ctx, 0.2f, 0.1f);
        EXPECT_NEAR(Output(node, 0.2f), c.expected, 1e-4f);
    }
}

// --- proximity

TEST(ProximityModifierTest, OnlyTheChosenAxesCount)
{
    Marker target;
    target.MoveTo(0.5f, 10.0f, 0.0f);
    ProximityModifierNode node;
    Live(node);
    node.m_targetNode.AddNode(&target);
    RenderContext ctx;
    // With y and z ignored the target is 0.5 away. Counting y makes the distance a little over 10,
    // which gives 0, and inverting turns that into 1. The flags act when the output is read, so no
    // further frame is run for them.
    node.m_axes[1] = node.m_axes[2] = 0;
    RunFrame(node, ctx, 0.0f, 0.1f);
    EXPECT_NEAR(Output(node), 0.5f, 1e-6f);
    node.m_axes[1] = 1;
    EXPECT_NEAR(Output(node), 0.0f, 1e-6f);
    node.m_invert = 1;
    EXPECT_NEAR(Output(node), 1.0f, 1e-6f);

    // The node's own position counts in its parent's space.
    node.m_invert = 0;
    Set(node.m_positionY, 10.0f);
    Set(node.m_positionX, 0.25f);
    Set(node.m_outerDistance, 1.0f);
    // The node now sits at (0.25, 10), so y cancels out and 0.25 is left. With an outer distance
    // of 1 the output is 0.75.
    RunFrame(node, ctx, 0.1f, 0.1f);
    EXPECT_NEAR(Output(node, 0.1f), 0.75f, 1e-5f);
    // Without an active target the distance is to the origin.
    target.SetActiveFlag(false);
    // Measured to the origin, the node's own y of 10 puts it far beyond the outer distance, hence
    // 0.
    RunFrame(node, ctx, 0.2f, 0.1f);
    EXPECT_NEAR(Output(node, 0.2f), 0.0f, 1e-6f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
