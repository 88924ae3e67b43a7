/*
 * Calls the heightmap generator root's functions directly on small inputs and compares the answers
 * with worked numbers. The focus functions form a chain: a position becomes a texel, the texel
 * becomes a point on the plane, and the step from the previous texel becomes a plan of rows to
 * scroll and regenerate. The later tests use a node that lacks its pre-render job or its maps and
 * expect it to refuse without queueing or drawing. The tests share no fixture, so their order does
 * not matter.
 */
#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

// The heightmap generator root's answers that need no GPU: its type,
// inputs, envelopes and jobs, the mip pyramid's levels, the focus texel and
// point, the rows a focus move regenerates, and the refusals of submission
// and drawing.
namespace Halvenmark::Fwd {
namespace {

using Plan = MeshingHeightmapGeneratorNode::RegenerationPlan;

TEST(MeshingHeightmapGeneratorNodeTest, TypeInputsEnvelopesAndJobs)
{
    MeshingHeightmapGeneratorNode node;
    // 3 x 601 x 659, the prime the sampled-field roots share.
    EXPECT_EQ(node.GetNodeTypeId(), 1188177u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::kSampledFieldRootPrime));
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));

    Core::NodeInput* inputs[32];
    const int32_t inputCount = node.GetInputs(inputs, 32);
    // The root's own two inputs come first in the list. The count is asserted because the lines
    // below index both entries.
    ASSERT_GE(inputCount, 2);
    EXPECT_EQ(std::string(inputs[0]->m_name), "Focus Mover");
    EXPECT_EQ(std::string(inputs[1]->m_name), "Material");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1);
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1);
    EXPECT_TRUE(inputs[0]->AllowsNodeType(3));
    EXPECT_TRUE(inputs[1]->AllowsNodeType(1667));
    // A plain node tells how many envelopes are inherited, so the root's own can be found after
    // them without a fixed index.
    Scenegraph::Node plain;

    Core::Envelope* base[16];
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    std::vector<Core::Envelope*> envelopes(256);
    const int32_t count = node.GetEnvelopes(envelopes.data(), 256);
    struct Own
    {
        const char* name;
        float value;
    };
    const Own own[8] = {{"Heightmap Scale", 1.0f},       {"Tessellation Distance Scale", 1.0f},
                        {"Max Tessellation", 16.0f},     {"Shader LOD Distance", 1.0f},
                        {"Visible", 1.0f},               {"Render Contours Blend", 0.0f},
                        {"Contour Spacing", 1.0f},       {"Constant Colour Blend", 0.0f}};
    // The order is inherited envelopes, these eight, then the material's. A short count stops the
    // test here, before the loop would dereference unfilled null entries.
    ASSERT_EQ(count, inherited + 8 + node.m_material.GetNumEnvelopes());
    for (int32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(own[i].name);
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), own[i].name);
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, own[i].value);
    }

    // The constructor already creates the four jobs; they are asserted together because their
    // orders are read through the pointers next.
    ASSERT_TRUE(node.m_preRender && node.m_shadowRender && node.m_shadingRender && node.m_postRender);
    EXPECT_EQ(node.m_preRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_shadowRender->GetOrder(), 500);
    EXPECT_EQ(node.m_shadingRender->GetOrder(), 0);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_width, 4096u);
    EXPECT_EQ(node.m_height, 4096u);
    EXPECT_EQ(node.m_alwaysRegenerate, 0);
    EXPECT_EQ(node.m_focusX, 0);
    EXPECT_EQ(node.m_hemisphereColour0.w, 1.0f);
    // Constructing a node makes no maps, even though the default size is already set; they come
    // with a generated frame.
    EXPECT_FALSE(node.HasAllMaps());
}

