/*
 * Checks the node's static functions against literal numbers, then one default-constructed node,
 * with no device or scene set up. Tables of input and result pairs run on both sides of each
 * limit, so a moved clamp shows up as a failed row. Exact comparison is used where the result is a
 * clamp limit, a table entry or a power of two, and a tolerance where trigonometry or a matrix is
 * involved. The tests share no state and can run in any order.
 */
#include "Fwd/GlobalIllumination/VoxelConeRaytraceNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/System/NodeInput.h"
#include "Scenegraph/Graph/Envelope.h"

// The voxel cone node's rules on the CPU: the cones, the sizes and clamps
// its parameters follow, the tree and octant tables, the grid placement and
// its declarations.

namespace Halvenmark::Fwd {
namespace {

using Node = VoxelConeRaytraceNode;

TEST(VoxelConeRaytraceNodeTest, ConeVectorsAreOneAlongTheNormalAndNineAroundIt)
{
    Core::Vector4 cones[Node::kConeCount];
    Node::ConeVectors(cones);
    EXPECT_EQ(cones[0].x, 0.0f);
    EXPECT_EQ(cones[0].y, 1.0f);
    EXPECT_EQ(cones[0].z, 0.0f);
    EXPECT_EQ(cones[0].w, 1.0f);
    // Cones 1 and 2, hence the k + 1 below. The second is the first turned about Y by 40 degrees,
    // a ninth of a turn: 0.556586 / 0.663313 = tan 40.
    const float expected[][4] = {{0.0f, 0.500227f, 0.865894f, 0.7f}, {0.556586f, 0.500227f, 0.663313f, 0.7f}};
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k + 1);
        EXPECT_NEAR(cones[k + 1].x, expected[k][0], 1e-6f);
        EXPECT_NEAR(cones[k + 1].y, expected[k][1], 1e-6f);
        EXPECT_NEAR(cones[k + 1].z, expected[k][2], 1e-6f);
        EXPECT_EQ(cones[k + 1].w, expected[k][3]);
    }
    for (uint32_t k = 1; k < Node::kConeCount; ++k)
    {
        const Core::Vector4& c = cones[k];
        EXPECT_NEAR(c.x * c.x + c.y * c.y + c.z * c.z, 1.0f, 1e-6f) << k;
        // The tolerance is needed because y = 0.500227 is not exactly cos 60: it gives about
        // 59.985 degrees.
        EXPECT_NEAR(std::acos(c.y) * 180.0f / 3.14159265f, 60.0f, 0.1f) << k;
    }
}

TEST(VoxelConeRaytraceNodeTest, ResolutionOptionsAndTheVoxelDiameter)
{
    // The sizes are 64 << option with the option held to 0..2. The clamp has to come before any
    // shift, as shifting a 32-bit value by 32 or by -1 is undefined.
    const int32_t options[][2] = {{0, 64}, {1, 128}, {2, 256}, {3, 256}, {32, 256}, {-1, 64}};
    for (const auto& o : options)
        EXPECT_EQ(Node::GridResolutionForOption(o[0]), uint32_t(o[1])) << o[0];
    // Half a voxel of a grid one unit wide: 0.5 / 256 = 0.001953125. Powers of two are exact in
    // floats, so equality holds.
    EXPECT_EQ(Node::MinVoxelDiameter(256), 0.001953125f);
    EXPECT_EQ(Node::MinVoxelDiameter(64), 0.0078125f);
    const int32_t levels[][2] = {{-3, 0}, {0, 0}, {5, 5}, {6, 5}, {100, 5}};
    for (const auto& l : levels)
        EXPECT_EQ(Node::ClampShowMipLevel(l[0]), uint32_t(l[1])) << l[0];
}

TEST(VoxelConeRaytraceNodeTest, TracingParametersAreClamped)
{
    struct Case
    {
        float value, coneRadius, startOffset, maxDistance;
    };
    // Rows sit below, inside and above the ranges: cone radius 0.05..1, start offset 0.01..100,
    // distance 0.01..10. The value 20 is kept as an offset but cut to 1 and 10 for the other two.
    const Case cases[] = {{0.0f, 0.05f, 0.01f, 0.01f},
                          {0.5f, 0.5f, 0.5f, 0.5f},
                          {20.0f, 1.0f, 20.0f, 10.0f},
                          {500.0f, 1.0f, 100.0f, 10.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Node::ClampConeRadius(c.value), c.coneRadius);
        EXPECT_EQ(Node::ClampRayStartOffset(c.value), c.startOffset);
        EXPECT_EQ(Node::ClampMaxRayDistance(c.value), c.maxDistance);
    }
    const uint32_t steps[][2] = {{0, 10}, {5, 10}, {10, 10}, {90, 90}, {256, 256}, {900, 256}};
    for (const auto& s : steps)
        EXPECT_EQ(Node::ClampGlossySteps(s[0]), s[1]) << s[0];
}

TEST(VoxelConeRaytraceNodeTest, OctantListsHoldTheLayerRoundedUpPastItsLow16Bits)
{
    // 640 x 360 = 230400 is 3.5 blocks of 65536, so 4 blocks are held.
    EXPECT_EQ(Node::GlossyRaysPerOctant(640, 360), 262144u);
    EXPECT_EQ(Node::GlossyRaysPerOctant(1920, 1080), 2097152u);
    EXPECT_EQ(Node::GlossyRaysPerOctant(8, 8), 65536u);
    // An exact multiple still moves up a whole block: 65536 becomes 131072, not 65536.
    EXPECT_EQ(Node::GlossyRaysPerOctant(256, 256), 131072u);
}

