#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/TextureGenerators/FernGeneratorNode.h"
#include "Fwd/TextureGenerators/TileSheetGeneratorNode.h"

// The CPU side of Ferns and Tile Sheet: where ferns are planted, which
// connections count, the inputs and envelopes they list, and the grid the
// tile sheet lays its images in.
namespace Halvenmark::Fwd {
namespace {

std::vector<std::string> InputNames(Scenegraph::BaseNode& node)
{
    Core::NodeInput* inputs[32] = {};
    const int32_t count = node.GetInputs(inputs, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i]->GetName());
    return names;
}

TEST(FernTileSheetNodesTest, FernsArePlantedFromTheFirstThirtyTwoControlNodes)
{
    FernGeneratorNode fern;
    std::vector<std::unique_ptr<Scenegraph::Node>> controls;
    for (int32_t i = 0; i < 33; ++i)
    {
        controls.push_back(std::make_unique<Scenegraph::Node>());
        fern.m_controlNodes.AddNode(controls.back().get());
    }
    EXPECT_EQ(fern.FernCount(), 32);

    // Turned a quarter turn about z: the node's y axis points along -x,
    // and the tip lies one unit that way; z plays no part.
    Scenegraph::Node& turned = *controls[0];
    turned.m_worldMatrix = Core::Matrix();
    turned.m_worldMatrix.m[0][0] = 0.0f;
    turned.m_worldMatrix.m[0][1] = 1.0f;
    turned.m_worldMatrix.m[1][0] = -1.0f;
    turned.m_worldMatrix.m[1][1] = 0.0f;
    turned.m_worldMatrix.m[3][0] = 0.25f;
    turned.m_worldMatrix.m[3][1] = -0.5f;
    turned.m_worldMatrix.m[3][2] = 7.0f;
    const Core::Vector4 own = fern.SpawnPoint(0);
    EXPECT_FLOAT_EQ(own.x, 0.25f);
    EXPECT_FLOAT_EQ(own.y, -0.5f);
    EXPECT_FLOAT_EQ(own.z, -0.75f);
    EXPECT_FLOAT_EQ(own.w, -0.5f);

    // With children the first child's world position is the tip.
    Scenegraph::Node first, second;
    first.m_worldMatrix.m[3][0] = 0.6f;
    first.m_worldMatrix.m[3][1] = 0.9f;
    second.m_worldMatrix.m[3][0] = -0.6f;
    turned.AddChild(&first);
    turned.AddChild(&second);
    const Core::Vector4 childTip = fern.SpawnPoint(0);
    EXPECT_FLOAT_EQ(childTip.z, 0.6f);
    EXPECT_FLOAT_EQ(childTip.w, 0.9f);
    turned.ClearChildren();

    EXPECT_EQ(FernGeneratorNode::kRecordsPerFern, 14144u);
    EXPECT_LE(32u * FernGeneratorNode::kRecordsPerFern, FernGeneratorNode::kLineBufferRecords);
}

TEST(FernTileSheetNodesTest, InputsAndEnvelopesInTheirOrder)
{
    FernGeneratorNode fern;
    const std::vector<std::string> fernInputs = InputNames(fern);
    ASSERT_FALSE(fernInputs.empty());
    EXPECT_EQ(fernInputs.front(), "Control Nodes");
    for (const std::string& name : fernInputs)
        EXPECT_NE(name, "Colour Ramp");
    EXPECT_TRUE(fern.m_controlNodes.AllowsNodeType(3));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = fern.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 7);
    const std::vector<std::string> tail = {"Active", "Blend Amount", "Length", "Length Randomness", "Line Width",
                                           "Child Length Scale", "Bend"};
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(std::string(envelopes[count - int32_t(tail.size()) + int32_t(i)]->m_name), tail[i]);

    TileSheetGeneratorNode sheet;
    const std::vector<std::string> sheetInputs = InputNames(sheet);
    ASSERT_GE(sheetInputs.size(), 2u);
    EXPECT_EQ(sheetInputs[0], "Tile Images");
    EXPECT_EQ(sheetInputs[1], "Colour Ramp");
}

TEST(FernTileSheetNodesTest, TileSheetGridIsTheSmallestSquareThatHoldsEveryImage)
{
    const struct
    {
        uint32_t count, side;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {1000, 32}, {1024, 32}, {1025, 33}};
    for (const auto& c : cases)
        EXPECT_EQ(TileSheetGeneratorNode::GridSide(c.count), c.side) << c.count;
}

} // namespace
} // namespace Halvenmark::Fwd
