/*
 * Checks nodes that take their position or rotation from something else: a spline, their own
 * travel, or another node's motion. FollowerScene builds a spline from control nodes and evaluates
 * a follower at a given spline time, while FollowScene moves a node frame by frame under a root
 * and runs a follower after it. The wheel tests move the controller's world matrix and read what
 * it writes to the wheels. Motion is measured against the previous frame, so the order of the
 * frames matters, and the results are read from the transform envelopes' set values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/ModifierTestNodes.h"
#include "Scenegraph/Control/MotionDirectionFollowerNode.h"
#include "Scenegraph/Control/MotionPredictorNode.h"
#include "Scenegraph/Control/SplineFollowerNode.h"
#include "Scenegraph/Objects/SplineNode.h"
#include "Scenegraph/TestNodes.h"
#include "Scenegraph/Graph/TransformChannel.h"
#include "Scenegraph/Control/WheelControllerNode.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;
using Testing::kPi;
using Testing::LiveRoot;
using Testing::SetPosition;

void ExpectNear(const Core::Vector3& v, const Core::Vector3& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

// Reads m_value and not m_currentValue, since the set value is where the followers write their
// result.
Core::Vector3 Position(Node& node)
{
    return {node.m_transform[Node::PositionX].m_value, node.m_transform[Node::PositionY].m_value,
            node.m_transform[Node::PositionZ].m_value};
}

// Heading, pitch, bank.
Core::Vector3 Rotation(Node& node)
{
    return {node.m_transform[Node::RotationHeading].m_value, node.m_transform[Node::RotationPitch].m_value,
            node.m_transform[Node::RotationBank].m_value};
}

// A follower on a spline through control points.
struct FollowerScene
{
    // There is room for three control points, so the list passed to the constructor must not be
    // longer. The spline and the follower keep the addresses of these members.
    SplineNode spline;
    Node controls[3];
    SplineFollowerNode follower;
    RenderContext ctx;

    FollowerScene(std::initializer_list<Core::Vector3> points, bool looping = false)
    {
        int i = 0;
        for (const Core::Vector3& p : points)
        {
            Node& control = controls[i++];
            // Written as the current value, because the control nodes are not updated here.
            control.m_transform[Node::PositionX].m_currentValue = p.x;
            control.m_transform[Node::PositionY].m_currentValue = p.y;
            control.m_transform[Node::PositionZ].m_currentValue = p.z;
            spline.m_splineNodes.AddNode(&control);
        }
        spline.m_looping = looping;
        spline.SetEndTime(kLongTime);
        follower.SetEndTime(kLongTime);
        follower.m_splineInput.AddNode(&spline);
    }
    void FollowAt(float splineTime)
    {
        // The spline is rebuilt first, so the follower does not evaluate it before it has been
        // built from the control nodes.
        spline.BuildSpline();
        Testing::Set(follower.m_splineTime, splineTime);
        follower.m_splineTime.m_value = splineTime;
        follower.UpdateHierarchy(nullptr, ctx, nullptr);
    }
};

TEST(SplineFollowerNodeTest, TimePastAnOpenEndClampsAndWrapsOnALoop)
{
    FollowerScene open({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
    open.FollowAt(0.5f);
    EXPECT_NEAR(Position(open.follower).x, 5.0f, 0.1f);
    // A time of 3 is past the end at 1, so an open spline stays at its last point. On the loop
    // below, 3.25 wraps to 0.25.
    open.FollowAt(3.0f);
    ExpectNear(Position(open.follower), {10.0f, 0.0f, 0.0f}, 2e-2f);

    FollowerScene loop({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 10.0f}}, true);
    loop.FollowAt(0.25f);
    const Core::Vector3 early = Position(loop.follower);
    loop.FollowAt(0.25f + 3.0f);
    ExpectNear(Position(loop.follower), early, 2e-2f);
}

TEST(SplineFollowerNodeTest, DirectionFollowsTheTangentOrLooksAhead)
{
    FollowerScene s({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 10.0f}});
    s.spline.BuildSpline();
    Core::Vector3 position, direction, up(0.0f, 1.0f, 0.0f);
    s.follower.EvaluateFrame(position, direction, up, 0.5f, s.spline);
    Core::Vector3 tangentPosition, tangent, tangentUp(0.0f, 1.0f, 0.0f);
    s.spline.Evaluate(tangentPosition, tangent, tangentUp, 0.5f);
    ExpectNear(direction, tangent);

    // With a look-ahead of 0.5, the direction runs from the point at 0.5 to the point at 1.0, in
    // place of the tangent at 0.5.
    Testing::Set(s.follower.m_lookAheadTime, 0.5f);
    s.follower.EvaluateFrame(position, direction, up, 0.5f, s.spline);
    Core::Vector3 ahead, unused, unusedUp;
    s.spline.Evaluate(ahead, unused, unusedUp, 1.0f);
    Core::Vector3 expected = ahead - position;
    expected.Normalise();
    ExpectNear(direction, expected);
    // The up vector is square to the direction.
    EXPECT_NEAR(Core::Vector3Dot(up, direction), 0.0f, 1e-4f);
}

TEST(SplineFollowerNodeTest, VerticalSplineGivesNoHeadingAndPitchDown)
{
    FollowerScene s({{0.0f, 0.0f, 0.0f}, {0.0f, 10.0f, 0.0f}});
    s.follower.m_rotationFollowsDirection = true;
    s.follower.m_rotationAxes = SplineFollowerNode::HeadingAxis | SplineFollowerNode::PitchAxis |
                                SplineFollowerNode::BankAxis;
    // AnglesOf returns pitch in x and heading in y, while Rotation above returns heading in x and
    // pitch in y. Straight up is a pitch of -pi/2.
    const Core::Vector3 angles = s.follower.AnglesOf(Core::Vector3(0.0f, 1.0f, 0.0f), Core::Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_FLOAT_EQ(angles.y, 0.0f);
    EXPECT_NEAR(angles.x, -kPi / 2.0f, 1e-5f);
    EXPECT_NEAR(Core::Vector3(s.follower.AnglesOf(Core::Vector3(0.0f, -1.0f, 0.0f), Core::Vector3(0.0f, 0.0f, 1.0f))).y,
                kPi, 1e-5f);
    // Along the spline itself the tangent is nearly vertical.
    s.FollowAt(0.5f);
    EXPECT_FLOAT_EQ(Rotation(s.follower).x, 0.0f);
    EXPECT_NEAR(Rotation(s.follower).y, -kPi / 2.0f, 0.05f);
}

TEST(SplineFollowerNodeTest, BankOffStaysZeroWhileHeadingAndPitchFollow)
{
    FollowerScene s({{0.0f, 0.0f, 0.0f}, {10.0f, 5.0f, 0.0f}});
    s.follower.m_rotationFollowsDirection = true;
    s.FollowAt(0.5f);
    const Core::Vector3 rotation = Rotation(s.follower);
    // The path runs along +x and climbs, so the heading is about pi/2 and the pitch is negative.
    // The bank axis is not switched on, so bank stays at 0.
    EXPECT_NEAR(rotation.x, kPi / 2.0f, 0.2f);
    EXPECT_LT(rotation.y, -0.1f);
    EXPECT_FLOAT_EQ(rotation.z, 0.0f);

    s.follower.m_rotationFollowsDirection = false;
    s.FollowAt(0.5f);
    // Switching the option off writes zeros; the last angles are not kept.
    ExpectNear(Rotation(s.follower), {0.0f, 0.0f, 0.0f});
}

TEST(SplineFollowerNodeTest, MatrixRotationsAppendTheMatrixSourceOnce)
{
    FollowerScene s({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
    s.follower.m_rotationFollowsDirection = true;
    s.follower.m_useMatrixRotations = 1;
    s.FollowAt(0.5f);
    // The second frame is there to show that the matrix source is not added again.
    s.FollowAt(0.6f);
    ASSERT_EQ(s.follower.GetNumTransformChannels(), 1);
    EXPECT_EQ(s.follower.GetTransformChannel(0), s.follower.GetMatrixSource());
    EXPECT_EQ(s.follower.m_useTransformChannels, 1);
    ExpectNear(Rotation(s.follower), {0.0f, 0.0f, 0.0f});
    // The matrix carries the position and turns local +z onto the path.
    const Core::Matrix& local = s.follower.GetMatrixSource()->m_current;
    ExpectNear(local.GetTranslation(), Position(s.follower));
    // Row 2 of the matrix is where local +z points, here along the path's +x. The rotation
    // envelopes stay at 0, or the turn would be applied twice.
    ExpectNear(local.GetRow3(2), {1.0f, 0.0f, 0.0f}, 0.05f);

    s.follower.m_rotationFollowsDirection = false;
    s.FollowAt(0.6f);
    // The channel stays attached and is just switched off, so the count is still 1.
    EXPECT_EQ(s.follower.m_useTransformChannels, 0);
    EXPECT_EQ(s.follower.GetNumTransformChannels(), 1);
}

TEST(SplineFollowerNodeTest, WithoutASplineInRangeNothingChanges)
{
    FollowerScene s({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
    // An end time of 0 puts the spline out of range at once. This has to follow the scene's
    // constructor, which sets a long end time.
    s.spline.SetEndTime(0);
    SetPosition(s.follower, 1.0f, 2.0f, 3.0f);
    s.FollowAt(0.5f);
    ExpectNear(Position(s.follower), {1.0f, 2.0f, 3.0f});

    Core::NodeInput* inputs[8];
    ASSERT_GE(s.follower.GetInputs(inputs, 8), 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Spline Node");
    EXPECT_TRUE(s.follower.m_splineInput.AllowsNodeType(s.spline.GetNodeTypeId()));
    EXPECT_FALSE(s.follower.m_splineInput.AllowsNodeType(Node().GetNodeTypeId()));
}

// --- wheels

TEST(WheelControllerNodeTest, SteeringFollowsTheTravelAndWheelsSpinByDistance)
{
    struct Case
    {
        Core::Vector3 move;
        float steering;
    } cases[] = {{{0.0f, 0.0f, 2.0f}, kPi}, {{2.0f, 0.0f, 0.0f}, 1.5f * kPi}, {{0.0f, 0.0f, 0.0f}, 0.0f}};
    for (const Case& c : cases)
    {
        WheelControllerNode wheels;
        Node frontLeft, frontRight, backLeft, backRight;
        wheels.m_frontLeft.AddNode(&frontLeft);
        wheels.m_frontRight.AddNode(&frontRight);
        wheels.m_backLeft.AddNode(&backLeft);
        wheels.m_backRight.AddNode(&backRight);
        Testing::Set(wheels.m_spinRate, 0.5f);
        // A stale angle, so the expected 0 for a controller that has not moved must really be
        // written.
        frontLeft.m_transform[Node::RotationHeading].m_value = 9.0f;
        wheels.m_worldMatrix.SetTranslation(c.move.x, c.move.y, c.move.z);
        wheels.UpdateWheels();
        const float spin = 0.5f * c.move.Length();
        for (Node* wheel : {&frontLeft, &frontRight, &backLeft, &backRight})
            EXPECT_FLOAT_EQ(wheel->m_transform[Node::RotationPitch].m_value, spin);
        // Steering is the heading of the travel plus pi: +z has heading 0 and gives pi, +x has
        // pi/2 and gives 1.5 pi. Without travel it is 0 and not pi. The spin is 0.5 x 2 = 1 for a
        // move of 2, and the back wheels do not steer.
        EXPECT_NEAR(frontLeft.m_transform[Node::RotationHeading].m_value, c.steering, 1e-5f);
        EXPECT_NEAR(frontRight.m_transform[Node::RotationHeading].m_value, c.steering, 1e-5f);
        EXPECT_FLOAT_EQ(backLeft.m_transform[Node::RotationHeading].m_value, 0.0f);
    }
}

TEST(WheelControllerNodeTest, UnconnectedWheelsAndPlainNodesAreSkipped)
{
    WheelControllerNode wheels;
    BaseNode plain;
    wheels.m_frontLeft.AddNode(&plain);
    wheels.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    wheels.UpdateWheels();
    // The previous position moves on even when no wheel could be turned; otherwise the next frame
    // would count this distance again.
    ExpectNear(wheels.m_previousPosition, {1.0f, 0.0f, 0.0f});
    Core::NodeInput* inputs[8];
    ASSERT_GE(wheels.GetInputs(inputs, 8), 4);
    EXPECT_STREQ(inputs[3]->GetName(), "Back Right");
}

// --- motion followers

// A followed node under a root, moved by its position envelopes.
struct FollowScene
{
    LiveRoot root;
    Node followed;
    RenderContext ctx;

    FollowScene()
    {
        followed.SetEndTime(kLongTime);
        root.AddChild(&followed);
    }
    // The scene's node pass for one node: the root on the stack.
    template <typename Follower>
    void Frame(Follower& follower, const Core::Vector3& at, float time, float step)
    {
        SetPosition(followed, at.x, at.y, at.z);
        Testing::SetFrameTime(ctx, time);
        ctx.m_timeStep = step;
        // Clearing first keeps the stack from growing by one root with each frame.
        ctx.m_nodeStack.Clear();
        ctx.PushNode(&root);
        follower.Update(ctx, nullptr);
        follower.UpdateHierarchy(&root, ctx, nullptr);
    }
};

TEST(MotionDirectionFollowerNodeTest, CopiesThePositionAndTurnsToTheMotion)
{
    FollowScene s;
    MotionDirectionFollowerNode follower;
    follower.SetEndTime(kLongTime);
    follower.m_followingNode.AddNode(&s.followed);
    s.root.AddChild(&follower);
    s.Frame(follower, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f);
    // The first frame gives a position to measure from, and this one moves along +x, a heading of
    // pi/2. The next moves straight down, a pitch of +pi/2, the opposite sign to a climb.
    s.Frame(follower, {3.0f, 0.0f, 0.0f}, 1.0f, 1.0f);
    ExpectNear(Position(follower), {3.0f, 0.0f, 0.0f});
    EXPECT_NEAR(Rotation(follower).x, kPi / 2.0f, 1e-5f);
    s.Frame(follower, {3.0f, -3.0f, 0.0f}, 2.0f, 1.0f);
    EXPECT_NEAR(Rotation(follower).y, kPi / 2.0f, 1e-5f);
    // No motion keeps the last direction.
    s.Frame(follower, {3.0f, -3.0f, 0.0f}, 3.0f, 1.0f);
    EXPECT_NEAR(Rotation(follower).y, kPi / 2.0f, 1e-5f);
}

TEST(MotionDirectionFollowerNodeTest, ParentScaledToZeroKeepsTheLastPosition)
{
    FollowScene s;
    Node parent;
    parent.SetEndTime(kLongTime);
    MotionDirectionFollowerNode follower;
    follower.SetEndTime(kLongTime);
    follower.m_followingNode.AddNode(&s.followed);
    s.root.AddChild(&parent);
    parent.AddChild(&follower);
    follower.Update(s.ctx, nullptr);
    s.Frame(follower, {2.0f, 0.0f, 0.0f}, 1.0f, 1.0f);
    follower.m_lastPosition = Core::Vector3(2.0f, 0.0f, 0.0f);
    // A matrix scaled to zero has no inverse, so the followed position of 5 cannot be brought into
    // the parent's space. The follower must keep 2 instead of dividing by zero. The world matrix
    // is set directly, so the parent must not be updated before the call below.
    parent.m_worldMatrix.SetScaling(0.0f, 0.0f, 0.0f);
    SetPosition(s.followed, 5.0f, 0.0f, 0.0f);
    follower.UpdateHierarchy(&parent, s.ctx, nullptr);
    ExpectNear(Position(follower), {2.0f, 0.0f, 0.0f});
    EXPECT_TRUE(Testing::AllFinite(follower.m_worldMatrix));
}

TEST(MotionPredictorNodeTest, SteadyMotionSettlesOneUnitAhead)
{
    FollowScene s;
    MotionPredictorNode predictor;
    predictor.SetEndTime(kLongTime);
    predictor.m_followingNode.AddNode(&s.followed);
    Testing::Set(predictor.m_predictAmount, 2.0f);
    Testing::Set(predictor.m_smoothing, 0.0f);
    s.root.AddChild(&predictor);
    float x = 0.0f;
    for (int frame = 0; frame < 64; ++frame)
    {
        x = 0.25f * static_cast<float>(frame);
        // x serves as both position and time, so the speed is exactly 1. The last frame is at
        // 15.75 and the prediction settles at 16.75, one unit ahead although the amount is 2.
        s.Frame(predictor, {x, 0.0f, 0.0f}, x, 0.25f);
    }
    EXPECT_NEAR(Position(predictor).x, x + 1.0f, 1e-4f);
}

TEST(MotionPredictorNodeTest, TeleportAddsAWeightlessEntryAndLongStepsAreShortened)
{
    FollowScene s;
    MotionPredictorNode predictor;
    predictor.SetEndTime(kLongTime);
    predictor.m_followingNode.AddNode(&s.followed);
    s.root.AddChild(&predictor);
    s.Frame(predictor, {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f);
    // The count before a frame is the index of the first entry that frame adds.
    const int32_t before = predictor.GetHistoryCount();
    s.Frame(predictor, {10.0f, 0.0f, 0.0f}, 1.0f, 1.0f);
    const MotionPredictorNode::HistoryEntry& teleport = predictor.GetHistoryEntry(before);
    // A jump of 10 units in one step is treated as a teleport: the entry's weight of 0 keeps it
    // out of the prediction, and its velocity is cut to length 1.
    EXPECT_FLOAT_EQ(teleport.m_weight, 0.0f);
    EXPECT_NEAR(teleport.m_velocity.x, 1.0f, 1e-5f);

    s.Frame(predictor, {11.5f, 0.0f, 0.0f}, 2.0f, 1.0f);
    // Two entries were added between the count and this one. The step of 1.5 is shortened to 1 and
    // gets a weight of 0.5.
    const MotionPredictorNode::HistoryEntry& longStep = predictor.GetHistoryEntry(before + 2);
    EXPECT_FLOAT_EQ(longStep.m_weight, 0.5f);
    EXPECT_NEAR(longStep.m_velocity.x, 1.0f, 1e-5f);

    // Nothing is recorded while the time stands still.
    const int32_t count = predictor.GetHistoryCount();
    // The node moves by 0.5 but the time stays at 2, so there is no step to take a velocity from.
    s.Frame(predictor, {12.0f, 0.0f, 0.0f}, 2.0f, 0.0f);
    EXPECT_EQ(predictor.GetHistoryCount(), count);
}

} // namespace
} // namespace Halvenmark::Scenegraph
