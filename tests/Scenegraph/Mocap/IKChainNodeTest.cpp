#include "Scenegraph/Mocap/IKChainNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"

// The IK chain: which nodes form the chain, and the descent that turns the
// chain's joints towards the goal.

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;
using Testing::LiveRoot;
using Testing::SetPosition;

// Its own namespace keeps these names apart from the files batched with it.
namespace IKChainTests {

// A joint that notes its name each time its envelopes are brought up to
// date: the chain updates run top down, so the notes show which joints
// each step moved.
template <typename Base>
class Joint : public Base
{
public:
    Joint(std::string label, std::vector<std::string>* transcript) : m_label(std::move(label)), m_transcript(transcript)
    {
        this->m_endTime = kLongTime;
    }
    void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag) override
    {
        if (m_transcript)
            m_transcript->push_back(m_label);
        Base::UpdateEnvelopes(ctx, time, flag);
    }

    std::string m_label;
    std::vector<std::string>* m_transcript;
};

// Heading, pitch, bank constants.
std::vector<float> Rotation(Node& node)
{
    return {node.m_transform[Node::RotationHeading].GetValue(), node.m_transform[Node::RotationPitch].GetValue(),
            node.m_transform[Node::RotationBank].GetValue()};
}

// Root -> start -> middle -> end, each joint one unit along z from the one
// above it; the middle joint may be a bone. The chain node links start,
// end and goal.
template <typename Middle = Node>
struct Arm
{
    std::vector<std::string> transcript;
    LiveRoot root;
    Joint<Node> start{"start", &transcript};
    Joint<Middle> middle{"middle", &transcript};
    Joint<Node> end{"end", &transcript};
    Node goal;
    IKChainNode ik;
    RenderContext ctx;

    Arm()
    {
        root.AddChild(&start);
        start.AddChild(&middle);
        middle.AddChild(&end);
        SetPosition(middle, 0, 0, 1);
        SetPosition(end, 0, 0, 1);
        ik.SetEndTime(kLongTime);
        ik.m_chainStart.AddNode(&start);
        ik.m_chainEnd.AddNode(&end);
        ik.m_endGoal.AddNode(&goal);
        ik.BuildTransformPaths(nullptr);
    }
    void PlaceGoal(float x, float y, float z) { goal.m_worldMatrix.SetTranslation(x, y, z); }
    // The end's distance to the goal with the current rotations.
    float Distance()
    {
        ik.UpdateChain(ctx, IKChainNode::kWholeChain);
        return (end.m_worldMatrix.GetTranslation() - goal.m_worldMatrix.GetTranslation()).Length();
    }
};

