/*
 * Checks the numbers and settings that the rigid-body nodes work out for themselves, without
 * creating a device. Three tests walk a table of cases, with the inputs first in each row and the
 * expected results last, and SCOPED_TRACE names the row that failed. The report test runs the
 * root's whole solve, because the report only comes from there. The last test looks at node types,
 * envelopes and input lists. No state passes from one test to another.
 */
#include "Fwd/RigidBodies/RigidBodyRootNode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"
#include "Fwd/RigidBodies/RigidBodyNode.h"
#include "TestSupport/ReportCapture.h"

// The CPU side of the rigid-body nodes: the root's sub-steps and their cap,
// the values the force affector binds, the cull radii of the colliders and
// the node types.
namespace Halvenmark::Fwd {
namespace {

TEST(RigidBodyNodesTest, TheRootSubStepsFollowTheRateTheMinimumAndTheFrameCap)
{
    // The first three fields go into SubStepsFor, the other three are what it must return.
    struct Case
    {
        float frame;
        float rate;
        int32_t minSteps;
        uint32_t count;
        float step;
        bool capped;
    };
    // The count is rounded down and the step is then stretched to fill the frame: 0.02 s at 240 a
    // second asks for 4.8 steps, which gives 4 of 0.005 s. A minimum of 3 beats the single step
    // that 60 a second would give, and a minimum of 0 still yields one step. A frame with no time,
    // or with negative time, gets no steps at all.
    const Case cases[] = {
        {1.0f / 60.0f, 240.0f, 1, 4, 1.0f / 240.0f, false},
        {1.0f / 50.0f, 240.0f, 1, 4, 0.005f, false},
        // Solved as 0.1 s; 0.1f / (1/240)f is 24.0 in single precision.
        {0.3f, 240.0f, 1, 24, 1.0f / 240.0f, false},
        {1.0f / 60.0f, 0.0f, 1, 1, 1.0f / 60.0f, false},
        {1.0f / 60.0f, -5.0f, 1, 1, 1.0f / 60.0f, false},
        {1.0f / 60.0f, 60.0f, 3, 3, 1.0f / 180.0f, false},
        {1.0f / 60.0f, 60.0f, 0, 1, 1.0f / 60.0f, false},
        {0.0f, 240.0f, 1, 0, 0.0f, false},
        {-0.1f, 240.0f, 1, 0, 0.0f, false},
        // A million steps a second would ask 100,000 in a tenth of one.
        {0.3f, 1000000.0f, 1, RigidBodyRootNode::kMaxSubSteps, 0.0001f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " rate " << c.rate << " min " << c.minSteps);
        const RigidBodyRootNode::SubSteps steps = RigidBodyRootNode::SubStepsFor(c.frame, c.rate, c.minSteps);
        EXPECT_EQ(steps.m_count, c.count);
        // The step is a quotient in single precision and so gets a tolerance, while the count and
        // the cap flag must match exactly.
        EXPECT_NEAR(steps.m_step, c.step, 1e-7f);
        EXPECT_EQ(steps.m_capped, c.capped);
    }
}

TEST(RigidBodyNodesTest, TheSubStepCapIsReportedOnceARoot)
{
    TestSupport::ReportCapture capture;
    RigidBodyRootNode root;
    RigidBodyNode body;
    body.m_mode = RigidBodyNode::kDynamic;
    // At this rate a frame of 1/60 s asks for about 16,667 steps against a cap of 1,000. All three
    // solves below are therefore capped, yet only the first may report it, which is why one root
    // is kept across the frames.
    root.m_updateFrameRate.m_currentValue = 1000000.0f;
    root.m_frameTimeStep = 1.0f / 60.0f;
    RenderContext ctx;
    for (int frame = 0; frame < 3; ++frame)
        root.SolveBody(ctx, body);
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(capture.Contains("1000 sub-steps"));
}

TEST(RigidBodyNodesTest, TheForceAffectorBindsTheSignedAmountAndAFiniteFalloffSpan)
{
    struct Case
    {
        int32_t mode;
        float amount, inner, outer;
        float boundAmount, boundOuter;
    };
    // Attraction is repulsion with the amount negated. The outer radius is kept at least 0.001
    // beyond the inner one, so inner 5 with outer 1 binds 5.001.
    const Case cases[] = {
        {RigidBodyForceAffectorNode::kDirectionalForce, 2.0f, 0.0f, 10.0f, 2.0f, 10.0f},
        {RigidBodyForceAffectorNode::kRepel, 2.0f, 1.0f, 3.0f, 2.0f, 3.0f},
        {RigidBodyForceAffectorNode::kAttract, 2.0f, 1.0f, 3.0f, -2.0f, 3.0f},
        // Equal or crossed radii would divide by zero or turn the fade round.
        {RigidBodyForceAffectorNode::kRepel, 1.0f, 2.0f, 2.0f, 1.0f, 2.001f},
        {RigidBodyForceAffectorNode::kRepel, 1.0f, 5.0f, 1.0f, 1.0f, 5.001f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " inner " << c.inner << " outer " << c.outer);
        RigidBodyForceAffectorNode affector;
        affector.m_forceMode = c.mode;
        affector.m_amount.m_currentValue = c.amount;
        affector.m_innerRadius.m_currentValue = c.inner;
        affector.m_outerRadius.m_currentValue = c.outer;
        // Changing a sign loses no precision, so the amount is compared exactly.
        EXPECT_EQ(affector.BoundAmount(), c.boundAmount);
        EXPECT_NEAR(affector.BoundOuterRadius(), c.boundOuter, 1e-6f);
    }
}

TEST(RigidBodyNodesTest, ColliderCullRadiiScaleWithTheWorldMatrix)
{
    struct Case
    {
        int32_t shape;
        float radius;
        Core::Vector3 size;
        float scale;
        float cull;
    };
    // The sphere gives 2 times the square root of 3. The box uses the length of its size, 3 for
    // (1, 2, 2), times the same root, 5.196, and doubles with the scale. The plane stays at 0.2
    // whatever its size and scale.
    const Case cases[] = {
        {RigidBodyNode::kSphere, 2.0f, {1, 1, 1}, 1.0f, 3.4641016f},
        {RigidBodyNode::kBox, 1.0f, {1, 2, 2}, 1.0f, 5.1961524f},
        {RigidBodyNode::kBox, 1.0f, {1, 2, 2}, 2.0f, 10.392305f},
        {RigidBodyNode::kPlane, 1.0f, {5, 5, 5}, 3.0f, 0.2f},
        // A hull without an object stands in as its box.
        {RigidBodyNode::kConvexHull, 1.0f, {1, 2, 2}, 1.0f, 5.1961524f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " scale " << c.scale);
        RigidBodyNode node;
        node.m_shape = c.shape;
        node.m_radius.m_currentValue = c.radius;
        node.m_sizeX.m_currentValue = c.size.x;
        node.m_sizeY.m_currentValue = c.size.y;
        node.m_sizeZ.m_currentValue = c.size.z;
        node.m_worldMatrix.SetScaling(c.scale, c.scale, c.scale);
        EXPECT_NEAR(node.ColliderCullRadius(), c.cull, 1e-5f);
    }
}

TEST(RigidBodyNodesTest, NodeTypesCarryTheirPrimesAndTheEffectorsInputsAcceptTheirKinds)
{
    RigidBodyRootNode root;
    RigidBodyNode body;
    RigidBodyForceAffectorNode affector;
    RigidBodyProceduralNode procedural;
    RigidBodyMeshNode mesh;
    RigidBodyMoEffectorNode effector;
    EXPECT_TRUE(root.IsAKindOf(2411));
    EXPECT_FALSE(root.IsAKindOf(Scenegraph::kTransformablePrime));
    EXPECT_TRUE(body.IsAKindOf(2309) && body.IsAKindOf(Scenegraph::kTransformablePrime));
    EXPECT_TRUE(affector.IsAKindOf(2297));
    EXPECT_TRUE(procedural.IsAKindOf(2381));
    EXPECT_TRUE(mesh.IsAKindOf(2393));
    EXPECT_TRUE(effector.IsAKindOf(2399) && effector.IsAKindOf(Scenegraph::BaseMoEffectorNode::m_nodeTypeId));
    EXPECT_EQ(root.m_renderJob->GetOrder(), 1000);
    // The casts give the list a single element type. Pointers to four different node classes would
    // not deduce one.
    for (const Scenegraph::BaseNode* node : {static_cast<const Scenegraph::BaseNode*>(&body),
                                             static_cast<const Scenegraph::BaseNode*>(&procedural),
                                             static_cast<const Scenegraph::BaseNode*>(&mesh),
                                             static_cast<const Scenegraph::BaseNode*>(&effector)})
        EXPECT_TRUE(effector.m_rigidBodyInputs.AllowsNodeType(node->GetNodeTypeId()));
    EXPECT_FALSE(effector.m_rigidBodyInputs.AllowsNodeType(affector.GetNodeTypeId()));
    EXPECT_TRUE(effector.m_rigidBodyAffectors.AllowsNodeType(affector.GetNodeTypeId()));
    EXPECT_FALSE(effector.m_rigidBodyAffectors.AllowsNodeType(body.GetNodeTypeId()));

    Core::Envelope* envelopes[64];
    // The position of an envelope is checked as well as the number of them, so inserting one
    // before the frame rate breaks this test.
    EXPECT_EQ(root.GetEnvelopes(envelopes, 64), 6);
    EXPECT_STREQ(envelopes[4]->m_name, "Update Frame Rate");
    Core::NodeInput* inputs[16];
    const int32_t count = effector.GetInputs(inputs, 16);
    // This must stop the test, since the entries up to index 3 are read next and the array starts
    // uninitialised.
    ASSERT_GE(count, 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Rigid Bodies");
    EXPECT_STREQ(inputs[3]->GetName(), "Procedural Falloff");
    for (int32_t i = 0; i < count; ++i)
        EXPECT_STRNE(inputs[i]->GetName(), "Dummy Collision Shapes");
}

} // namespace
} // namespace Halvenmark::Fwd
