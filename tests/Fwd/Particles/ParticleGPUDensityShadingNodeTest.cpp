/*
 * Makes a density shading node on the stack and reads back what it exposes on the CPU. The tests
 * compare addresses for the order of inputs and envelopes, counts for the slice geometry, and the
 * translation row of the transform that places the grid.
 */
#include <gtest/gtest.h>

#include "Fwd/Particles/Shading/ParticleGPUDensityShadingNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Scenegraph/Graph/Node.h"

// Density shading without a device: its inputs and envelopes, its slice
// geometry and where its grid lies.

namespace Halvenmark::Fwd {
namespace {

TEST(ParticleGPUDensityShadingNodeTest, BoundsNodeComesBeforeAffectedEmitters)
{
    ParticleGPUDensityShadingNode node;
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 5);
    EXPECT_EQ(inputs[0], &node.m_boundsNode);
    EXPECT_EQ(inputs[1], &node.m_affectedEmitters);
    EXPECT_EQ(node.m_boundsNode.m_connectionLimit, 1);
    EXPECT_TRUE(node.m_boundsNode.AllowsNodeType(Scenegraph::Node().GetNodeTypeId()));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GT(count, 0);
    EXPECT_EQ(envelopes[count - 1], &node.m_densityScale);
    EXPECT_EQ(node.m_densityScale.m_currentValue, 1.0f);
}

TEST(ParticleGPUDensityShadingNodeTest, TheSliceGeometryDrawsOneQuadPerSlice)
{
    ParticleGPUDensityShadingNode node;
    EXPECT_EQ(node.GetGridResolution(), 128u);
    ASSERT_NE(node.GetSliceGeometry(), nullptr);
    // A resolution of 128 gives 128 slices, and a quad is two triangles without shared vertices:
    // 128 x 6 = 768 vertices and 128 x 2 = 256 primitives.
    EXPECT_EQ(node.GetSliceGeometry()->m_vertexCount, 768u);
    EXPECT_EQ(node.GetSliceGeometry()->m_primitiveCount, 256u);
}

TEST(ParticleGPUDensityShadingNodeTest, TheGridFollowsTheBoundsNodeElseTheNodeItself)
{
    ParticleGPUDensityShadingNode node;
    node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(node.GetGridTransform().m[3][0], 1.0f);
    EXPECT_EQ(node.GetGridTransform().m[3][2], 3.0f);
    Scenegraph::Node bounds;
    bounds.m_worldMatrix.SetTranslation(-4.0f, 0.0f, 0.0f);
    node.m_boundsNode.AddNode(&bounds);
    // The linked node replaces the node's own transform and isn't added to it: x is -4 and not -3,
    // and z falls from 3 to 0.
    EXPECT_EQ(node.GetGridTransform().m[3][0], -4.0f);
    EXPECT_EQ(node.GetGridTransform().m[3][2], 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
