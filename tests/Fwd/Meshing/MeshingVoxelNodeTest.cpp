#include "Fwd/Meshing/MeshingVoxelNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

// The voxel root's answers that need no GPU: its type, inputs, envelopes,
// job keys, the grid it places and the ray bounds it derives.
namespace Halvenmark::Fwd {
namespace {

TEST(MeshingVoxelNodeTest, TypeInputsAndEnvelopes)
{
    MeshingVoxelNode node;
    // 3 x 601 x 659, the prime the heightmap, procedural shading and volume
    // roots share.
    EXPECT_EQ(node.GetNodeTypeId(), 1188177u);
    EXPECT_TRUE(node.IsAKindOf(MeshingVoxelNode::m_nodeTypeId));
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));

    Scenegraph::Node plain;
    Core::NodeInput* plainInputs[16];
    const int32_t inheritedInputs = plain.GetInputs(plainInputs, 16);
    Core::NodeInput* inputs[32];
    const int32_t inputCount = node.GetInputs(inputs, 32);
    // "Bounding Box", the transform inputs, then an input for each
    // envelope, the node's seven among them.
    ASSERT_EQ(inputCount, inheritedInputs + 1 + 7);
    EXPECT_EQ(std::string(inputs[0]->m_name), "Bounding Box");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1);
    EXPECT_TRUE(inputs[0]->AllowsNodeType(3));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(inputs[i + 1]->m_name), std::string(plainInputs[i]->m_name)) << i;

    Core::Envelope* base[16];
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    Core::Envelope* envelopes[64];
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const char* const own[7] = {"Previous Frame Feedback",    "Shadow Absorb",        "Ambient Occlusion Distance",
                                "Ambient Occlusion Amount",   "Lighting Brightness",  "Distance Alpha Scale",
                                "Visible"};
    ASSERT_EQ(count, inherited + 7);
    for (int32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), own[i]) << i;
        // The wrapper's bound properties supply every value.
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, 0.0f) << i;
    }

    EXPECT_EQ(node.m_gridWidth, 256u);
    EXPECT_EQ(node.m_gridHeight, 256u);
    EXPECT_EQ(node.m_gridDepth, 256u);
    EXPECT_EQ(node.m_renderToScreen, 1);
    EXPECT_EQ(node.m_renderShadows, 1);
    EXPECT_EQ(node.m_renderAmbientOcclusion, 1);
    EXPECT_EQ(node.m_applyBakedShadows, 0);
    EXPECT_EQ(node.m_halfSizeRender, 0);
}

// The render and shadow jobs sort by the bias plus their offset, never
// below 0; the pre- and post-render jobs keep fixed keys.
TEST(MeshingVoxelNodeTest, JobKeysFollowTheSortKeyBias)
{
    MeshingVoxelNode node;
    ASSERT_TRUE(node.m_preRender && node.m_renderJob && node.m_shadowJob && node.m_postRender);
    struct Case
    {
        int32_t bias;
        int32_t render;
        int32_t shadow;
    };
    const Case cases[] = {{0, 100, 1000}, {-150, 0, 850}, {-100, 0, 900}, {-1000, 0, 0}, {-5000, 0, 0}, {250, 350, 1250}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bias " << c.bias);
        node.m_sortKeyBias = c.bias;
        EXPECT_EQ(node.m_preRender->GetOrder(), 46000);
        EXPECT_EQ(node.m_renderJob->GetOrder(), c.render);
        EXPECT_EQ(node.m_shadowJob->GetOrder(), c.shadow);
        EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    }
}