TEST(IKChainNodeTest, TheChainRunsFromTheEndUpToTheStart)
{
    Arm<> arm;
    ASSERT_EQ(arm.ik.GetChainLength(), 3);
    EXPECT_EQ(arm.ik.GetChainNode(0), &arm.end);
    EXPECT_EQ(arm.ik.GetChainNode(1), &arm.middle);
    EXPECT_EQ(arm.ik.GetChainNode(2), &arm.start);

    // The start is placed below its own parent, each joint below the next
    // one up.
    arm.root.m_worldMatrix.SetTranslation(2.0f, 0.0f, 0.0f);
    arm.middle.m_transform[Node::RotationHeading].m_value = 1.5707964f;
    arm.ik.UpdateChain(arm.ctx, IKChainNode::kWholeChain);
    const Core::Vector3 hand = arm.end.m_worldMatrix.GetTranslation();
    EXPECT_NEAR(hand.x, 3.0f, 1e-5f);
    EXPECT_NEAR(hand.y, 0.0f, 1e-5f);
    EXPECT_NEAR(hand.z, 1.0f, 1e-5f);

    Core::NodeInput* inputs[16] = {};
    const int32_t count = arm.ik.GetInputs(inputs, 16);
    ASSERT_GE(count, 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Chain Start");
    EXPECT_STREQ(inputs[1]->GetName(), "Chain End");
    EXPECT_STREQ(inputs[2]->GetName(), "End Goal");
    EXPECT_TRUE(arm.ik.IsAKindOf(IKChainNode::m_nodeTypeId));
    EXPECT_EQ(arm.ik.GetNodeTypeId(), 1831u);
    EXPECT_FALSE(inputs[0]->AllowsNodeType(IKChainNode::m_nodeTypeId));
    EXPECT_TRUE(inputs[2]->AllowsNodeType(Node::m_nodeTypeId));
}

TEST(IKChainNodeTest, AnEndThatIsNotBelowTheStartThroughSceneNodesLeavesTheChainEmpty)
{
    struct Case
    {
        const char* name;
        // Relinks the arm's chain node.
        void (*relink)(Arm<>& arm, BaseNode& plain);
    };
    const Case cases[] = {
        {"end above the start",
         [](Arm<>& arm, BaseNode&) {
             arm.ik.m_chainStart.ClearNodes();
             arm.ik.m_chainStart.AddNode(&arm.middle);
             arm.ik.m_chainEnd.ClearNodes();
             arm.ik.m_chainEnd.AddNode(&arm.start);
         }},
        {"start and end the same node",
         [](Arm<>& arm, BaseNode&) {
             arm.ik.m_chainEnd.ClearNodes();
             arm.ik.m_chainEnd.AddNode(&arm.start);
         }},
        {"no end linked", [](Arm<>& arm, BaseNode&) { arm.ik.m_chainEnd.ClearNodes(); }},
        {"the path passes a node that is not a scene node",
         [](Arm<>& arm, BaseNode& plain) {
             arm.start.RemoveChild(&arm.middle);
             arm.middle.RemoveParent(&arm.start);
             arm.start.AddChild(&plain);
             plain.AddChild(&arm.middle);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Arm<> arm;
        BaseNode plain;
        c.relink(arm, plain);
        arm.ik.BuildTransformPaths(nullptr);
        EXPECT_EQ(arm.ik.GetChainLength(), 0);

        // Solving then does nothing at all.
        arm.PlaceGoal(1, 1, 1);
        arm.middle.m_transform[Node::RotationHeading].m_value = 0.4f;
        arm.transcript.clear();
        arm.ik.Solve(arm.ctx);
        EXPECT_TRUE(arm.transcript.empty());
        EXPECT_EQ(Rotation(arm.middle), (std::vector<float>{0.4f, 0.0f, 0.0f}));
    }
}

TEST(IKChainNodeTest, AGoalWithinToleranceOfTheEndChangesNothing)
{
    Arm<> arm;
    arm.middle.m_transform[Node::RotationHeading].m_value = 0.5f;
    arm.start.m_transform[Node::RotationPitch].m_value = -0.25f;
    arm.ik.UpdateChain(arm.ctx, IKChainNode::kWholeChain);
    const Core::Vector3 at = arm.end.m_worldMatrix.GetTranslation();
    arm.PlaceGoal(at.x + 0.003f, at.y - 0.002f, at.z);
    arm.transcript.clear();
    arm.ik.Solve(arm.ctx);
    // The one whole-chain update before the iterations, and no step.
    EXPECT_EQ(arm.transcript, (std::vector<std::string>{"start", "middle", "end"}));
    EXPECT_EQ(Rotation(arm.start), (std::vector<float>{0.0f, -0.25f, 0.0f}));
    EXPECT_EQ(Rotation(arm.middle), (std::vector<float>{0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(Rotation(arm.end), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(IKChainNodeTest, ABentArmEndsNearerAReachableGoalAfterOneSolve)
{
    Arm<> arm;
    arm.middle.m_transform[Node::RotationHeading].m_value = 1.2f;
    arm.PlaceGoal(0.6f, 0.3f, 1.6f);
    const float before = arm.Distance();
    ASSERT_GT(before, 0.5f);
    arm.ik.Solve(arm.ctx);
    const float after = arm.Distance();
    EXPECT_LT(after, before * 0.5f);
    // The end's own rotation does not move the end: it never turns.
    EXPECT_EQ(Rotation(arm.end), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(IKChainNodeTest, TheHundredStepsVisitOneJointEachEndFirst)
{
    Arm<> arm;
    // Out of reach: every step runs.
    arm.PlaceGoal(5.0f, 3.0f, 4.0f);
    arm.transcript.clear();
    arm.ik.Solve(arm.ctx);

    const std::vector<std::string> chainTopDown = {"start", "middle", "end"};
    std::vector<std::string> expected = chainTopDown;
    for (int32_t n = 0; n < IKChainNode::kIterations; ++n)
    {
        const int32_t joint = n % 3;
        // Three axes, each measured twice and then set: nine updates from
        // the joint down to the end.
        for (int32_t update = 0; update < 9; ++update)
            expected.insert(expected.end(), chainTopDown.end() - (joint + 1), chainTopDown.end());
    }
    EXPECT_EQ(arm.transcript, expected);
}

TEST(IKChainNodeTest, ABoneWithPitchLimitsOfZeroHasPitchZeroAfterItsFirstStep)
{
    // The same arm with a plain middle joint shows the step moves the
    // pitch; the bone's limits hold it at 0.
    Arm<> plain;
    Arm<Bone> limited;
    limited.middle.SetPitchLimits(0.0f, 0.0f);
    for (Node* middle : {static_cast<Node*>(&plain.middle), static_cast<Node*>(&limited.middle)})
        middle->m_transform[Node::RotationPitch].m_value = 0.3f;
    plain.PlaceGoal(0.0f, 1.2f, 1.2f);
    limited.PlaceGoal(0.0f, 1.2f, 1.2f);

    plain.ik.Solve(plain.ctx);
    limited.ik.Solve(limited.ctx);
    const float plainPitch = plain.middle.m_transform[Node::RotationPitch].GetValue();
    EXPECT_NE(plainPitch, 0.3f);
    EXPECT_GT(std::abs(plainPitch), 0.05f);
    EXPECT_EQ(limited.middle.m_transform[Node::RotationPitch].GetValue(), 0.0f);
    // The other axes keep their limits of a full turn either way.
    for (const float angle : Rotation(limited.middle))
    {
        EXPECT_GE(angle, -6.2831855f);
        EXPECT_LE(angle, 6.2831855f);
    }
}

TEST(IKChainNodeTest, TwoSolvesInOneFrameContinueFromEachOther)
{
    // Update and the hierarchy update both solve; the second starts where
    // the first stopped, with nothing kept but the rotation constants.
    Arm<> frame;
    frame.middle.m_transform[Node::RotationHeading].m_value = 1.4f;
    frame.PlaceGoal(0.9f, 0.8f, 0.7f);
    const float before = frame.Distance();
    frame.ik.Update(frame.ctx, nullptr);
    const std::vector<float> afterFirst[3] = {Rotation(frame.start), Rotation(frame.middle), Rotation(frame.end)};
    const float first = frame.Distance();
    frame.ik.UpdateHierarchy(nullptr, frame.ctx, nullptr);
    const float second = frame.Distance();
    EXPECT_LT(first, before);
    EXPECT_LE(second, first);

    // A fresh arm set to the first solve's rotations reaches the same
    // result in one solve.
    Arm<> resumed;
    resumed.PlaceGoal(0.9f, 0.8f, 0.7f);
    Node* joints[3] = {&resumed.start, &resumed.middle, &resumed.end};
    for (int j = 0; j < 3; ++j)
        for (int axis = 0; axis < 3; ++axis)
            joints[j]->m_transform[Node::RotationHeading + axis].m_value = afterFirst[j][axis];
    resumed.ik.Solve(resumed.ctx);
    EXPECT_EQ(Rotation(resumed.start), Rotation(frame.start));
    EXPECT_EQ(Rotation(resumed.middle), Rotation(frame.middle));
}

TEST(IKChainNodeTest, AnInactiveChainDoesNotSolve)
{
    Arm<> arm;
    arm.PlaceGoal(0.9f, 0.8f, 0.7f);
    arm.ik.SetActiveFlag(false);
    arm.transcript.clear();
    arm.ik.Update(arm.ctx, nullptr);
    arm.ik.UpdateHierarchy(nullptr, arm.ctx, nullptr);
    EXPECT_TRUE(arm.transcript.empty());
}

} // namespace IKChainTests
} // namespace
} // namespace Halvenmark::Scenegraph
