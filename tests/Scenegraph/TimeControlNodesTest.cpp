/*
 * Checks the nodes that change time or choose which children render: loop, jump, child selection,
 * gating and time stretch. Loop and jump tests either send a whole tree through Resolve, sample
 * after sample, or call ApplyLoop and ApplyJump directly. Both nodes remember their progress
 * between calls, so the order of samples and the step given with each decide the result. The child
 * tests render into RecordingNode objects and read back which ones were drawn, or at what time.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "Scenegraph/Graph/ExecuteChildrenNode.h"
#include "Scenegraph/Control/JumpToTimeNode.h"
#include "Scenegraph/Control/LoopTimeNode.h"
#include "Scenegraph/ModifierTestNodes.h"
#include "Scenegraph/Graph/SelectChildNode.h"
#include "Scenegraph/TestNodes.h"
#include "Scenegraph/Control/TimeStretchNode.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;
using Testing::LiveRoot;
using Testing::RecordingNode;
using Testing::TestCamera;

// One sample's time resolution as the render scene runs it: the scene time
// holds the sample's time, the base time the best jump distance.
float Resolve(BaseNode& root, RenderContext& ctx, float time, float step)
{
    ctx.m_time = time;
    ctx.m_sceneTime = time;
    ctx.m_timeStep = step;
    // Jumps compete by distance and the nearest wins, so each sample starts from the largest
    // float. A small distance left from the sample before could hold off a jump that should fire
    // now.
    ctx.m_baseTime = FLT_MAX;
    root.ResolveTime(nullptr, ctx, nullptr);
    return ctx.m_time;
}

// Start and end are in hundredths of a second, so 200 to 400 means 2 s to 4 s. The node comes back
// as its own type, which lets a caller go on to set a member such as m_destination in the same
// statement.
template <typename T>
T& Ranged(T& node, int32_t start, int32_t end)
{
    node.SetStartTime(start);
    node.SetEndTime(end);
    return node;
}

// --- loop

TEST(LoopTimeNodeTest, SceneRunsRoundTheRangeAgainAndAgain)
{
    LiveRoot root;
    LoopTimeNode loop;
    Ranged(loop, 200, 400);
    root.AddChild(&loop);
    RenderContext ctx;
    for (int i = 0; i <= 40; ++i)
    {
        // Quarter seconds are exact in a float, so the samples land precisely on the range's ends.
        const float t = 0.25f * static_cast<float>(i);
        // Below 2 s the time passes unchanged; after that it folds into 2 to 4, with the end left
        // out. 5.25 becomes 2 + 1.25 = 3.25, and 4.0 is already back at 2.0.
        const float expected = t < 2.0f ? t : 2.0f + std::fmod(t - 2.0f, 2.0f);
        EXPECT_NEAR(Resolve(root, ctx, t, 0.25f), expected, 1e-4f) << t;
    }
}

TEST(LoopTimeNodeTest, OneLongStepWrapsSeveralTurnsAtOnce)
{
    LiveRoot root;
    LoopTimeNode loop;
    Ranged(loop, 200, 400);
    root.AddChild(&loop);
    RenderContext ctx;
    // The sample at the start of the range enters the loop; later ones advance its position by
    // their step. After 2.5 the position is 0.5, and a step of 5 makes it 5.5, which is two turns
    // of 2 s and 1.5 left, so 3.5.
    Resolve(root, ctx, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 2.5f, 0.5f), 2.5f);
    EXPECT_NEAR(Resolve(root, ctx, 7.5f, 5.0f), 2.0f + std::fmod(0.5f + 5.0f, 2.0f), 1e-5f);
}

TEST(LoopTimeNodeTest, HugeStepOverATinyRangeWrapsAtOnce)
{
    LoopTimeNode loop;
    // The range is a hundredth of a second long, so the step below covers about 1e11 turns. Taking
    // off one turn at a time would practically never finish; the remainder has to be computed
    // directly.
    Ranged(loop, 200, 201);
    double time = 2.0;
    loop.ApplyLoop(time, 0.0);
    time = 2.0 + 1.0e9;
    loop.ApplyLoop(time, 1.0e9);
    EXPECT_GE(time, 2.0);
    EXPECT_LT(time, 2.01);
    // The length is formed from the two ends instead of written as 0.01. The two can differ in the
    // last bits, and multiplied by 1e11 turns that difference could exceed the tolerance.
    EXPECT_NEAR(time, 2.0 + std::fmod(1.0e9, 201 * 0.01 - 200 * 0.01), 1e-6);
}

TEST(LoopTimeNodeTest, InactiveLoopRunsOnAndFoldsBackWhenActiveAgain)
{
    LiveRoot root;
    LoopTimeNode loop;
    Ranged(loop, 200, 400);
    root.AddChild(&loop);
    RenderContext ctx;
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 2.0f, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 3.0f, 1.0f), 3.0f);
    // While off, the loop lets the time through but goes on counting: the steps after entry add up
    // to 1 + 1 + 2 + 1 + 0.3 = 5.3. Once on again it folds that to 1.3 and gives 3.3, as if it had
    // never been off.
    loop.m_active.m_value = 0.0f;
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 4.0f, 1.0f), 4.0f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 6.0f, 2.0f), 6.0f);
    // At 0.001 the value still counts as off.
    loop.m_active.m_value = LoopTimeNode::kActiveThreshold;
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 7.0f, 1.0f), 7.0f);
    loop.m_active.m_value = 1.0f;
    EXPECT_NEAR(Resolve(root, ctx, 7.3f, 0.3f), 3.3f, 1e-4f);
}

TEST(LoopTimeNodeTest, RangeWithoutLengthNeverLoops)
{
    LiveRoot root;
    LoopTimeNode loop;
    Ranged(loop, 200, 200);
    root.AddChild(&loop);
    RenderContext ctx;
    for (float t : {1.0f, 2.0f, 3.0f, 9.0f})
        EXPECT_FLOAT_EQ(Resolve(root, ctx, t, 1.0f), t);
    // With a length of zero there is nothing to fold by, so the loop must not even start when the
    // time stands exactly on the range.
    EXPECT_FALSE(loop.m_started);
}

TEST(LoopTimeNodeTest, GlobalModeAndDisabledNodeLeaveTheEngineTime)
{
    LiveRoot root;
    LoopTimeNode global;
    Ranged(global, 0, 100);
    // Without this flag 1.5 s would lie outside the range of 0 to 1 s and be folded back to 0.5.
    global.m_global = true;
    root.AddChild(&global);
    RenderContext ctx;
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 0.5f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 1.5f, 1.0f), 1.5f);

    LoopTimeNode off;
    Ranged(off, 0, 100);
    off.SetActiveFlag(false);
    double time = 1.5;
    off.ApplyLoop(time, 1.0);
    EXPECT_DOUBLE_EQ(time, 1.5);
}

TEST(LoopTimeNodeTest, ResetStartsTheLoopAgainAtTheNextEntry)
{
    LoopTimeNode loop;
    Ranged(loop, 200, 400);
    double time = 3.0;
    // Entry can happen in the middle of the range, and the loop then starts from the incoming
    // time, not from the range's start.
    loop.ApplyLoop(time, 0.0);
    time = 3.5;
    loop.ApplyLoop(time, 0.5);
    EXPECT_DOUBLE_EQ(time, 3.5);
    // Without the reset the loop would still be running and would fold the 9.0 below into its
    // range.
    loop.Reset();
    // Out of range after a reset: the time passes unchanged.
    time = 9.0;
    loop.ApplyLoop(time, 0.5);
    EXPECT_DOUBLE_EQ(time, 9.0);
    time = 2.25;
    loop.ApplyLoop(time, 0.5);
    EXPECT_DOUBLE_EQ(time, 2.25);
}

TEST(LoopTimeNodeTest, ListsItsActiveEnvelope)
{
    LoopTimeNode loop;
    // The lookup by name must return the member itself, not a copy. The default value of 1 means a
    // new loop is active without further setup.
    EXPECT_EQ(loop.GetEnvelope("Active"), &loop.m_active);
    EXPECT_FLOAT_EQ(loop.m_active.m_value, 1.0f);
    EXPECT_EQ(loop.GetNodeTypeId(), BaseNode().GetNodeTypeId());
}

// --- jump

TEST(JumpToTimeNodeTest, JumpsToTheDestinationAndRunsOn)
{
    LiveRoot root;
    JumpToTimeNode jump;
    Ranged(jump, 2000, 2500);
    // The destination is in seconds, unlike the range. The jump fires at 20 s and gives 10; later
    // steps add on, 10 + 1 = 11 and 11 + 5 = 16. The last sample lies past the node's end at 25 s,
    // so a jump that has fired outlasts its range.
    jump.m_destination = 10.0;
    root.AddChild(&jump);
    RenderContext ctx;
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 19.0f, 1.0f), 19.0f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 20.0f, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 21.0f, 1.0f), 11.0f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 26.0f, 5.0f), 16.0f);
}

TEST(JumpToTimeNodeTest, ReJumpHoldsTheDestinationUntilTheNodeEnds)
{
    LiveRoot root;
    JumpToTimeNode jump;
    Ranged(jump, 2000, 2500);
    jump.m_destination = 10.0;
    // With this set the jump fires anew on each sample in range and holds the time at 10. At 25.0
    // the range is already over, so the clock starts to run: 10 + 0.5, then 10.5 + 1.
    jump.m_reJump = 1;
    root.AddChild(&jump);
    RenderContext ctx;
    for (float t : {20.0f, 21.0f, 24.5f})
        EXPECT_FLOAT_EQ(Resolve(root, ctx, t, 0.5f), 10.0f) << t;
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 25.0f, 0.5f), 10.5f);
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 26.0f, 1.0f), 11.5f);
}

TEST(JumpToTimeNodeTest, FirstOfJumpsFiringTogetherWins)
{
    LiveRoot root;
    // Both triggers are equally far from the sample, and a tie goes to the child visited first; a
    // later one would have to be strictly nearer.
    JumpToTimeNode first, second;
    Ranged(first, 2000, 2500).m_destination = 10.0;
    Ranged(second, 2000, 2500).m_destination = 50.0;
    root.AddChild(&first);
    root.AddChild(&second);
    RenderContext ctx;
    EXPECT_FLOAT_EQ(Resolve(root, ctx, 20.0f, 1.0f), 10.0f);
}

TEST(JumpToTimeNodeTest, NearerTriggerBeatsAFartherOneInEitherOrder)
{
    // At 30 s the early trigger lies 10 s back and the late one, at 29.90, only 0.1 s. The late
    // jump must win in both child orders, though the early one alone would have given 100 + 10 =
    // 110.
    for (bool nearFirst : {false, true})
    {
        SCOPED_TRACE(nearFirst);
        LiveRoot root;
        JumpToTimeNode early, late;
        Ranged(early, 2000, 2100).m_destination = 100.0;
        Ranged(late, 2990, 3100).m_destination = 500.0;
        root.AddChild(nearFirst ? &late : &early);
        root.AddChild(nearFirst ? &early : &late);
        RenderContext ctx;
        EXPECT_FLOAT_EQ(Resolve(root, ctx, 20.0f, 1.0f), 100.0f);
        // The early jump still runs on, but the late one fired now.
        EXPECT_FLOAT_EQ(Resolve(root, ctx, 30.0f, 10.0f), 500.0f);
    }
}

TEST(JumpToTimeNodeTest, InactiveValueDoesNotFireAndResetRearms)
{
    JumpToTimeNode jump;
    Ranged(jump, 0, 1000);
    jump.m_destination = 50.0;
    // A value equal to the threshold still counts as off, so the time passes although it is in
    // range.
    jump.m_active.m_value = JumpToTimeNode::kActiveThreshold;
    double time = 1.0;
    jump.ApplyJump(time, 1.0);
    EXPECT_DOUBLE_EQ(time, 1.0);
    jump.m_active.m_value = 1.0f;
    time = 2.0;
    jump.ApplyJump(time, 1.0);
    EXPECT_DOUBLE_EQ(time, 50.0);
    time = 3.0;
    jump.ApplyJump(time, 1.0);
    EXPECT_DOUBLE_EQ(time, 51.0);
    // Without the reset the next step would give 52. With it the node counts as not yet fired, and
    // since 4.0 is still inside 0 to 10 s, it jumps to 50 again.
    jump.Reset();
    EXPECT_DOUBLE_EQ(jump.m_elapsed, 0.0);
    time = 4.0;
    jump.ApplyJump(time, 1.0);
    EXPECT_DOUBLE_EQ(time, 50.0);
}

// --- children

struct ChildRenders
{
    RecordingNode children[3]{{"a", nullptr}, {"b", nullptr}, {"c", nullptr}};

    template <typename Parent>
    void AddTo(Parent& parent)
    {
        for (RecordingNode& child : children)
            parent.AddChild(&child);
    }
    // Lists the indices of the children that have at least one recorded render, in child order.
    std::vector<int> Rendered() const
    {
        std::vector<int> out;
        for (int i = 0; i < 3; ++i)
            if (!children[i].m_renders.empty())
                out.push_back(i);
        return out;
    }
};

TEST(SelectChildNodeTest, IndexValuesSelectOneChildOrNone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The results fit a small bias followed by a cut toward zero: 0.999995 gives 1, 1.7 gives 1,
    // and -0.5 and even -1.0 give 0, while -2.0 is out of range. NaN and values too large for an
    // int must select nothing; a plain cast of them would be undefined.
    struct Case
    {
        float value;
        int expected;
    } cases[] = {{0.0f, 0}, {1.7f, 1}, {2.0f, 2}, {0.999995f, 1}, {-0.5f, 0}, {-1.0f, 0},
                 {-2.0f, -1}, {3.0f, -1}, {nan, -1}, {1e30f, -1}, {-1e30f, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // ChildIndexOf may return any number outside 0 to 2 for no child, so all of those are
        // reduced to -1 before comparing.
        EXPECT_EQ(SelectChildNode::ChildIndexOf(c.value) >= 0 && SelectChildNode::ChildIndexOf(c.value) < 3
                      ? SelectChildNode::ChildIndexOf(c.value)
                      : -1,
                  c.expected);
        SelectChildNode select;
        select.SetEndTime(kLongTime);
        ChildRenders renders;
        renders.AddTo(select);
        select.m_childIndex.m_value = c.value;
        RenderContext ctx;
        Testing::BuildPaths(select);
        Testing::RenderFrame(select, ctx, nullptr);
        const std::vector<int> expected = c.expected < 0 ? std::vector<int>{} : std::vector<int>{c.expected};
        EXPECT_EQ(renders.Rendered(), expected);
    }
}

TEST(SelectChildNodeTest, CameraSearchSeesOnlyTheSelectedChild)
{
    SelectChildNode select;
    select.SetEndTime(kLongTime);
    // The first camera wins an ordinary search, as the last check shows. Finding the second here
    // therefore proves that the unselected child was skipped.
    TestCamera first(1.0f, 10.0f), second(2.0f, 1.0f);
    select.AddChild(&first);
    select.AddChild(&second);
    Testing::Set(select.m_childIndex, 1.0f);
    BaseCameraNode* best = nullptr;
    select.FindActiveCamera(0.0f, best, nullptr);
    EXPECT_EQ(best, &second);

    Testing::Set(select.m_childIndex, 5.0f);
    // The search takes the best camera so far through this variable, so it is cleared to keep the
    // previous result from passing as a find.
    best = nullptr;
    select.FindActiveCamera(0.0f, best, nullptr);
    EXPECT_EQ(best, nullptr);

    // Disabled, the node is searched as an ordinary one.
    select.m_subtreeEnabled = false;
    select.FindActiveCamera(0.0f, best, nullptr);
    EXPECT_EQ(best, &first);
}

TEST(ExecuteChildrenNodeTest, RendersChildrenOnlyAboveOneHalf)
{
    // The comparison is strict: exactly 0.5 renders nothing, 0.51 renders all three. The last row
    // switches the gate itself off, and then the children render even at 0.
    struct Case
    {
        float value;
        bool enabled;
        bool rendered;
    } cases[] = {{0.0f, true, false}, {0.5f, true, false}, {0.51f, true, true}, {1.0f, true, true},
                 {0.0f, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " enabled " << c.enabled);
        ExecuteChildrenNode execute;
        execute.SetEndTime(kLongTime);
        ChildRenders renders;
        renders.AddTo(execute);
        Testing::Set(execute.m_execute, c.value);
        Testing::BuildPaths(execute);
        execute.m_subtreeEnabled = c.enabled;
        RenderContext ctx;
        execute.RenderChildren(nullptr, ctx, nullptr);
        EXPECT_EQ(renders.Rendered(), c.rendered ? std::vector<int>({0, 1, 2}) : std::vector<int>{});
    }
}

TEST(SelectChildNodeTest, DisabledNodeRendersAllChildren)
{
    SelectChildNode select;
    ChildRenders renders;
    renders.AddTo(select);
    // RenderChildren is called directly here, so the current value is set by hand. Were the node
    // enabled, index 1 would leave only the second child.
    select.m_childIndex.m_currentValue = 1.0f;
    Testing::BuildPaths(select);
    select.m_subtreeEnabled = false;
    RenderContext ctx;
    select.RenderChildren(nullptr, ctx, nullptr);
    EXPECT_EQ(renders.Rendered(), std::vector<int>({0, 1, 2}));
}

TEST(ChildGateNodesTest, TypeCodesCarryTheirPrimes)
{
    // Kinds are recognised by a prime in the type code; the last check makes sure the two gates
    // don't pass for each other.
    EXPECT_TRUE(ExecuteChildrenNode().IsAKindOf(2039));
    EXPECT_TRUE(SelectChildNode().IsAKindOf(2029));
    EXPECT_FALSE(SelectChildNode().IsAKindOf(2039));
}

// --- time stretch

// The system's node is named in full below: the test nodes' stand-in of the
// same name is in scope wherever their namespace is used.

// A modifier whose value is the owner's local time: a speed that grows with
// the time.
class LocalTimeModifier : public BaseModifierNode
{
public:
    LocalTimeModifier()
    {
        m_endTime = kLongTime;
        m_operation = Replace;
    }
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override
    {
        // Stored before the base call, so that the base applies this call's time and not the one
        // from the call before.
        StoreValue(ownerLocalTime);
        BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
    }
};

// Renders one frame and returns the time the child last saw, or -1 if it wasn't drawn. Earlier
// records are cleared first, as otherwise a skipped child would report an old time.
float ChildTimeAt(BaseNode& root, RecordingNode& child, RenderContext& ctx, float time, float step)
{
    Testing::SetFrameTime(ctx, time);
    ctx.m_timeStep = step;
    child.m_renders.clear();
    Testing::BuildPaths(root);
    Testing::RenderFrame(root, ctx, nullptr);
    return child.m_renders.empty() ? -1.0f : child.m_renders.back().m_time;
}

TEST(TimeStretchNodeTest, IntegratedSpeedRetimesTheChildren)
{
    LiveRoot root;
    Scenegraph::TimeStretchNode stretch;
    stretch.SetEndTime(kLongTime);
    // The integral of a constant speed is 3 * 2 = 6, and the offset makes it 6.5. The next frame
    // adds 0.0625 * 2 = 0.125. In the direct mode further down speed plays no part: 1.25 + 0.5 =
    // 1.75.
    stretch.m_speed.m_value = 2.0f;
    stretch.m_timeOffset.m_value = 0.5f;
    RecordingNode child("child", nullptr);
    root.AddChild(&stretch);
    stretch.AddChild(&child);
    RenderContext ctx;
    EXPECT_NEAR(ChildTimeAt(root, child, ctx, 3.0f, 0.05f), 6.5f, 1e-4f);
    // Small forward steps add on.
    EXPECT_NEAR(ChildTimeAt(root, child, ctx, 3.0625f, 0.0625f), 6.625f, 1e-4f);

    // A direct time in any other mode.
    stretch.m_timeMode = 1;
    stretch.m_time.m_value = 1.25f;
    EXPECT_FLOAT_EQ(ChildTimeAt(root, child, ctx, 4.0f, 0.05f), 1.75f);
}

TEST(TimeStretchNodeTest, BackwardSeekRecomputesTheIntegralInSmallSteps)
{
    LiveRoot root;
    Scenegraph::TimeStretchNode stretch;
    stretch.SetEndTime(kLongTime);
    LocalTimeModifier speed;
    stretch.m_speed.AddInputNode(&speed);
    RecordingNode child("child", nullptr);
    root.AddChild(&stretch);
    stretch.AddChild(&child);
    RenderContext ctx;
    // Renders at 5 s first, so that the next frame goes backward and the sum up to 2 s can't be
    // had by adding on. Each step uses the speed at its start: 0.05 * 0.05 * (0 + 1 + ... + 39) =
    // 0.0025 * 780 = 1.95.
    ChildTimeAt(root, child, ctx, 5.0f, 0.05f);
    // speed(t) = t summed in 0.05 s steps from 0 to 2: 1.95, not the exact 2.
    EXPECT_NEAR(ChildTimeAt(root, child, ctx, 2.0f, 0.05f), 1.95f, 1e-3f);
    EXPECT_NEAR(stretch.IntegrateSpeed(ctx, 2.0f), 1.95f, 1e-3f);
}

TEST(TimeStretchNodeTest, IntegralEndsAtTimesWhereAFloatStepWouldStall)
{
    // Past 2^20 s a float that only adds 0.05 no longer moves.
    Scenegraph::TimeStretchNode stretch;
    // The largest end time, about 21 million seconds, keeps the node in range for the whole
    // integral.
    stretch.SetEndTime(std::numeric_limits<int32_t>::max());
    stretch.m_speed.m_value = 1.0f;
    TransformState ctx;
    // Floats are 0.125 apart here, so adding 0.05, less than half that gap, rounds back to the
    // same value. A loop that counted time this way would never reach its end.
    const float end = 1100000.0f;
    EXPECT_NEAR(stretch.IntegrateSpeed(ctx, end), end, end * 1e-3f);
}

TEST(TimeStretchNodeTest, ChildrenRenderOutsideTheRangeAndCanKeepTheIncomingTime)
{
    LiveRoot root;
    Scenegraph::TimeStretchNode stretch;
    // The range is 1 s to 2 s. At 1.5 the local time is 0.5, doubled to 1.0, and with the start
    // added the children see 2.0.
    stretch.SetStartTime(100);
    stretch.SetEndTime(200);
    stretch.m_speed.m_value = 2.0f;
    RecordingNode child("child", nullptr);
    root.AddChild(&stretch);
    stretch.AddChild(&child);
    RenderContext ctx;
    // Out of range: the children render with the incoming time.
    EXPECT_FLOAT_EQ(ChildTimeAt(root, child, ctx, 5.0f, 0.05f), 5.0f);
    // In range: twice the local time, then the start added.
    EXPECT_FLOAT_EQ(ChildTimeAt(root, child, ctx, 1.5f, 0.05f), 2.0f);
    stretch.m_childrenKeepIncomingTime = true;
    EXPECT_FLOAT_EQ(ChildTimeAt(root, child, ctx, 1.5f, 0.05f), 1.5f);
    // Unlike the select and execute nodes, which render all children when disabled, this one then
    // renders none, hence the -1.
    stretch.m_subtreeEnabled = false;
    EXPECT_FLOAT_EQ(ChildTimeAt(root, child, ctx, 1.5f, 0.05f), -1.0f);
}

TEST(TimeStretchNodeTest, EnvelopesAndTypeCode)
{
    Scenegraph::TimeStretchNode stretch;
    Core::Envelope* envelopes[8];
    // The order of the envelopes is part of the check. The count is asserted first because only
    // the filled entries of the array may be read in the loop.
    ASSERT_EQ(stretch.GetEnvelopes(envelopes, 8), 6);
    const char* names[] = {"Blend Amount", "Time", "Time Offset", "Speed", "Time Stretch Enabled",
                           "Previous Time Offset"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(envelopes[i]->m_name, names[i]);
    EXPECT_TRUE(stretch.IsAKindOf(47));
    EXPECT_TRUE(stretch.IsAKindOf(BaseModifierNode::m_nodeTypeId));
    // Matches the render outside the range tested above: the children don't stop when the node is
    // inactive.
    EXPECT_FALSE(stretch.ChildrenFollowActivity());
}

} // namespace
} // namespace Halvenmark::Scenegraph