TEST(VoxelConeRaytraceNodeTest, OnlyPlainOcclusionLeavesTheSurfaceColourOut)
{
    for (int32_t mode = 0; mode <= 4; ++mode)
        EXPECT_EQ(Node::MaterialColourBlendAmount(mode), mode == 0 ? 0.0f : 1.0f) << mode;
}

TEST(VoxelConeRaytraceNodeTest, TreesFaceTheirAxesAndOctantsReadTheTreesFacingThem)
{
    // Index c is the axis c / 2 with the sign in its low bit, negative first: 4 is -Z, 5 is +Z.
    const float directions[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (uint32_t c = 0; c < 6; ++c)
    {
        SCOPED_TRACE(c);
        const Core::Vector3 facing = Node::TreeDirection(c), tracing = Node::DiffuseAxisVector(c);
        EXPECT_EQ(facing.x, directions[c][0]);
        EXPECT_EQ(facing.y, directions[c][1]);
        EXPECT_EQ(facing.z, directions[c][2]);
        // A cone travelling along the tracing vector meets the surfaces the
        // tree holds.
        EXPECT_EQ(tracing.x, -facing.x);
        // Negating a zero component gives -0.0, which compares equal to 0.0.
        EXPECT_EQ(tracing.y, -facing.y);
        EXPECT_EQ(tracing.z, -facing.z);
    }
    // Bits 0, 1 and 2 of the octant pick the sign on x, y and z. Octant 5 (binary 101) takes 1, 2
    // + 0 and 4 + 1, so {1, 2, 5}.
    const std::array<uint32_t, 3> trees[8] = {{0, 2, 4}, {1, 2, 4}, {0, 3, 4}, {1, 3, 4},
                                              {0, 2, 5}, {1, 2, 5}, {0, 3, 5}, {1, 3, 5}};
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(Node::OctantTrees(k), trees[k]) << k;
}

TEST(VoxelConeRaytraceNodeTest, TheGridEnclosesTheBoundsWithAMargin)
{
    // The bounds are flat on z on purpose. Each half extent grows by 5 percent plus 0.1, so x
    // gives 2 x 1.05 + 0.1 = 2.2 and z still gets 0.1; without the constant part the grid would
    // have no depth to map to 0..1.
    const Core::Matrix grid = Node::GridMatrixOfBounds(Core::Vector3(-1, 0, 2), Core::Vector3(3, 2, 2));
    const Core::Matrix toTexture = Node::GridTransformFor(grid);
    // Half extents 2.2, 1.15, 0.1 about (1, 1, 2).
    struct Case
    {
        Core::Vector3 world, texture;
    };
    const Case cases[] = {{{1, 1, 2}, {0.5f, 0.5f, 0.5f}},
                          {{-1.2f, -0.15f, 1.9f}, {0, 0, 0}},
                          {{3.2f, 2.15f, 2.1f}, {1, 1, 1}}};
    for (const Case& c : cases)
    {
        Core::Vector3 t;
        Core::Vector3TransformPoint(t, c.world, toTexture);
        EXPECT_NEAR(t.x, c.texture.x, 1e-5f);
        EXPECT_NEAR(t.y, c.texture.y, 1e-5f);
        EXPECT_NEAR(t.z, c.texture.z, 1e-5f);
    }
}

TEST(VoxelConeRaytraceNodeTest, DeclaresItsInputsEnvelopesAndDefaults)
{
    Node node;
    Core::NodeInput* inputs[8] = {};
    // Must stop the test on failure: the loop below dereferences the first four entries, and
    // unfilled ones stay null.
    ASSERT_GE(node.GetInputs(inputs, 8), 4);
    const char* names[] = {"Objects", "Bounding Box", "Environment Map", "Point Cache"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    for (uint32_t prime : {211u, 727u, 1973u, 1627u, 2089u})
        EXPECT_TRUE(node.m_objectsInput.AllowsNodeType(prime)) << prime;
    EXPECT_TRUE(node.m_environmentMapInput.AllowsNodeType(2239));
    EXPECT_TRUE(node.m_pointCacheInput.AllowsNodeType(2311));
    Core::Envelope* envelopes[16] = {};
    // The count is exact because the loop reads both lists by index; an envelope added or moved in
    // the node needs the same change in the expected list, order included.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 16), 11);
    const std::vector<std::pair<std::string, float>> expected = {
        {"Brightness", 1.0f},        {"Point Brightness", 1.0f},     {"Envmap Brightness", 1.0f},
        {"Reflection Brightness", 1.0f}, {"Diffuse Brightness", 1.0f}, {"Cone Radius", 0.5f},
        {"Max Ray Distance", 1.0f},  {"Ray Start Offset", 2.0f},     {"Distance Intensity Boost", 0.0f},
        {"Min Roughness", 0.0f},     {"Max Roughness", 1.0f}};
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ(std::string(envelopes[i]->m_name), expected[size_t(i)].first);
        EXPECT_EQ(envelopes[i]->m_currentValue, expected[size_t(i)].second) << expected[size_t(i)].first;
    }
    EXPECT_EQ(node.m_gridResolution, 256u);
    EXPECT_EQ(node.m_glossyConeMaxSteps, 90u);
    EXPECT_EQ(node.m_mode, 0);
    EXPECT_EQ(node.m_dynamic, 1);
    EXPECT_EQ(node.m_numSamples, 1u);
    EXPECT_EQ(VoxelConeGeneratorRenderJob::kOrder, 500);
    EXPECT_EQ(VoxelConeRaytraceRenderJob::kOrder, 25000);
    // A new node has no trees; the scene tests get them by rendering a frame in which the grid has
    // bounds.
    EXPECT_FALSE(node.HasTrees());
}

} // namespace
} // namespace Halvenmark::Fwd
