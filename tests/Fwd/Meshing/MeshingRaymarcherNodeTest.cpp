#include "Fwd/Meshing/MeshingRaymarcherNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/ReportCapture.h"

// The ray-marcher root's answers that need no GPU: its type, inputs,
// envelopes and jobs, the grid it places and the report of a missing job.
namespace Halvenmark::Fwd::RaymarcherTests {

TEST(MeshingRaymarcherNodeTest, TypeInputsEnvelopesAndJobs)
{
    MeshingRaymarcherNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 1112451u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));
    EXPECT_TRUE(node.IsAKindOf(MeshingRaymarcherNode::m_nodeTypeId));

    // "Bounding Box", then the three transform inputs every node lists.
    Scenegraph::Node plain;
    Core::NodeInput* baseInputs[32];
    ASSERT_GE(plain.GetInputs(baseInputs, 32), 3);
    Core::NodeInput* inputs[64];
    ASSERT_GE(node.GetInputs(inputs, 64), 4);
    EXPECT_EQ(std::string(inputs[0]->m_name), "Bounding Box");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1);
    EXPECT_TRUE(inputs[0]->AllowsNodeType(3));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(inputs[1 + i]->m_name), baseInputs[i]->m_name) << i;

    Core::Envelope* base[16];
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    std::vector<Core::Envelope*> envelopes(256);
    const int32_t count = node.GetEnvelopes(envelopes.data(), 256);
    struct Own
    {
        const char* name;
        float value;
    };
    const Own own[4] = {{"Previous Frame Feedback", 0.0f},
                        {"Visible", 1.0f},
                        {"Alpha", 1.0f},
                        {"Minimum Distance Threshold", 0.005f}};
    ASSERT_EQ(count, inherited + 4 + node.m_material.GetNumEnvelopes());
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), own[i].name) << i;
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, own[i].value) << i;
    }
    // A short list is filled, never overrun.
    EXPECT_EQ(node.GetEnvelopes(envelopes.data(), inherited + 2), inherited + 2);

    ASSERT_TRUE(node.m_preRender && node.m_postRender);
    EXPECT_EQ(node.m_preRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_gridWidth, 256u);
    EXPECT_EQ(node.m_gridHeight, 256u);
    EXPECT_EQ(node.m_gridDepth, 256u);
    EXPECT_EQ(node.m_gridScaleDivisor, 1u);
    EXPECT_EQ(node.GetPreRayTarget(), nullptr);
}

// Grid coordinates 0..1 cover -1..1 of the base space, one cell (2/64 of
// the cube's edge) larger on every side; the "Bounding Box" node's world
// matrix is the base when it is linked, else the node's own.
TEST(MeshingRaymarcherNodeTest, GridTransformSpansTheBoundingCubeAndOneCellMore)
{
    MeshingRaymarcherNode node;
    node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = 64;
    Core::MatrixTranslation(node.m_worldMatrix, 10.0f, 0.0f, 0.0f);
    Scenegraph::Node box;
    Core::MatrixScaling(box.m_worldMatrix, 2.0f, 3.0f, 4.0f);

    struct Case
    {
        bool linked;
        uint32_t divisor;
        float grid;
        Core::Vector3 expected;
    };
    const float e = 1.0f + 2.0f / 64.0f;
    const Case cases[] = {
        {false, 1, 0.0f, {10.0f - e, -e, -e}},
        {false, 1, 1.0f, {10.0f + e, e, e}},
        {false, 1, 0.5f, {10.0f, 0.0f, 0.0f}},
        {true, 1, 0.0f, {-2.0f * e, -3.0f * e, -4.0f * e}},
        {true, 1, 1.0f, {2.0f * e, 3.0f * e, 4.0f * e}},
        // A divisor of 2 halves the grid toward the cube's low corner: the
        // far corner, one cell past the middle, lands at 1/64.
        {true, 2, 1.0f, {2.0f / 64.0f, 3.0f / 64.0f, 4.0f / 64.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "linked " << c.linked << " divisor " << c.divisor << " grid " << c.grid);
        if (c.linked && node.m_boundingBoxInput.GetNumNodes() == 0)
            node.m_boundingBoxInput.AddNode(&box);
        node.m_gridScaleDivisor = c.divisor;
        Core::Vector3 p;
        Core::Vector3TransformPoint(p, Core::Vector3(c.grid, c.grid, c.grid), node.ComputeGridTransform());
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
    }
    node.m_boundingBoxInput.RemoveNode(&box);
}

TEST(MeshingRaymarcherNodeTest, SubmissionWithoutAPreRenderJobReportsIt)
{
    MeshingRaymarcherNode node;
    RenderContext ctx;
    RenderManager manager;
    manager.GetOrCreateRenderPass(-5);
    const std::vector<TestSupport::CapturedReport> reports =
        MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.FindRenderPass(-5)->m_preJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);

    // Inactive, nothing is asked of the node at all: no report follows.
    TestSupport::ReportCapture capture;
    node.SetActiveFlag(false);
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(capture.Count(), 0u);
}

} // namespace Halvenmark::Fwd::RaymarcherTests
