/*
 * Pins down the plain CPU arithmetic and the declared interface of the volume renderer, calling it
 * directly and comparing with literal values. Static helpers are checked from arguments alone,
 * while the grid, the light colour and the resolution are read back from a node built inside each
 * test. Scene nodes are linked to that node's inputs by address, so a test that links them also
 * clears the inputs before it ends.
 */
#include "Fwd/Particles/Renderers/ParticleGPUVolumeRenderNode.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Graph/Node.h"

// The volume renderer's rules without a device: its inputs and envelopes,
// the values it hands its programs and the grid it fits to the box.

namespace Halvenmark::Fwd {
namespace {

TEST(ParticleVolumeRenderNodeTest, InputsAndEnvelopesComeInTheirOrder)
{
    ParticleGPUVolumeRenderNode node;
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    // ASSERT leaves the test here, so the null entries of a short list are never dereferenced
    // below.
    ASSERT_GE(inputCount, 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Light Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Bounding Box");
    EXPECT_STREQ(inputs[2]->GetName(), "Rendered Emitters");

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const std::vector<std::string> tail = {"Luminance Randomness", "Sort Key Value", "Particle Size",
                                           "Rotation Randomness",  "Motion Blur Amount", "Voxel Size",
                                           "Particle Alpha",       "Shadow Alpha",       "Fog Near Distance",
                                           "Fog Range"};
    ASSERT_GE(count, int32_t(tail.size()));
    // Compares only the end of the list, so envelopes may be added ahead of these ten without
    // breaking the test. The ASSERT above also keeps the unsigned index from wrapping when fewer
    // come back.
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(std::string(envelopes[count - tail.size() + i]->m_name), tail[i]) << i;
    EXPECT_FLOAT_EQ(node.m_voxelSize.m_currentValue, 0.02f);
    EXPECT_EQ(node.GetResolution(), 512u);
    // The programs assume 8-voxel tiles; the member takes that at the
    // first render.
    EXPECT_EQ(node.GetTileSize(), 16u);
    EXPECT_TRUE(node.RendersInPass(-7));
    EXPECT_TRUE(node.RendersInPass(1));
    EXPECT_TRUE(node.AddsParticleRenderElement());
}

TEST(ParticleVolumeRenderNodeTest, DispatchesOverTheCapacityFoldIntoY)
{
    struct Case
    {
        uint32_t capacity, x, y;
    };
    // A group takes 64 particles, and Direct3D 11 allows at most 65535 groups per dimension.
    // 4194240 / 64 = 65535 still fits in x; 4194304 / 64 = 65536 does not and becomes 32768 x 2.
    const Case cases[] = {{64, 1, 1}, {4096, 64, 1}, {4194240, 65535, 1}, {4194304, 32768, 2}, {16777216, 32768, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        const ShaderStructures::ParticleDispatch d = ParticleGPUVolumeRenderNode::ParticleDispatchSize(c.capacity);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        // The groups must cover the capacity exactly, with no particle left over and no group
        // idle.
        EXPECT_EQ(uint64_t(d.x) * d.y * 64, c.capacity);
    }
}

TEST(ParticleVolumeRenderNodeTest, ParameterRules)
{
    EXPECT_FLOAT_EQ(ParticleGPUVolumeRenderNode::VoxelSizeParameter(0.02f), 0.02f);
    EXPECT_FLOAT_EQ(ParticleGPUVolumeRenderNode::VoxelSizeParameter(0.0001f), 0.0001f);
    EXPECT_FLOAT_EQ(ParticleGPUVolumeRenderNode::VoxelSizeParameter(-3.0f), 0.0001f);
    // The scale is the reciprocal of the range: 4 gives 0.25, and 0 gives a finite 10000, which is
    // 1 / 0.0001.
    EXPECT_FLOAT_EQ(ParticleGPUVolumeRenderNode::FogDistanceScale(0.0f), 10000.0f);
    EXPECT_FLOAT_EQ(ParticleGPUVolumeRenderNode::FogDistanceScale(4.0f), 0.25f);
    // The component of largest magnitude picks the axis and its sign is ignored: -0.9 beats 0.2
    // and 0.1, giving axis 0.
    EXPECT_EQ(ParticleGPUVolumeRenderNode::SliceAxis(Core::Vector3(0.1f, -0.2f, 0.9f)), 2u);
    EXPECT_EQ(ParticleGPUVolumeRenderNode::SliceAxis(Core::Vector3(-0.9f, 0.2f, 0.1f)), 0u);
    EXPECT_EQ(ParticleGPUVolumeRenderNode::SliceAxis(Core::Vector3(0.1f, -0.7f, 0.5f)), 1u);

    ParticleGPUVolumeRenderNode node;
    const int32_t requested[] = {512, 64, 70, 3, 0, -8, 100000};
    // 70 comes down to 64, anything under 8, negatives included, becomes 8, and 100000 stops at
    // 2048. One node takes all the requests in turn, so a result must not depend on the one
    // before.
    const uint32_t kept[] = {512, 64, 64, 8, 8, 8, 2048};
    for (size_t i = 0; i < std::size(requested); ++i)
    {
        node.SetResolution(requested[i]);
        EXPECT_EQ(node.GetResolution(), kept[i]) << requested[i];
    }
}

// The grid follows the box and turns with the first light, whose position
// does not count; without a light the box alone places it.
TEST(ParticleVolumeRenderNodeTest, TheGridFollowsTheBoxAndTurnsWithTheLight)
{
    ParticleGPUVolumeRenderNode node;
    // Starts at zero so that the white below can only have been written by the call.
    Core::Vector4 colour(0, 0, 0, 0);
    EXPECT_EQ(node.GetGridMatrix(&colour), Core::Matrix());
    EXPECT_EQ(colour, Core::Vector4(1, 1, 1, 1));

    Scenegraph::Node box;
    box.m_worldMatrix.m[0][0] = 2.0f;
    box.m_worldMatrix.m[3][1] = 4.0f;
    node.m_boundingBox.AddNode(&box);
    Scenegraph::LightNode light;
    light.m_worldMatrix.SetRotationX(1.5707964f);
    light.m_worldMatrix.m[3][0] = 7.0f;
    light.m_brightness.m_currentValue = 2.0f;
    light.m_colourG.m_currentValue = 0.25f;
    node.m_lightNode.AddNode(&light);
    const Core::Matrix grid = node.GetGridMatrix(&colour);
    Core::Matrix rotation;
    rotation.SetRotationX(1.5707964f);
    // The light's offset of 7 is absent here, so a grid that picked up its position would fail.
    // Matrix order matters too, because the box carries an offset of its own.
    const Core::Matrix expected = box.m_worldMatrix * rotation;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(grid.m[r][c], expected.m[r][c], 1e-6f) << r << c;
    // Each channel is multiplied by the brightness, which is also stored in w: green is 0.25 x 2 =
    // 0.5.
    EXPECT_EQ(colour, Core::Vector4(2.0f, 0.5f, 2.0f, 2.0f));

    // Anything else first on "Light Node" is no light.
    node.m_lightNode.ClearNodes();
    Scenegraph::Node notALight;
    node.m_lightNode.AddNode(&notALight);
    EXPECT_EQ(node.GetGridMatrix(&colour), box.m_worldMatrix);
    EXPECT_EQ(colour, Core::Vector4(1, 1, 1, 1));
    // The linked nodes are declared after the renderer and so destroyed before it; clearing leaves
    // it no pointers to them.
    node.m_lightNode.ClearNodes();
    node.m_boundingBox.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
