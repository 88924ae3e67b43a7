/*
 * Checks the node's static helpers as plain functions, then a default-constructed node's inputs,
 * envelopes and settings. The helpers build on each other: AxisDirection turns an axis number into
 * a direction, and LatDirection, UpDirection and SlicePosition take that direction. UpdatedAxes
 * instead carries state between calls in a counter the caller owns.
 */
#include "Fwd/GlobalIllumination/VoxelGlobalIlluminationNode.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Core/System/NodeInput.h"
#include "Scenegraph/Graph/Envelope.h"

// The voxel illumination node's rules on the CPU: the resolution it keeps,
// the axes a frame rebuilds, the axis and slice tables and its
// declarations.

namespace Halvenmark::Fwd {
namespace {

using Node = VoxelGlobalIlluminationNode;

TEST(VoxelGlobalIlluminationNodeTest, TheResolutionIsHeldTo64Through256)
{
    const uint32_t cases[][2] = {{0, 64}, {32, 64}, {64, 64}, {128, 128}, {200, 200}, {256, 256}, {512, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(Node::ClampResolution(c[0]), c[1]) << c[0];
}

TEST(VoxelGlobalIlluminationNodeTest, StaggeringRebuildsAxisKModSixInFrameK)
{
    // UpdatedAxes takes the counter by reference and moves it on, so one variable must live across
    // the loop. Fourteen frames wrap twice: frame 13 expects bit 13 % 6 = 1, a mask of 2.
    uint32_t next = 0;
    for (uint32_t frame = 0; frame < 14; ++frame)
        EXPECT_EQ(Node::UpdatedAxes(true, next), 1u << (frame % 6)) << frame;
    // Unstaggered, every frame rebuilds all six and starts again at 0.
    next = 4;
    // 0x3F has the six low bits set, one for each axis. Starting from 4 shows that a full rebuild
    // resets the counter instead of leaving it alone.
    EXPECT_EQ(Node::UpdatedAxes(false, next), 0x3Fu);
    EXPECT_EQ(Node::UpdatedAxes(true, next), 1u) << "the axis after a full frame is 0";
}

TEST(VoxelGlobalIlluminationNodeTest, AxesAndTheirSlices)
{
    struct Case
    {
        Node::Int3 d, lat, up;
        uint32_t firstSlice;
    };
    constexpr uint32_t n = 64;
    const Case cases[] = {
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, n - 1},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0},      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, n - 1},
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 0},      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, n - 1},
    };
    for (uint32_t axis = 0; axis < 6; ++axis)
    {
        SCOPED_TRACE(axis);
        const Case& c = cases[axis];
        EXPECT_EQ(Node::AxisDirection(axis), c.d);
        EXPECT_EQ(Node::LatDirection(c.d), c.lat);
        EXPECT_EQ(Node::UpDirection(c.d), c.up);
        EXPECT_EQ(Node::SlicePosition(c.d, 0, n), c.firstSlice);
        // Negative axes walk the slices upwards and positive ones downwards. With n = 64, +x
        // starts at slice 63 and ends at 63 - 63 = 0.
        EXPECT_EQ(Node::SlicePosition(c.d, n - 1, n), n - 1 - c.firstSlice);
    }
}

TEST(VoxelGlobalIlluminationNodeTest, InputsEnvelopesAndDefaults)
{
    Node node;
    Core::NodeInput* inputs[6] = {};
    // The count is asserted before indexing, as unfilled entries stay null. A larger count is
    // allowed; only the first two positions are fixed.
    ASSERT_GE(node.GetInputs(inputs, 6), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Objects");
    EXPECT_STREQ(inputs[1]->GetName(), "Triangle Octree");
    // The factor of 2 makes the code a multiple of 211 and not 211 itself, so an input that
    // compared for equality would fail.
    EXPECT_TRUE(inputs[0]->AllowsNodeType(211u * 2u));
    EXPECT_TRUE(inputs[1]->AllowsNodeType(1423u * 2u));
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1000);
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1);
    Core::Envelope* envelopes[6] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 6), 4);
    const char* const names[] = {"Previous Frame Blend", "Emissive Surface Intensity Scale",
                                 "Direct Illumination Scale", "Indirect Illumination Scale"};
    const float defaults[] = {0.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(envelopes[i]->m_name, names[i]);
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[i])->m_currentValue, defaults[i]);
    }
    EXPECT_EQ(node.m_resolution, 128u);
    EXPECT_EQ(node.m_renderJob->GetOrder(), 7000000);
}

} // namespace
} // namespace Halvenmark::Fwd
