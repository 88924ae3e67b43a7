/*
 * Checks the flock affector's values on the CPU, without a device, by setting envelopes and links
 * and reading what the node derives from them. Envelope values pass through ComputeParameters,
 * which limits them and converts units. Linked nodes pass through GatherNullGoals and are then
 * weighted by WeighNullGoals. The skeleton fade ties the two paths together: ComputeParameters
 * advances it as state on the node, scales the surface goals by it, and the node goals are
 * weighted by its complement. Calling ComputeParameters twice therefore moves the fade twice while
 * a skeleton is linked.
 */
#include "Fwd/Particles/Affectors/ParticleGPUFlockAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Scenegraph/Mocap/KinectSkeletonNode.h"
#include "Scenegraph/Graph/Node.h"

// The flock affector's node side without a device: its inputs and
// envelopes, the values its parameters take from the envelopes, the node
// goals it lists and weighs, and the skeleton fade.

namespace Halvenmark::Fwd {
namespace {

using Flock = ParticleGPUFlockAffectorNode;

TEST(ParticleGPUFlockAffectorNodeTest, InputsEnvelopesAndPasses)
{
    Flock node;
    // 1263 is 3 * 421, and the type checks on the inputs below use the same kind of products.
    EXPECT_EQ(node.GetNodeTypeId(), 1263u);
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 6);
    const char* names[] = {"Flock Goal Nodes", "Grid Transform Node", "Obstacle Nodes", "Kinect Skeleton",
                           "Affected Emitters", "Procedural Falloff"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]) << i;
    EXPECT_EQ(node.m_goalNodesInput.m_connectionLimit, 1000);
    EXPECT_EQ(node.m_gridTransformInput.m_connectionLimit, 1);
    EXPECT_EQ(node.m_obstacleNodesInput.m_connectionLimit, 1000);
    EXPECT_EQ(node.m_kinectSkeletonInput.m_connectionLimit, 1);
    EXPECT_TRUE(node.m_goalNodesInput.AllowsNodeType(3));
    EXPECT_TRUE(node.m_obstacleNodesInput.AllowsNodeType(3 * 211));
    // A plain node, code 3, may be a goal but not an obstacle or a skeleton; those two inputs ask
    // for a further factor, 211 and 23.
    EXPECT_FALSE(node.m_obstacleNodesInput.AllowsNodeType(3));
    EXPECT_TRUE(node.m_kinectSkeletonInput.AllowsNodeType(3 * 23));
    EXPECT_FALSE(node.m_kinectSkeletonInput.AllowsNodeType(3));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const char* order[] = {"Cell Size",
                           "Goal Seeking",
                           "Min Goal Seek Threshold",
                           "Max Goal Seek Threshold",
                           "Avoidance",
                           "Cohesion",
                           "Alignment",
                           "Cohesion Radius",
                           "Avoidance Radius",
                           "Visibility Angle",
                           "Rotation Limit",
                           "Max Speed",
                           "Min Speed",
                           "Slowdown At Goal Distance",
                           "Goal Movement Weight",
                           "Kinect Motion Threshold",
                           "Mesh Goal Seeking",
                           "Null Goal Seeking",
                           "Weight"};
    const float defaults[] = {1.0f, 0.2f, 0.0f, 1000.0f, 1.0f, 1.0f, 0.1f, 1.0f, 1.0f, 0.5f,
                              0.5f, 2.0f, 2.0f, 1.0f,   1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // The affector's own envelopes are the last 19 in the list, so they are indexed from the end
    // and inherited ones may vary in number. The assertion keeps count - 19 from going negative.
    ASSERT_GE(count, 19);
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_STREQ(envelopes[count - 19 + i]->m_name, order[i]) << i;
        EXPECT_EQ(envelopes[count - 19 + i]->GetCurrentValue(), defaults[i]) << i;
    }
    EXPECT_EQ(node.m_gridResolution, 32);
    EXPECT_EQ(node.GetKinectFade(), 0.0f);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(node.RunsInPass(pass), pass == 1) << pass;
    // Without a device there is no shared effect and the pass does nothing.
    EXPECT_EQ(node.GetCurrentShader(), nullptr);
    EXPECT_EQ(node.GetGoalBuffer(), nullptr);
}