TEST(MeshingHeightmapGeneratorNodeTest, MipCountFollowsTheWidth)
{
    struct Case
    {
        uint32_t width;
        uint32_t levels;
    };
    // The values fit halving in whole numbers until the width is 128 or less, counting the first
    // level. 257 halves to 128 and has 2 levels, while 258 halves to 129, then 64, and has 3.
    const Case cases[] = {{64, 1}, {128, 1}, {129, 2}, {256, 2}, {257, 2}, {258, 3},
                          {512, 3}, {1024, 4}, {4096, 6}, {8192, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(MeshingHeightmapGeneratorNode::HeightmapMipCount(c.width), c.levels) << c.width;
}

// With scale 10 over 128 texels one texel is 10/64 units; the texel is cut
// to a multiple of 8 toward zero, and the focus point sits on that texel.
TEST(MeshingHeightmapGeneratorNodeTest, FocusTexelAndPointMoveInStepsOfEight)
{
    struct Case
    {
        Core::Vector3 position;
        int32_t texelX;
        int32_t texelY;
        float pointX;
        float pointZ;
    };
    // The texel is (position / 10 + 1) * 64 before the cut. Position 1 gives 70.4, cut to 64,
    // whose point is 0; 1.25 gives exactly 72, whose point is 1.25 again. The height of 3 in the
    // third case has no effect.
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f}, 64, 64, 0.0f, 0.0f},
        {{1.25f, 0.0f, 0.0f}, 72, 64, 1.25f, 0.0f},
        {{0.0f, 3.0f, -1.25f}, 64, 56, 0.0f, -1.25f},
        {{-10.0f, 0.0f, 9.99f}, 0, 120, -10.0f, 8.75f},
        // Beyond the plane's edge the texel keeps counting.
        {{15.0f, 0.0f, 0.0f}, 160, 64, 15.0f, 0.0f},
    };
    Core::Matrix identity;
    identity.SetIdentity();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position.x << ", " << c.position.z);
        // No case expects -1, so an output left unwritten fails the comparison.
        int32_t x = -1, y = -1;
        MeshingHeightmapGeneratorNode::FocusTexel(identity, c.position, 10.0f, 128, 128, x, y);
        EXPECT_EQ(x, c.texelX);
        EXPECT_EQ(y, c.texelY);
        const Core::Vector3 f = MeshingHeightmapGeneratorNode::FocusPoint(identity, x, y, 10.0f, 128, 128);
        EXPECT_NEAR(f.x, c.pointX, 1e-5f);
        EXPECT_NEAR(f.y, 0.0f, 1e-5f);
        EXPECT_NEAR(f.z, c.pointZ, 1e-5f);
    }

    // The node's world matrix carries the position onto its plane and the
    // point back; the drawing matrix is the pure translation to the point.
    MeshingHeightmapGeneratorNode node;
    node.m_width = node.m_height = 128;
    node.m_heightmapScale.m_currentValue = 10.0f;
    // The mover at x 101.25 is 1.25 from the node's origin, which gives texel 72 as in the table.
    // The drawing matrix takes its height, 2, from the node's plane and not from the mover.
    Core::MatrixTranslation(node.m_worldMatrix, 100.0f, 2.0f, 0.0f);
    Scenegraph::Node mover;
    Core::MatrixTranslation(mover.m_worldMatrix, 101.25f, 0.0f, 0.0f);
    node.m_focusMoverInput.AddNode(&mover);
    int32_t dx = 0, dy = 0;
    // The stored focus starts at texel 0, 0, so the first update reports the whole texel as its
    // step. The second, with the mover still, reports zero.
    node.UpdateFocus(dx, dy);
    EXPECT_EQ(node.m_focusX, 72);
    EXPECT_EQ(node.m_focusY, 64);
    EXPECT_EQ(dx, 72);
    EXPECT_EQ(dy, 64);
    const Core::Matrix drawing = node.DrawingMatrix();
    EXPECT_NEAR(drawing.m[3][0], 101.25f, 1e-4f);
    EXPECT_NEAR(drawing.m[3][1], 2.0f, 1e-5f);
    EXPECT_NEAR(drawing.m[3][2], 0.0f, 1e-5f);
    EXPECT_EQ(drawing.m[0][0], 1.0f);
    node.UpdateFocus(dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // The mover is declared after the node and so destroyed first; it is detached while both still
    // exist.
    node.m_focusMoverInput.RemoveNode(&mover);
}

