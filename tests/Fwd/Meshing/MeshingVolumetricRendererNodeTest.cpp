/*
 * Checks the results of the volumetric renderer node that can be computed on the CPU, against
 * literal tables. Two tests construct a node and read its type, inputs, render jobs and envelopes;
 * the others call static functions or read the blur constants, so they need no node. The tests
 * share no state and can run in any order. Table-driven cases wrap each row in a trace, so a
 * failed expectation names the row that caused it.
 */
#include "Fwd/Meshing/MeshingVolumetricRendererNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightNode.h"

// The volumetric renderer's answers that need no GPU: its type, inputs,
// envelopes and job orders, the grids of a view and of a light, the light
// projections and the shadow blur's weights.
namespace Halvenmark::Fwd {
namespace {

TEST(MeshingVolumetricRendererNodeTest, TypeInputsAndJobOrders)
{
    MeshingVolumetricRendererNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3438321u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::kGeneratorRootPrime));
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));

    Core::NodeInput* inputs[32];
    // Asserted rather than expected, because the loop below dereferences the first four entries,
    // which stay uninitialised if fewer are returned. More than four inputs is accepted, but these
    // four must come first and in this order.
    ASSERT_GE(node.GetInputs(inputs, 32), 4);
    const struct
    {
        const char* name;
        int32_t limit;
        uint32_t allowed;
    } expected[4] = {{"Procedural Root", 1, 601}, {"Bounding Box", 1, 3}, {"Lights", 1000, 29}, {"Mask", 1000, 0}};
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(std::string(inputs[i]->m_name), expected[i].name);
        EXPECT_EQ(inputs[i]->m_connectionLimit, expected[i].limit);
        // Zero in the table means that no node type is checked for that input, as for Mask; it
        // does not claim that the input refuses every type.
        if (expected[i].allowed)
        {
            EXPECT_TRUE(inputs[i]->AllowsNodeType(expected[i].allowed));
        }
    }

    // Stops the test on a null job, since the lines below dereference all four.
    ASSERT_TRUE(node.m_preRender && node.m_alphaRender && node.m_postRender && node.m_lightingJob);
    EXPECT_EQ(node.m_preRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_alphaRender->GetOrder(), 5000);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_lightingJob->GetOrder(), 25000);
    EXPECT_EQ(node.m_lightingJob->m_node, static_cast<Scenegraph::BaseNode*>(&node));
}

TEST(MeshingVolumetricRendererNodeTest, EnvelopesInOrderWithTheirDefaults)
{
    MeshingVolumetricRendererNode node;
    Scenegraph::Node plain;
    Core::Envelope* base[16];
    // A plain node supplies the number of envelopes that come from the base class. The renderer's
    // own fourteen are then looked up from that index, so an envelope added to the base shifts the
    // start without breaking the table.
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    Core::Envelope* envelopes[64];
    ASSERT_EQ(node.GetEnvelopes(envelopes, 64), inherited + 14);
    const struct
    {
        const char* name;
        float value;
    } expected[14] = {{"Visible", 1.0f},
                      {"Max Depth", 10.0f},
                      {"Alpha", 1.0f},
                      {"Depth Alpha Scale", 20.0f},
                      {"Shadow Absorb", 0.5f},
                      {"Ambient Absorb", 0.2f},
                      {"Ambient Intensity", 0.2f},
                      {"Shadow Scatter", 0.0f},
                      {"Direct Illumination Intensity", 1.0f},
                      {"Shadow Area", 5.0f},
                      {"Shadow Max Distance", 10.0f},
                      {"Error Tolerance", 0.0f},
                      {"Coarse Alpha Threshold", 4.0f},
                      {"Fine Alpha Threshold", 2.0f}};
    for (int32_t i = 0; i < 14; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), expected[i].name);
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, expected[i].value);
    }
    EXPECT_EQ(node.m_volumeSlices, 128);
    EXPECT_EQ(node.m_shadowMapSize, 512);
    EXPECT_EQ(node.m_shadowMapSlices, 256);
}