// Pushes envelopes out of range and checks what reaches the parameters. The second half reuses the
// node, so values it doesn't set again, such as the rotation limit of 500, still hold.
TEST(ParticleGPUFlockAffectorNodeTest, ParametersFromTheEnvelopes)
{
    Flock node;
    node.m_minSpeed.m_currentValue = 3.0f;
    node.m_maxSpeed.m_currentValue = 1.0f;
    node.m_visibilityAngle.m_currentValue = 180.0f;
    node.m_rotationLimit.m_currentValue = 500.0f;
    node.m_slowdownAtGoalDistance.m_currentValue = 0.0f;
    node.m_cellSize.m_currentValue = 0.0f;
    node.m_goalMovementWeight.m_currentValue = 1.7f;
    Flock::Parameters p = node.ComputeParameters(1.0f / 60.0f);
    // A minimum speed above the maximum gives way to it: 3 against 1 gives 1 for both.
    EXPECT_EQ(p.m_minSpeed, 1.0f);
    EXPECT_EQ(p.m_maxSpeed, 1.0f);
    // The angle is in degrees: cos(180°) = -1, which leaves no direction out of view.
    EXPECT_FLOAT_EQ(p.m_visibilityCosAngle, -1.0f);
    // The limit is degrees per second turned into radians for this step: 500 * pi / 180 / 60 =
    // 0.14544.
    EXPECT_NEAR(p.m_rotationAngleLimit, 0.1454441f, 1e-6f);
    // The parameter holds the reciprocal of the distance, which is first raised to 0.001; 0
    // therefore gives 1000, and 0.5 further down gives 2.
    EXPECT_FLOAT_EQ(p.m_slowdownAtGoalDistance, 1000.0f);
    EXPECT_EQ(p.m_goalMovementWeight, 1.0f);
    // A cell size of 0 is raised before its reciprocal is taken.
    EXPECT_FLOAT_EQ(p.m_cellSize, 0.00001f);
    EXPECT_FLOAT_EQ(p.m_invCellSize, 100000.0f);
    EXPECT_TRUE(std::isfinite(p.m_invCellSize));
    // No skeleton: surface goals seek at full strength.
    EXPECT_EQ(p.m_meshGoalSeeking, 1.0f);

    node.m_goalMovementWeight.m_currentValue = -0.2f;
    // A NaN cell size must end at the same lower limit as 0. The order of operands in a comparison
    // decides this, since every ordered comparison with NaN is false.
    node.m_cellSize.m_currentValue = std::numeric_limits<float>::quiet_NaN();
    node.m_slowdownAtGoalDistance.m_currentValue = 0.5f;
    p = node.ComputeParameters(0.0f);
    EXPECT_EQ(p.m_goalMovementWeight, 0.0f);
    EXPECT_FLOAT_EQ(p.m_cellSize, 0.00001f);
    EXPECT_FLOAT_EQ(p.m_slowdownAtGoalDistance, 2.0f);
    // A step of zero length allows no turn, even with the limit still at 500 degrees a second.
    EXPECT_EQ(p.m_rotationAngleLimit, 0.0f);

    struct Case
    {
        int32_t stored;
        uint32_t runs;
    };
    // The resolution is held to 4..256 and otherwise taken as it is; 100 passes unchanged, so
    // there is no rounding to a power of two.
    for (const Case c : {Case{-5, 4}, Case{0, 4}, Case{3, 4}, Case{4, 4}, Case{64, 64}, Case{100, 100},
                         Case{256, 256}, Case{100000, 256}})
    {
        node.m_gridResolution = c.stored;
        EXPECT_EQ(node.ComputeParameters(0.1f).m_gridResolution, c.runs) << c.stored;
    }
}

