/*
 * Exercises the parts of MeshingReactionDiffusionNode that run on the CPU alone, each test with a
 * node of its own and no shared state. Lists are read by letting the node fill an array, the grid
 * transform is checked by the points it maps, and ModeFor by a table of its flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/System/NodeInput.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"

// The reaction-diffusion primitive without a device: its inputs and
// envelopes, the grid transform and the restrictor mode.
namespace Halvenmark::Fwd::ReactionDiffusionTesting {

TEST(MeshingReactionDiffusionNodeTest, ListsItsInputsFirstAndCountsEveryEntry)
{
    MeshingReactionDiffusionNode node;
    Core::NodeInput* inputs[64] = {};
    const int32_t count = node.GetInputs(inputs, 64);
    // The node's own three inputs come first and further ones follow them, so only the front of
    // the list is compared by name.
    ASSERT_GE(count, 6);
    const std::vector<std::string> first = {inputs[0]->GetName(), inputs[1]->GetName(), inputs[2]->GetName()};
    EXPECT_EQ(first, (std::vector<std::string>{"Growth Restrictor", "Bounds Override", "Seed Restrictor"}));
    for (int32_t i = 0; i < count; ++i)
        EXPECT_NE(inputs[i], nullptr) << i;
    // A short list takes what fits and says so.
    Core::NodeInput* two[2] = {};
    // The return value is the number of entries written, not the number that exist.
    EXPECT_EQ(node.GetInputs(two, 2), 2);

    Core::Envelope* envelopes[64] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(envelopeCount, 4);
    // Envelopes are ordered the other way round from inputs: these four close the list, so they
    // are counted from its end.
    EXPECT_EQ(envelopes[envelopeCount - 4], &node.m_csgBlendWeight);
    EXPECT_EQ(envelopes[envelopeCount - 3], &node.m_distanceOffset);
    EXPECT_EQ(envelopes[envelopeCount - 2], &node.m_shellThickness);
    EXPECT_EQ(envelopes[envelopeCount - 1], &node.m_growthPattern);
    EXPECT_EQ(node.GetNodeTypeId() % 2251u, 0u);
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
}

TEST(MeshingReactionDiffusionNodeTest, GridTransformMapsTheWorldCubeOntoZeroToOne)
{
    MeshingReactionDiffusionNode node;
    Core::Matrix worldToGrid;
    float scale = 0.0f;
    // With an identity matrix passed in, a coordinate p becomes p / 2 + 0.5: -1 goes to 0, 0 to
    // 0.5 and 1 to 1.
    node.GetGridTransform(Core::Matrix(), worldToGrid, scale);
    EXPECT_EQ(scale, 1.0f);
    Core::Vector3 low, high, centre;
    Core::Vector3TransformPoint(low, Core::Vector3(-1, -1, -1), worldToGrid);
    Core::Vector3TransformPoint(high, Core::Vector3(1, 1, 1), worldToGrid);
    Core::Vector3TransformPoint(centre, Core::Vector3(0, 0, 0), worldToGrid);
    for (float v : {low.x, low.y, low.z})
        EXPECT_NEAR(v, 0.0f, 1e-6f);
    for (float v : {high.x, high.y, high.z})
        EXPECT_NEAR(v, 1.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6f);
}

TEST(MeshingReactionDiffusionNodeTest, ModeSetsABitForEachRestrictorLinkedAndBaked)
{
    // A bit needs both its flags. In the last row growth is baked but not linked and seed is
    // linked but not baked, so the mode stays 0.
    const struct
    {
        bool growthLinked, growthBaked, seedLinked, seedBaked;
        uint32_t mode;
    } cases[] = {{false, false, false, false, 0}, {true, true, false, false, 1}, {true, false, false, false, 0},
                 {false, false, true, true, 2},   {true, true, true, true, 3},   {false, true, true, false, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MeshingReactionDiffusionNode::ModeFor(c.growthLinked, c.growthBaked, c.seedLinked, c.seedBaked),
                  c.mode);
}

TEST(MeshingReactionDiffusionNodeTest, AnEngineResetRestartsTheSimulation)
{
    MeshingReactionDiffusionNode node;
    // Set by hand, as no step can run without a device; otherwise the count would be 0 before the
    // reset as well.
    node.m_stepCount = 3;
    node.ResetState();
    EXPECT_EQ(node.GetStepCount(), 0);
    EXPECT_FALSE(node.m_stateVolume);
}

} // namespace Halvenmark::Fwd::ReactionDiffusionTesting