// At 640 x 360 the coarse grid is an eighth of the view, the spans run in
// 10 x 6 groups and the result is 320 x 180; fewer than eight slices run
// eight.
TEST(MeshingVolumetricRendererNodeTest, ViewGridsFollowTheViewSize)
{
    const struct
    {
        uint32_t width, height;
        int32_t slices;
        // Every division rounds up. For 33 x 17 x 9, an eighth of the view is 5 x 3; groups of
        // four give 2 x 1 x 3, and groups of eight give 1 x 1 spans. The fine size is four times
        // the coarse one, 20 x 12, not half the view, and needs 3 x 2 groups of eight.
        uint32_t coarse[3], level0Groups[3], spanGroups[2], fine[2], fineGroups[2];
    } cases[] = {
        {640, 360, 64, {80, 45, 64}, {20, 12, 16}, {10, 6}, {320, 180}, {40, 23}},
        {640, 360, 4, {80, 45, 8}, {20, 12, 2}, {10, 6}, {320, 180}, {40, 23}},
        {1280, 720, 128, {160, 90, 128}, {40, 23, 32}, {20, 12}, {640, 360}, {80, 45}},
        {33, 17, 9, {5, 3, 9}, {2, 1, 3}, {1, 1}, {20, 12}, {3, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.slices));
        const auto grid = MeshingVolumetricRendererNode::ComputeViewGrid(c.width, c.height, c.slices);
        EXPECT_EQ(grid.m_width, c.coarse[0]);
        EXPECT_EQ(grid.m_height, c.coarse[1]);
        EXPECT_EQ(grid.m_depth, c.coarse[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(grid.m_level0Groups[k], c.level0Groups[k]);
        EXPECT_EQ(grid.m_spanGroups[0], c.spanGroups[0]);
        EXPECT_EQ(grid.m_spanGroups[1], c.spanGroups[1]);
        EXPECT_EQ(grid.m_spanGroups[2], 1u);
        EXPECT_EQ(grid.m_fineWidth, c.fine[0]);
        EXPECT_EQ(grid.m_fineHeight, c.fine[1]);
        EXPECT_EQ(grid.m_fineSpanGroups[0], c.fineGroups[0]);
        EXPECT_EQ(grid.m_fineSpanGroups[1], c.fineGroups[1]);
    }
}

TEST(MeshingVolumetricRendererNodeTest, LightGridsQuarterTheShadowMap)
{
    const auto grid = MeshingVolumetricRendererNode::ComputeLightGrid(512, 256);
    // 512 / 4 = 128 texels a side. Groups of four then give 128 / 4 = 32 across and 256 / 4 = 64
    // in depth, and spans in groups of eight give 128 / 8 = 16.
    EXPECT_EQ(grid.m_coarse, 128u);
    EXPECT_EQ(grid.m_level0Groups[0], 32u);
    EXPECT_EQ(grid.m_level0Groups[2], 64u);
    EXPECT_EQ(grid.m_spanGroups[0], 16u);
    EXPECT_EQ(grid.m_accumulateGroups[0], 64u);
}

bool Finite(const Core::Matrix& m)
{
    // Covers all the entries, including those the projection test does not compare one by one; a
    // NaN fails as well as an infinity.
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// The area counts as at least 0.001 and the cone lies in 0.1 .. 179.9
// degrees, so no light gives an infinite matrix.
TEST(MeshingVolumetricRendererNodeTest, LightProjectionsStayFinite)
{
    using Scenegraph::LightNode;
    const struct
    {
        int32_t type;
        float area, cone;
        // Directional lights expect 1 / area and ignore the cone: 5 gives 0.2, while 0 and -3 both
        // clamp to 0.001 and give 1000. Spot and omni lights expect 1 / tan(cone / 2) and ignore
        // the area: 90 degrees gives 1, 0 clamps to a half angle of 0.05 degrees, and 180 and 400
        // clamp to 89.95.
        float p00;
    } cases[] = {
        {LightNode::Directional, 5.0f, 0.0f, 0.2f},
        {LightNode::Directional, 0.0f, 0.0f, 1000.0f},
        {LightNode::Directional, -3.0f, 90.0f, 1000.0f},
        {LightNode::Spot, 0.0f, 90.0f, 1.0f},
        {LightNode::Spot, 5.0f, 0.0f, 1.0f / std::tan(0.05f * 3.14159265f / 180.0f)},
        {LightNode::Omni, 5.0f, 180.0f, 1.0f / std::tan(89.95f * 3.14159265f / 180.0f)},
        {LightNode::Omni, 5.0f, 400.0f, 1.0f / std::tan(89.95f * 3.14159265f / 180.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", area " + std::to_string(c.area) + ", cone " +
                     std::to_string(c.cone));
        const Core::Matrix p = MeshingVolumetricRendererNode::ComputeLightProjection(c.type, c.area, c.cone, 10.0f);
        EXPECT_TRUE(Finite(p));
        // The tolerance is relative because the expected values run from about 0.0009 to about
        // 1146; one fixed tolerance would be too loose at one end or too strict at the other.
        EXPECT_NEAR(p.m[0][0], c.p00, std::abs(c.p00) * 1e-3f);
        EXPECT_EQ(p.m[1][1], p.m[0][0]);
        if (c.type == LightNode::Directional)
        {
            // Orthographic depth is linear between 0.001 and 10: z = 0.001 maps to 0 and z = 10 to
            // 1, with w staying 1.
            EXPECT_NEAR(p.m[2][2], 1.0f / (10.0f - 0.001f), 1e-6f);
            EXPECT_NEAR(p.m[3][2], -0.001f / (10.0f - 0.001f), 1e-7f);
            EXPECT_EQ(p.m[2][3], 0.0f);
            EXPECT_EQ(p.m[3][3], 1.0f);
        }
        else
        {
            // Perspective depth is divided by w, which equals z here. At z = 10 the numerator is
            // (100 - 0.01) / 9.999 = 10, and 10 / 10 = 1; at z = 0.001 it is 0.
            EXPECT_NEAR(p.m[2][2], 10.0f / (10.0f - 0.001f), 1e-6f);
            EXPECT_NEAR(p.m[3][2], -0.01f / (10.0f - 0.001f), 1e-6f);
            EXPECT_EQ(p.m[2][3], 1.0f);
            EXPECT_EQ(p.m[3][3], 0.0f);
        }
    }
}

TEST(MeshingVolumetricRendererNodeTest, BlurWeightsSumToTheirScalesReciprocal)
{
    float sum = 0.0f;
    for (float w : MeshingVolumetricRendererNode::kBlurWeights)
        sum += w;
    EXPECT_NEAR(sum, 4.64f, 1e-5f);
    // Weights times scale must come to 1, so that blurring a constant value returns that value
    // instead of brightening or darkening it.
    EXPECT_NEAR(sum * MeshingVolumetricRendererNode::kBlurScale, 1.0f, 1e-6f);
    // Symmetric about the centre tap, which weighs 1.
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(MeshingVolumetricRendererNode::kBlurWeights[k], MeshingVolumetricRendererNode::kBlurWeights[10 - k]);
    // The loop above pairs 0 with 10 up to 4 with 6 and leaves out the centre. With the centre at
    // 1, each side adds up to (4.64 - 1) / 2 = 1.82.
    EXPECT_EQ(MeshingVolumetricRendererNode::kBlurWeights[5], 1.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
