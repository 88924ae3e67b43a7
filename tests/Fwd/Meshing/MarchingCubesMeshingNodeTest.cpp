/*
 * Checks the meshing root's CPU-side answers against literal values worked out by hand, so a
 * changed identifier, input order or sizing formula shows up without a graphics device. The sizing
 * helpers are static and are called directly, while the other tests build a node on the stack and
 * set its public fields. Where a mode takes effect with submission, the test first calls
 * SubmitRenderJobs with a bare context and manager, and only then asks the node about its grid and
 * mesher.
 */
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

// The marching-cubes meshing root's answers that need no GPU: its type,
// inputs, envelopes and jobs, the grid it places, the octree it sizes and
// the coarse pass's threshold.
namespace Halvenmark::Fwd {
namespace {

TEST(MarchingCubesMeshingNodeTest, TypeInputsEnvelopesAndJobs)
{
    MarchingCubesMeshingNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 1004271u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));

    Core::NodeInput* inputs[32];
    const int32_t inputCount = node.GetInputs(inputs, 32);
    // At least four, not exactly four: further inputs may follow, but the loop below indexes these
    // by position, so their order is part of the check.
    ASSERT_GE(inputCount, 4);
    const char* const names[4] = {"Bounding Box", "Morph Target Object", "Render Transform", "Material"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(inputs[i]->m_name), names[i]) << i;
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1);
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1000);
    EXPECT_EQ(inputs[2]->m_connectionLimit, 1);
    EXPECT_EQ(inputs[3]->m_connectionLimit, 1000);
    EXPECT_TRUE(inputs[1]->AllowsNodeType(211));
    EXPECT_TRUE(inputs[3]->AllowsNodeType(1667));

    // The inherited envelopes, the node's own in their order, then the
    // material block's.
    Scenegraph::Node plain;
    Core::Envelope* base[16];
    // A plain node's envelope count gives the index at which the meshing root's own envelopes
    // start.
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    std::vector<Core::Envelope*> envelopes(256);
    const int32_t count = node.GetEnvelopes(envelopes.data(), 256);
    const char* const own[9] = {"Smoothing Iterations",    "Normal Smoothing",         "Relax Iterations",
                                "Previous Frame Feedback", "Visible",                  "Max Tessellation Factor",
                                "Max Collapse Edge Length", "Collapse Weighting Noise Scale", "Collapse Edge Iterations"};
    // Fatal on purpose, because the loops below index from inherited onwards and would read null
    // entries if envelopes were missing.
    ASSERT_EQ(count, inherited + 9 + node.m_material.GetNumEnvelopes());
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), own[i]) << i;
    const float defaults[9] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1000.0f, 30.0f, 0.0f};
    // The defaults are assigned rather than calculated, so exact float comparison holds.
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, defaults[i]) << i;

    ASSERT_TRUE(node.m_preRender && node.m_lightingRender && node.m_postRender);
    EXPECT_EQ(node.m_preRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_lightingRender->GetOrder(), 25000);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_gridWidth, 256u);
    EXPECT_EQ(node.m_optimiseFieldGeneration, 1);
}

