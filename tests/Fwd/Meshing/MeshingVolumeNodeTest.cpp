/*
 * Checks the volume root's CPU-side results without a device. Each test builds its own nodes on
 * the stack, writes their public fields directly and reads the answers back, so the tests share no
 * state. Dispatch sizes and noise texels come from static functions and need no node. Grid
 * placement reads the linked nodes' world matrices at the time of the call, so the order of
 * linking and moving matters there. The last test provokes a failure and checks the captured
 * report.
 */
#include "Fwd/Meshing/MeshingVolumeNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/PerlinNoise.h"
#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

// The volume root's answers that need no GPU: its type, inputs, envelopes
// and job orders, the dispatch sizes of a grid, the grid's placement and
// the noise volume's texels.
namespace Halvenmark::Fwd {
namespace {

TEST(MeshingVolumeNodeTest, TypeInputsEnvelopesAndJobs)
{
    MeshingVolumeNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 1188177u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::kSampledFieldRootPrime));

    Core::NodeInput* inputs[32];
    // Stops the test here if fewer than two inputs were filled in, because the lines below
    // dereference the first two pointers.
    ASSERT_GE(node.GetInputs(inputs, 32), 2);
    EXPECT_EQ(std::string(inputs[0]->m_name), "Bounding Box");
    EXPECT_EQ(std::string(inputs[1]->m_name), "Light");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1);
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1);
    EXPECT_TRUE(inputs[0]->AllowsNodeType(3));
    EXPECT_TRUE(inputs[1]->AllowsNodeType(29));

    Scenegraph::Node plain;
    Core::Envelope* base[16];
    // A plain scenegraph node gives the number of inherited envelopes, which is also the index of
    // the root's first own one. The test therefore still holds if the base class gains envelopes,
    // as long as the arrays have room.
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    Core::Envelope* envelopes[64];
    ASSERT_EQ(node.GetEnvelopes(envelopes, 64), inherited + 7);
    const char* const names[7] = {"Previous Frame Feedback", "Shadow Absorb",       "Ambient Occlusion Distance",
                                  "Ambient Occlusion Amount", "Lighting Brightness", "Distance Alpha Scale",
                                  "Visible"};
    for (int32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), names[i]);
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, 0.0f);
    }

    ASSERT_TRUE(node.m_preRender && node.m_renderJob && node.m_shadowRenderJob && node.m_postRender);
    EXPECT_EQ(node.m_preRender->GetOrder(), 46000);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    struct Bias
    {
        int32_t bias;
        int32_t render;
        int32_t shadow;
    };
    // The jobs exist before the bias is set, so their order has to follow the node's current bias.
    // Render is 100 + bias and shadow 1000 + bias, each held at 0 or above: -150 would put render
    // at -50, so it gives 0, while shadow still gives 850.
    for (const Bias& b : {Bias{0, 100, 1000}, Bias{50, 150, 1050}, Bias{-150, 0, 850}, Bias{-100, 0, 900},
                          Bias{-2000, 0, 0}})
    {
        node.m_sortKeyBias = b.bias;
        EXPECT_EQ(node.m_renderJob->GetOrder(), b.render) << b.bias;
        EXPECT_EQ(node.m_shadowRenderJob->GetOrder(), b.shadow) << b.bias;
    }
    EXPECT_EQ(node.m_gridWidth, 256u);
    EXPECT_TRUE(node.m_renderToScreen && node.m_renderShadows && node.m_renderAmbientOcclusion);
    EXPECT_EQ(node.m_voxelColour.w, 1.0f);
}

// Whole groups over every grid: a grid that is no multiple of 16 still has
// every coarse cell and every column covered.
TEST(MeshingVolumeNodeTest, DispatchesCoverTheWholeGrid)
{
    struct Case
    {
        uint32_t side;
        uint32_t coarse;
        uint32_t coarseGroups;
        uint32_t shadingGroups;
    };
    // Every division rounds up. A side of 102 needs 26 coarse cells of 4, then 7 groups of 4
    // coarse cells, and 13 shading groups of 8 columns. Rounding down would give 25 coarse cells,
    // which reach only cell 100.
    const Case cases[] = {{128, 32, 8, 16}, {256, 64, 16, 32}, {100, 25, 7, 13}, {102, 26, 7, 13},
                          {64, 16, 4, 8},   {4, 1, 1, 1},       {1, 1, 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        const MeshingVolumeNode::DispatchSizes sizes = MeshingVolumeNode::ComputeDispatchSizes(c.side, c.side, c.side);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(sizes.m_coarse[k], c.coarse);
            EXPECT_EQ(sizes.m_coarseGroups[k], c.coarseGroups);
            EXPECT_GE(sizes.m_coarse[k] * 4, c.side);
            EXPECT_GE(sizes.m_coarseGroups[k] * 4, sizes.m_coarse[k]);
        }
        EXPECT_EQ(sizes.m_shadingGroups[0], c.shadingGroups);
        EXPECT_EQ(sizes.m_shadingGroups[1], c.shadingGroups);
        // Shading groups cover columns in x and y, so the depth of the grid never adds groups in
        // z.
        EXPECT_EQ(sizes.m_shadingGroups[2], 1u);
    }
    // Three different sides show up a swapped axis, which the cubic grids above cannot.
    const MeshingVolumeNode::DispatchSizes mixed = MeshingVolumeNode::ComputeDispatchSizes(64, 100, 8);
    EXPECT_EQ(mixed.m_shadingGroups[0], 8u);
    EXPECT_EQ(mixed.m_shadingGroups[1], 13u);
    EXPECT_EQ(mixed.m_coarse[2], 2u);
}