// The grid's 0..1 cube lands on -1..1 of the "Bounding Box" node's world
// matrix, else of the node's own.
TEST(MeshingVoxelNodeTest, GridToWorldSpansTheBoundingNodesCube)
{
    MeshingVoxelNode node;
    Core::MatrixTranslation(node.m_worldMatrix, 10.0f, 0.0f, 0.0f);
    Scenegraph::Node box;
    Core::MatrixScaling(box.m_worldMatrix, 2.0f, 3.0f, 4.0f);
    struct Case
    {
        bool linked;
        float grid;
        Core::Vector3 expected;
    };
    const Case cases[] = {
        {false, 0.0f, {9.0f, -1.0f, -1.0f}},
        {false, 1.0f, {11.0f, 1.0f, 1.0f}},
        {false, 0.5f, {10.0f, 0.0f, 0.0f}},
        {true, 0.0f, {-2.0f, -3.0f, -4.0f}},
        {true, 1.0f, {2.0f, 3.0f, 4.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "linked " << c.linked << " grid " << c.grid);
        if (c.linked && node.m_boundingBoxInput.GetNumNodes() == 0)
            node.m_boundingBoxInput.AddNode(&box);
        Core::Vector3 p;
        Core::Vector3TransformPoint(p, Core::Vector3(c.grid, c.grid, c.grid), node.ComputeGridToWorld());
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
    }
    node.m_boundingBoxInput.RemoveNode(&box);
}

// Without a "Bounding Box" node the rays run through an unbounded box for
// 13 units and fog starts at 12; with one, the box is its cube and the rays
// end at its farthest view depth.
TEST(MeshingVoxelNodeTest, RayBoundsComeFromTheBoundingNode)
{
    MeshingVoxelNode node;
    Core::Matrix view;
    Core::MatrixTranslation(view, 0.0f, 0.0f, 3.0f);

    const MeshingVoxelNode::RayBounds open = node.ComputeRayBounds(view);
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ((&open.m_min.x)[axis], -10000.0f) << axis;
        EXPECT_EQ((&open.m_max.x)[axis], 10000.0f) << axis;
    }
    EXPECT_EQ(open.m_maxRayDistance, 13.0f);
    EXPECT_EQ(MeshingVoxelNode::FogStartDistance(open.m_maxRayDistance), 12.0f);

    Scenegraph::Node box;
    Core::MatrixScaling(box.m_worldMatrix, 2.0f, 1.0f, 5.0f);
    box.m_worldMatrix.m[3][0] = 1.0f;
    node.m_boundingBoxInput.AddNode(&box);
    const MeshingVoxelNode::RayBounds boxed = node.ComputeRayBounds(view);
    EXPECT_NEAR(boxed.m_min.x, -1.0f, 1e-6f);
    EXPECT_NEAR(boxed.m_max.x, 3.0f, 1e-6f);
    EXPECT_NEAR(boxed.m_min.y, -1.0f, 1e-6f);
    EXPECT_NEAR(boxed.m_max.z, 5.0f, 1e-6f);
    // The far face at z = 5 sits 8 units in front of the camera.
    EXPECT_NEAR(boxed.m_maxRayDistance, 8.0f, 1e-5f);
    EXPECT_EQ(MeshingVoxelNode::FogStartDistance(boxed.m_maxRayDistance), 12.0f);
    EXPECT_EQ(MeshingVoxelNode::FogStartDistance(20.0f), 19.0f);
    node.m_boundingBoxInput.RemoveNode(&box);
}

TEST(MeshingVoxelNodeTest, ThresholdAndSampleTargetSizes)
{
    EXPECT_NEAR(MeshingVoxelNode::MinimumDistanceThreshold(128, 128, 128), 0.0270633f, 1e-7f);
    EXPECT_NEAR(MeshingVoxelNode::MinimumDistanceThreshold(64, 128, 256), 0.0358014f, 1e-6f);

    MeshingVoxelNode node;
    struct Case
    {
        uint8_t half;
        uint32_t vw, vh, w, h;
    };
    const Case cases[] = {{0, 640, 360, 640, 360}, {1, 640, 360, 320, 180}, {1, 65, 33, 32, 16}};
    for (const Case& c : cases)
    {
        node.m_halfSizeRender = c.half;
        uint32_t w = 0, h = 0;
        node.SampleTargetSize(c.vw, c.vh, w, h);
        EXPECT_EQ(w, c.w) << c.vw;
        EXPECT_EQ(h, c.h) << c.vh;
    }
}

TEST(MeshingVoxelNodeTest, SubmissionWithoutAPreRenderJobReportsIt)
{
    MeshingVoxelNode node;
    RenderContext ctx;
    RenderManager manager;
    manager.GetOrCreateRenderPass(-5);
    const std::vector<TestSupport::CapturedReport> reports =
        MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.FindRenderPass(-5)->m_postJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
