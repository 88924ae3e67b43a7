/*
 * Checks when a trigger node shows its child and which time the child then sees. TriggerScene
 * links root, trigger and recording child, and Frame sets the condition, renders once and returns
 * the child's time, or -1 if it was not rendered. The trigger keeps its firing time between
 * frames, so the calls to Frame within a test form one sequence and their order matters.
 */
#include <gtest/gtest.h>

#include "Scenegraph/TestNodes.h"
#include "Scenegraph/Control/TriggerNode.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;
using Testing::LiveRoot;
using Testing::RecordingNode;

// A trigger under a live root with one recording child.
struct TriggerScene
{
    LiveRoot root;
    TriggerNode trigger;
    RecordingNode child{"child", nullptr};
    RenderContext ctx;

    TriggerScene()
    {
        trigger.SetEndTime(kLongTime);
        trigger.m_retriggerTime.m_value = 2.0f;
        root.AddChild(&trigger);
        trigger.AddChild(&child);
    }
    // One frame at the time; the child's time, or -1 when it is hidden.
    float Frame(float time, float step, float condition)
    {
        trigger.m_condition.m_value = condition;
        Testing::SetFrameTime(ctx, time);
        ctx.m_timeStep = step;
        // Cleared for each frame, or a hidden child would seem to be rendered with its time from
        // an earlier one.
        child.m_renders.clear();
        Testing::BuildPaths(root);
        Testing::RenderFrame(root, ctx, nullptr);
        return child.m_renders.empty() ? -1.0f : child.m_renders.back().m_time;
    }
};

TEST(TriggerNodeTest, FiringShowsTheChildrenForTheRetriggerTime)
{
    TriggerScene s;
    s.trigger.m_threshold.m_value = 0.5f;
    EXPECT_FLOAT_EQ(s.Frame(2.0f, 1.0f, 0.0f), -1.0f);
    EXPECT_FLOAT_EQ(s.Frame(3.0f, 1.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(s.Frame(4.0f, 1.0f, 0.0f), 1.0f);
    // Two seconds after firing equals the retrigger time and still shows; the frame at 3 s is past
    // it.
    EXPECT_FLOAT_EQ(s.Frame(5.0f, 1.0f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(s.Frame(6.0f, 1.0f, 0.0f), -1.0f);
}

TEST(TriggerNodeTest, ConditionStillTrueFiresAgainWithoutAHiddenFrame)
{
    TriggerScene s;
    s.trigger.m_threshold.m_value = 0.5f;
    EXPECT_FLOAT_EQ(s.Frame(3.0f, 1.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(s.Frame(4.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(s.Frame(5.0f, 1.0f, 1.0f), 2.0f);
    // Three seconds have passed, more than the 2 s retrigger time, so the node fires again in this
    // same frame. It tests the level of the condition, not a rising edge.
    EXPECT_FLOAT_EQ(s.Frame(6.0f, 1.0f, 1.0f), 0.0f);
}

TEST(TriggerNodeTest, ConditionEqualToTheThresholdDoesNotFire)
{
    TriggerScene s;
    s.trigger.m_threshold.m_value = 0.5f;
    EXPECT_FLOAT_EQ(s.Frame(3.0f, 1.0f, 0.5f), -1.0f);
    EXPECT_FLOAT_EQ(s.Frame(4.0f, 1.0f, 0.5001f), 0.0f);
}

TEST(TriggerNodeTest, MakeVisibleShowsTheNodesLocalTime)
{
    TriggerScene s;
    s.trigger.SetStartTime(1000);
    s.trigger.m_triggerAction = TriggerNode::MakeVisible;
    EXPECT_FLOAT_EQ(s.Frame(11.0f, 1.0f, 0.0f), -1.0f);
    // Start time is in hundredths, so 1000 is 10 s and the child sees 12 - 10 = 2. The default
    // action would give 0, the time since firing.
    EXPECT_FLOAT_EQ(s.Frame(12.0f, 1.0f, 1.0f), 2.0f);
}

TEST(TriggerNodeTest, BackAtTheStartRearmsAndHides)
{
    TriggerScene s;
    s.trigger.SetStartTime(100);
    EXPECT_FLOAT_EQ(s.Frame(2.0f, 0.5f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(s.Frame(2.5f, 0.5f, 0.0f), 0.5f);
    // The playhead back at the node's start: idle at once, ready to fire.
    EXPECT_FLOAT_EQ(s.Frame(1.0f, 0.0f, 0.0f), -1.0f);
    // Time 0 shows a new firing; counted from the first one at 2.0 it would not be 0.
    EXPECT_FLOAT_EQ(s.Frame(1.5f, 0.5f, 1.0f), 0.0f);
}

TEST(TriggerNodeTest, NegativeRetriggerTimeShowsNothingAndZeroOnlyTheFiringFrame)
{
    TriggerScene s;
    // The child shows while the time since firing is at most the retrigger time. At firing that is
    // 0, which is above -1 but not above 0.
    s.trigger.m_retriggerTime.m_value = -1.0f;
    EXPECT_FLOAT_EQ(s.Frame(3.0f, 1.0f, 1.0f), -1.0f);
    EXPECT_FLOAT_EQ(s.Frame(4.0f, 1.0f, 1.0f), -1.0f);

    TriggerScene zero;
    zero.trigger.m_retriggerTime.m_value = 0.0f;
    EXPECT_FLOAT_EQ(zero.Frame(3.0f, 1.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(zero.Frame(4.0f, 1.0f, 0.0f), -1.0f);
}

TEST(TriggerNodeTest, ChildrenStayVisiblePastTheTriggersRange)
{
    TriggerScene s;
    s.trigger.SetEndTime(350);
    EXPECT_FLOAT_EQ(s.Frame(3.0f, 1.0f, 1.0f), 0.0f);
    // Out of range the node does not evaluate: the children stay visible
    // and see the incoming time.
    EXPECT_FLOAT_EQ(s.Frame(4.0f, 1.0f, 1.0f), 4.0f);
    // The range ends at 3.5 s, but the 2 s window from the firing at 3 still ends the display: 5
    // is the last visible frame.
    EXPECT_FLOAT_EQ(s.Frame(5.0f, 1.0f, 1.0f), 5.0f);
    // Nor is the condition tested there.
    EXPECT_FLOAT_EQ(s.Frame(6.0f, 1.0f, 1.0f), -1.0f);
}

TEST(TriggerNodeTest, EnvelopesAndTypeCode)
{
    TriggerNode trigger;
    Core::Envelope* envelopes[4];
    ASSERT_EQ(trigger.GetEnvelopes(envelopes, 4), 3);
    EXPECT_STREQ(envelopes[0]->m_name, "Condition");
    EXPECT_STREQ(envelopes[1]->m_name, "Condition Threshold");
    EXPECT_STREQ(envelopes[2]->m_name, "Retrigger Time");
    EXPECT_TRUE(trigger.IsAKindOf(1741));
    // Matches the range test above, where the children outlast the trigger.
    EXPECT_FALSE(trigger.ChildrenFollowActivity());
}

} // namespace
} // namespace Halvenmark::Scenegraph