TEST(MeshingHeightmapGeneratorNodeTest, FocusMovesRegenerateOnlyTheExposedRows)
{
    struct Case
    {
        const char* what;
        bool always;
        int32_t dx;
        int32_t dy;
        Plan expected;
    };
    // Expected plans read: everything, rows to scroll, first row, row count. A partial band is 32
    // rows deeper than the move: 8 rows on exposes rows 120 to 127 but regenerates 88 to 127, and
    // 8 back regenerates 0 to 39. For 120 rows on, the band would start at 128 - 120 - 32 = -24,
    // and it is held at row 1, leaving 127 rows. A move of the map's height or more keeps nothing
    // to scroll.
    const Case cases[] = {
        {"no move", false, 0, 0, {false, 0, 0, 0}},
        {"8 rows on", false, 0, 8, {false, 8, 88, 40}},
        {"8 rows back", false, 0, -8, {false, -8, 0, 40}},
        {"120 rows on", false, 0, 120, {false, 120, 1, 127}},
        {"a whole map", false, 0, 128, {true, 0, 0, 128}},
        {"a whole map back", false, 0, -136, {true, 0, 0, 128}},
        // The maps do not scroll sideways: a move in x remakes them.
        {"8 texels sideways", false, 8, 0, {true, 0, 0, 128}},
        {"sideways and on", false, -8, 8, {true, 0, 0, 128}},
        {"always", true, 0, 0, {true, 0, 0, 128}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Plan plan = MeshingHeightmapGeneratorNode::PlanRegeneration(c.always, c.dx, c.dy, 128);
        EXPECT_EQ(plan.m_all, c.expected.m_all);
        EXPECT_EQ(plan.m_scrollRows, c.expected.m_scrollRows);
        EXPECT_EQ(plan.m_firstRow, c.expected.m_firstRow);
        EXPECT_EQ(plan.m_rowCount, c.expected.m_rowCount);
    }
}

TEST(MeshingHeightmapGeneratorNodeTest, SubmissionWithoutAPreRenderJobReportsIt)
{
    MeshingHeightmapGeneratorNode node;
    RenderContext ctx;
    ctx.m_time = 2.5f;
    RenderManager manager;
    // With this pass present, shadow and shading jobs would have a post-job list to enter, so its
    // zero count below shows that the refusal comes before they are queued.
    manager.GetOrCreateRenderPass(-5);
    const std::vector<TestSupport::CapturedReport> reports =
        MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.FindRenderPass(-5)->m_postJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
    // The time is stored before the refusal.
    EXPECT_EQ(node.m_storedTime, 2.5f);
}

// Without a node the element draws itself; a node draws nothing (and says
// so) without its maps in every pass.
TEST(MeshingHeightmapGeneratorNodeTest, DrawCallbackAnswers)
{
    RenderContext ctx;
    EXPECT_TRUE(MeshingHeightmapGeneratorNode::DrawCallback(nullptr, nullptr, ctx, nullptr, 0, nullptr));
    MeshingHeightmapGeneratorNode node;
    node.SetActiveFlag(true);
    // With maps, the terrain draws in passes 0, 3 and -5 but not in 1 or -6; without them the
    // answer is the same for all.
    for (int32_t pass : {0, 1, 3, -5, -6, 2})
    {
        // False means the element must not draw itself, not that drawing failed: the callback also
        // returns it after drawing the terrain. Element and manager are null here, so the answer
        // must come without dereferencing them.
        EXPECT_FALSE(MeshingHeightmapGeneratorNode::DrawCallback(&node, nullptr, ctx, nullptr, pass, nullptr)) << pass;
        EXPECT_FALSE(node.DrawTerrain(ctx, nullptr, pass)) << pass;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