TEST(ParticleGPUFlockAffectorNodeTest, NodeGoalsAreListedInTheAffectorsSpaceUpToSixteen)
{
    Flock node;
    node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    std::vector<std::unique_ptr<Scenegraph::Node>> goals;
    ObjectNode object;
    // The object node is linked first to show that it takes no slot among the node goals. If it
    // did, the x values checked below would be shifted by one.
    node.m_goalNodesInput.AddNode(&object);
    for (int i = 0; i < 17; ++i)
    {
        goals.push_back(std::make_unique<Scenegraph::Node>());
        goals.back()->m_worldMatrix.SetTranslation(float(i), 10.0f, 0.0f);
        node.m_goalNodesInput.AddNode(goals.back().get());
    }
    Flock::NullGoals listed = node.GatherNullGoals();
    // Seventeen nodes are linked and the last is dropped; the sixteen that stay keep their link
    // order.
    ASSERT_EQ(listed.m_count, 16);
    for (int i = 0; i < 16; ++i)
    {
        // With the affector at (1, 2, 3), a goal at (i, 10, 0) lies at (i - 1, 8, -3) in its
        // space.
        EXPECT_FLOAT_EQ(listed.m_goals[i].x, float(i) - 1.0f) << i;
        EXPECT_FLOAT_EQ(listed.m_goals[i].y, 8.0f) << i;
        EXPECT_FLOAT_EQ(listed.m_goals[i].z, -3.0f) << i;
        EXPECT_EQ(listed.m_goals[i].w, 1.0f) << i;
    }

    struct Case
    {
        bool mesh, skeleton;
        float fade, weight;
    };
    // Without surface goals the weight is 0.05 whatever the fade. With surface goals and no
    // skeleton it is 0, so the surface alone draws the flock. With both it is 0.05 * (1 - fade): a
    // fade of 0.75 gives 0.0125.
    for (const Case c : {Case{false, false, 0.0f, 0.05f}, Case{false, true, 0.7f, 0.05f},
                         Case{true, false, 0.0f, 0.0f}, Case{true, true, 0.0f, 0.05f}, Case{true, true, 0.75f, 0.0125f},
                         Case{true, true, 1.0f, 0.0f}})
    {
        // A fresh copy for each case, so no weight carries over from the case before.
        Flock::NullGoals weighed = listed;
        Flock::WeighNullGoals(weighed, c.mesh, c.skeleton, c.fade);
        for (int i = 0; i < weighed.m_count; ++i)
            EXPECT_FLOAT_EQ(weighed.m_goals[i].w, c.weight) << c.mesh << c.skeleton << c.fade;
    }
}

TEST(ParticleGPUFlockAffectorNodeTest, TheSkeletonFadesBetweenSurfaceAndNodeGoals)
{
    Flock node;
    node.m_meshGoalSeeking.m_currentValue = 2.0f;
    // Without a skeleton the fade stays where it is.
    node.SetKinectFade(1.0f);
    // Half a second would be enough to change the fade if it moved; without a skeleton the surface
    // strength is the full envelope value of 2.
    EXPECT_EQ(node.ComputeParameters(0.5f).m_meshGoalSeeking, 2.0f);
    EXPECT_EQ(node.GetKinectFade(), 1.0f);
    EXPECT_FALSE(node.HasKinectSkeleton());

    // Any other node on the skeleton's input is no skeleton.
    Scenegraph::Node plain;
    node.m_kinectSkeletonInput.AddNode(&plain);
    EXPECT_FALSE(node.HasKinectSkeleton());
    // The input takes a single link, so the plain node has to go before the skeleton is added.
    node.m_kinectSkeletonInput.ClearNodes();

    Scenegraph::KinectSkeletonNode skeleton;
    EXPECT_EQ(skeleton.GetNodeTypeId(), 3u * 23u);
    node.m_kinectSkeletonInput.AddNode(&skeleton);
    ASSERT_TRUE(node.HasKinectSkeleton());
    // At a threshold of 1 the fade falls by 10 a second: gone within 0.1 s.
    node.m_kinectMotionThreshold.m_currentValue = 1.0f;
    Flock::Parameters p = node.ComputeParameters(0.05f);
    // 1 - 10 * 0.05 = 0.5, and the surface strength uses the fade already stepped: 2 * 0.5 = 1.
    EXPECT_NEAR(node.GetKinectFade(), 0.5f, 1e-6f);
    EXPECT_NEAR(p.m_meshGoalSeeking, 1.0f, 1e-6f);
    p = node.ComputeParameters(0.05f);
    EXPECT_EQ(node.GetKinectFade(), 0.0f);
    // The surface strength keeps a factor of 0.0001 when the fade is 0, so it doesn't become
    // exactly zero; the stored fade itself does.
    EXPECT_FLOAT_EQ(p.m_meshGoalSeeking, 2.0f * 0.0001f);
    Flock::NullGoals goals;
    goals.m_count = 1;
    Flock::WeighNullGoals(goals, true, true, node.GetKinectFade());
    EXPECT_FLOAT_EQ(goals.m_goals[0].w, 0.05f);

    // Above 1 it rises by 0.5 a second, and stops at 1.
    node.m_kinectMotionThreshold.m_currentValue = 1.5f;
    (void)node.ComputeParameters(1.0f);
    // The rise starts from the 0 reached above: 0 + 0.5 * 1 = 0.5. The next call would reach 5.5
    // and is cut to 1.
    EXPECT_NEAR(node.GetKinectFade(), 0.5f, 1e-6f);
    (void)node.ComputeParameters(10.0f);
    EXPECT_EQ(node.GetKinectFade(), 1.0f);
    // A very long step can't carry the fade below 0: 0.2 - 10 * 100 is cut to 0.
    EXPECT_EQ(Flock::StepKinectFade(0.2f, 1.0f, 100.0f), 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