// Grid coordinates 0..1 cover -1..1 of the base space, one cell larger on
// every side; the "Bounding Box" node's world matrix is the base when it is
// linked.
TEST(MarchingCubesMeshingNodeTest, GridTransformCoversTheCubeAndOneCellMore)
{
    MarchingCubesMeshingNode node;
    // With 64 cells over a span of 2, one cell is 2 / 64 = 0.03125, so the grid reaches from
    // -1.03125 to 1.03125.
    node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = 64;
    // The shift by 10 shows which base is in use: it appears in x while nothing is linked and must
    // be gone once the box is.
    Core::MatrixTranslation(node.m_worldMatrix, 10.0f, 0.0f, 0.0f);
    Scenegraph::Node box;
    Core::MatrixScaling(box.m_worldMatrix, 2.0f, 3.0f, 4.0f);

    struct Case
    {
        bool linked;
        float grid;
        Core::Vector3 expected;
    };
    // The unlinked cases have to come first, since the box stays linked once added. Linked, the
    // scales multiply the half extent: 1.03125 * 2 = 2.0625, * 3 = 3.09375 and * 4 = 4.125.
    const Case cases[] = {
        {false, 0.0f, {10.0f - 1.03125f, -1.03125f, -1.03125f}},
        {false, 1.0f, {10.0f + 1.03125f, 1.03125f, 1.03125f}},
        {false, 0.5f, {10.0f, 0.0f, 0.0f}},
        {true, 0.0f, {-2.0625f, -3.09375f, -4.125f}},
        {true, 1.0f, {2.0625f, 3.09375f, 4.125f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "linked " << c.linked << " grid " << c.grid);
        if (c.linked && node.m_boundingBoxInput.GetNumNodes() == 0)
            node.m_boundingBoxInput.AddNode(&box);
        Core::Vector3 p;
        Core::Vector3TransformPoint(p, Core::Vector3(c.grid, c.grid, c.grid), node.ComputeGridTransform());
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
    }
    // The box is declared after the node and so is destroyed first; it is unlinked while both
    // still exist.
    node.m_boundingBoxInput.RemoveNode(&box);
}

TEST(MarchingCubesMeshingNodeTest, OctreeLevelsCapacitiesAndThresholds)
{
    struct Levels
    {
        uint32_t width;
        int32_t levels;
    };
    // The level count is the number of doublings of 16 needed to reach the width: 17 needs one
    // (32), and 200 needs four, because 128 is too small and 256 is enough.
    for (const Levels& c : {Levels{1, 0}, Levels{16, 0}, Levels{17, 1}, Levels{32, 1}, Levels{128, 3}, Levels{200, 4},
                            Levels{256, 4}})
        EXPECT_EQ(MarchingCubesMeshingNode::OctreeLevels(c.width), c.levels) << c.width;
    EXPECT_EQ(MarchingCubesMeshingNode::OctreeCapacity(0), 4096u);
    // Level 0 holds 16 cubed = 4096 records and a full level 1 holds 32 cubed = 32768. Deeper
    // levels are not budgeted as full cubes: going from 3 to 4 adds 2097152 records, while 256
    // cubed would be 16777216.
    EXPECT_EQ(MarchingCubesMeshingNode::OctreeCapacity(1), 4096u + 32768u);
    EXPECT_EQ(MarchingCubesMeshingNode::OctreeCapacity(3), 823296u);
    EXPECT_EQ(MarchingCubesMeshingNode::OctreeCapacity(4), 2920448u);

    // The threshold is 8 divided by the smallest side: 8 / 64 = 0.125 and 8 / 128 = 0.0625. For
    // 128 x 64 x 256 the side of 64 decides.
    EXPECT_EQ(MarchingCubesMeshingNode::DownsampleThreshold(64, 64, 64, false), 0.125f);
    EXPECT_EQ(MarchingCubesMeshingNode::DownsampleThreshold(128, 128, 128, false), 0.0625f);
    EXPECT_EQ(MarchingCubesMeshingNode::DownsampleThreshold(128, 64, 256, false), 0.125f);
    EXPECT_EQ(MarchingCubesMeshingNode::DownsampleThreshold(64, 64, 64, true), 100000.0f);
    // Sides below 4 would leave the coarse volume empty and divide by zero.
    for (uint32_t side : {0u, 1u, 3u})
        EXPECT_EQ(MarchingCubesMeshingNode::DownsampleThreshold(side, side, side, false), 2.0f) << side;
}

TEST(MarchingCubesMeshingNodeTest, GridSidesAreRaisedToFourAndTheOctreeIsACube)
{
    MarchingCubesMeshingNode node;
    node.m_gridWidth = 2;
    node.m_gridHeight = 0;
    node.m_gridDepth = 100;
    uint32_t w, h, d;
    node.EffectiveGridSize(w, h, d);
    // Only sides below 4 change: 2 and 0 become 4, while 100 passes through without rounding to a
    // power of two.
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(d, 100u);

    // The octree method meshes surface nets over a cube of the width.
    node.m_gridWidth = 40;
    node.SetMeshGenerationMethod(MarchingCubesMeshingNode::kOctreeSurfaceNetsMethod);
    RenderContext ctx;
    RenderManager manager;
    node.SetActiveFlag(true);
    node.SetEndTime(100000);
    // The mode and the mesher's setting are read after submission, so each change of method is
    // followed by another one.
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_TRUE(node.IsOctreeMode());
    EXPECT_EQ(node.GetMesher().m_mode, MarchingCubes::kSurfaceNets);
    node.EffectiveGridSize(w, h, d);
    // The height was 0 and the depth 100; both now follow the width of 40.
    EXPECT_EQ(h, 40u);
    EXPECT_EQ(d, 40u);
    node.SetMeshGenerationMethod(MarchingCubesMeshingNode::kMarchingCubesMethod);
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_FALSE(node.IsOctreeMode());
    EXPECT_EQ(node.GetMesher().m_mode, MarchingCubes::kMarchingCubes);
}

TEST(MarchingCubesMeshingNodeTest, SubmissionWithoutAPreRenderJobReportsIt)
{
    MarchingCubesMeshingNode node;
    RenderContext ctx;
    RenderManager manager;
    const std::vector<TestSupport::CapturedReport> reports =
        MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    // Fatal, because the next line reads the first report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    // The submission must stop before it queues anything; a post job or an element left behind
    // would belong to a frame that was never prepared.
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_postRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
