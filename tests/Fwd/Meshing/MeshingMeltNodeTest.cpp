/*
 * Checks the parts of the melt node that are plain CPU work. The pass count and blend and the
 * coarse group count are static functions of a number, tested without a node. The other two tests
 * construct one: the first reads its lists of inputs and envelopes, and the second follows the
 * world-to-grid matrix before and after a box is linked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/System/NodeInput.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Scenegraph/Graph/Node.h"

// The melt operator without a device: its passes, inputs, envelopes and grid
// transform.
namespace Halvenmark::Fwd::MeltTesting {

TEST(MeshingMeltNodeTest, IterationsRunTheirIntegerPartPlusOnePassesAndBlendTheLast)
{
    const struct
    {
        float iterations;
        std::vector<float> blends;
    } cases[] = {{0.0f, {0.0f}}, {2.5f, {1.0f, 1.0f, 0.5f}}, {1.0f, {1.0f, 0.0f}}, {-3.0f, {0.0f}}, {0.25f, {0.25f}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.iterations);
        ASSERT_EQ(MeshingMeltNode::PassCount(c.iterations), int32_t(c.blends.size()));
        for (size_t p = 0; p < c.blends.size(); ++p)
            EXPECT_FLOAT_EQ(MeshingMeltNode::PassBlend(c.iterations, int32_t(p)), c.blends[p]);
    }
    // Iterations are capped at 64, plus the one extra pass. The last blend shows the cap as well:
    // 64 - 64 is 0, where an uncapped 100 - 64 would give 1.
    EXPECT_EQ(MeshingMeltNode::PassCount(100.0f), 65);
    EXPECT_EQ(MeshingMeltNode::PassBlend(100.0f, 63), 1.0f);
    EXPECT_EQ(MeshingMeltNode::PassBlend(100.0f, 64), 0.0f);
    // A 128-cell grid: a 32-cell coarse grid in 8 groups per axis, at most
    // 32768 blocks to blur.
    EXPECT_EQ(MeshingMeltNode::CoarseGroups(128), 8u);
    EXPECT_EQ(MeshingMeltNode::CoarseGroups(16), 1u);
}

TEST(MeshingMeltNodeTest, ListsItsInputsAndEnvelopes)
{
    MeshingMeltNode node;
    Core::NodeInput* inputs[64] = {};
    const int32_t count = node.GetInputs(inputs, 64);
    ASSERT_GE(count, 5);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Source Procedural Root");
    EXPECT_EQ(std::string(inputs[1]->GetName()), "Bounding Box");
    EXPECT_TRUE(inputs[0]->AllowsNodeType(MeshingMeltNode::kRootPrime));
    Core::Envelope* envelopes[64] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(envelopeCount, 4);
    // The envelopes are compared by address from the end of the list, so any that come before the
    // node's own do not shift the check.
    EXPECT_EQ(envelopes[envelopeCount - 4], &node.m_csgBlendWeight);
    EXPECT_EQ(envelopes[envelopeCount - 1], &node.m_iterations);
    EXPECT_EQ(node.GetNodeTypeId() % 2273u, 0u);
}

TEST(MeshingMeltNodeTest, TheBoundingBoxLinkPlacesTheGrid)
{
    MeshingMeltNode node;
    Core::Matrix worldToGrid;
    float scale = 0.0f;
    node.GetGridTransform(Core::Matrix(), worldToGrid, scale);
    Core::Vector3 p;
    // Without a link the grid covers -1 to 1 in world space, mapped to 0 to 1, so the corner (1,
    // 1, 1) lands on 1.
    Core::Vector3TransformPoint(p, Core::Vector3(1, 1, 1), worldToGrid);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_EQ(scale, 1.0f);

    Scenegraph::Node box;
    Core::MatrixScaling(box.m_worldMatrix, 2.0f, 2.0f, 2.0f);
    // Scaled by 2 and moved by 3 along x, the box runs from 1 to 5 in x and from -2 to 2 in y and
    // z. The two points below are its opposite corners and must map to 0 and 1.
    box.m_worldMatrix.m[3][0] = 3.0f;
    node.m_boundingBoxInput.AddNode(&box);
    node.GetGridTransform(Core::Matrix(), worldToGrid, scale);
    Core::Vector3TransformPoint(p, Core::Vector3(1, -2, -2), worldToGrid);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    Core::Vector3TransformPoint(p, Core::Vector3(5, 2, 2), worldToGrid);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 1.0f, 1e-6f);
    EXPECT_EQ(scale, 1.0f);
    // The box is destroyed before the node, being declared later, so the link is taken out first.
    node.m_boundingBoxInput.RemoveNode(&box);
}

} // namespace Halvenmark::Fwd::MeltTesting