// Grid 0..1 covers the box -1..1 of the bounding node (else the node); a
// linked light turns it about the box's centre and its position does not
// move it.
TEST(MeshingVolumeNodeTest, GridFollowsTheBoxAndTheLightsRotationOnly)
{
    MeshingVolumeNode node;
    Core::MatrixTranslation(node.m_worldMatrix, 10.0f, 0.0f, 0.0f);
    Scenegraph::Node box;
    Core::MatrixScaling(box.m_worldMatrix, 2.0f, 3.0f, 4.0f);
    Scenegraph::Node light;

    // Recomputes the matrix on every call, so each check sees the links and world matrices as they
    // are at that moment.
    auto place = [&](const Core::Vector3& grid) {
        Core::Matrix g;
        node.ComputeGridToWorld(g);
        Core::Vector3 p;
        Core::Vector3TransformPoint(p, grid, g);
        return p;
    };
    auto expectNear = [](const Core::Vector3& a, const Core::Vector3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
    };
    expectNear(place({0, 0, 0}), {9.0f, -1.0f, -1.0f});
    expectNear(place({1, 1, 1}), {11.0f, 1.0f, 1.0f});
    node.m_boundingBoxInput.AddNode(&box);
    // Grid (1, 0.5, 0) is box point (1, 0, -1), scaled by (2, 3, 4) to (2, 0, -4). The node's own
    // shift of 10 no longer counts once a box is linked.
    expectNear(place({1, 0.5f, 0}), {2.0f, 0.0f, -4.0f});

    // A quarter turn about y takes grid +z (the shadow axis) to +x before
    // the box's scale; the light's position changes nothing.
    Core::MatrixRotationY(light.m_worldMatrix, 1.5707963f);
    node.m_lightInput.AddNode(&light);
    const Core::Vector3 turned = place({0.5f, 0.5f, 1.0f});
    light.m_worldMatrix.m[3][0] = 50.0f;
    light.m_worldMatrix.m[3][1] = -7.0f;
    expectNear(place({0.5f, 0.5f, 1.0f}), turned);
    // The length 2 proves the order: turning first puts the point on x, where the scale is 2,
    // while scaling first would give 4. The absolute value leaves the direction of the turn open.
    EXPECT_NEAR(std::fabs(turned.x), 2.0f, 1e-5f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-5f);
    // Locals are destroyed in reverse order, so the light and the box go before the node;
    // unlinking them first leaves no link to a destroyed node.
    node.m_lightInput.RemoveNode(&light);
    node.m_boundingBoxInput.RemoveNode(&box);
}

// Four generators seeded 1 to 4; the channels packed a3, a1, a2, a4 from
// the top byte down.
TEST(MeshingVolumeNodeTest, NoiseTexelsPackTheFourGenerators)
{
    const std::vector<uint32_t> texels = MeshingVolumeNode::NoiseTexels();
    ASSERT_EQ(texels.size(), 32u * 32u * 32u);
    Core::PerlinNoise generators[4];
    for (uint32_t k = 0; k < 4; ++k)
        generators[k].Init(k + 1);
    struct At
    {
        uint32_t x, y, z;
    };
    // The point with three different coordinates catches swapped axes, and the last one is the
    // final texel of the volume.
    for (const At& at : {At{0, 0, 0}, At{5, 0, 0}, At{3, 17, 29}, At{31, 31, 31}})
    {
        uint32_t a[4];
        for (int k = 0; k < 4; ++k)
        {
            const float n = generators[k].Noise3(float(at.x) / 32.0f, float(at.y) / 32.0f, float(at.z) / 32.0f);
            // Negative noise becomes 0 and the fraction is cut off, so 0.5 gives 127. No channel
            // exceeds 255, which keeps the packed bytes from overlapping.
            a[k] = uint32_t(std::clamp(n, 0.0f, 1.0f) * 255.0f);
        }
        EXPECT_EQ(texels[(at.z * 32 + at.y) * 32 + at.x], a[2] << 24 | a[0] << 16 | a[1] << 8 | a[3])
            << at.x << ", " << at.y << ", " << at.z;
    }
    // Not one generator four times: the channels differ somewhere.
    EXPECT_TRUE(std::any_of(texels.begin(), texels.end(), [](uint32_t t) { return (t >> 24) != (t & 0xFF); }));
}

TEST(MeshingVolumeNodeTest, SubmissionWithoutAPreRenderJobReportsIt)
{
    MeshingVolumeNode node;
    RenderContext ctx;
    ctx.m_time = 3.0f;
    RenderManager manager;
    const std::vector<TestSupport::CapturedReport> reports =
        MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
    // The context's time still reaches the node although the submission queued no pre-render job.
    EXPECT_EQ(node.m_time, 3.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
