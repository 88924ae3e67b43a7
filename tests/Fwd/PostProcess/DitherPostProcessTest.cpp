/*
 * Checks the decisions the dither node makes on the CPU; no test here draws anything.
 * PlanDiffusion turns a mode, a palette flag and an output size into technique names, buffer sizes
 * and thread group counts, and the block offsets say which blocks each dispatch works on. The last
 * test covers the link from a colour ramp to the palette.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/System/NodeInput.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Stylisation/DitherPostProcessNode.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::DitherPostProcessTests {
namespace {

TEST(DitherPostProcessTest, DiffusionPlanSizesBuffersAndGroupsByMode)
{
    struct Case
    {
        int32_t mode;
        bool palette;
        const char* block;
        const char* output;
        uint32_t channels;
    };
    const Case cases[] = {
        {1, false, "ProcessDitherBlock", "ErrorDitherOutputResult", 1},
        {1, true, "ProcessDitherBlockPalette", "ErrorDitherOutputResultPalette", 3},
        {2, false, "ProcessDitherBlockRGB565", "ErrorDitherOutputResultRGB565", 3},
        {2, true, "ProcessDitherBlockRGB565", "ErrorDitherOutputResultRGB565", 3},
        {3, false, "ProcessDitherBlockRGB888", "ErrorDitherOutputResultRGB888", 3},
        // Past the table: mode 1.
        {7, false, "ProcessDitherBlock", "ErrorDitherOutputResult", 1},
        {7, true, "ProcessDitherBlockPalette", "ErrorDitherOutputResultPalette", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " palette " << c.palette);
        const DitherPostProcessNode::DiffusionPlan plan = DitherPostProcessNode::PlanDiffusion(c.mode, c.palette, 1920, 1080);
        EXPECT_STREQ(plan.blockTechnique, c.block);
        EXPECT_STREQ(plan.outputTechnique, c.output);
        EXPECT_EQ(plan.resultElements, 1920u * 1080u);
        EXPECT_EQ(plan.errorElements, c.channels * 1920u * 1080u);
        // A group covers 64 pixels a side, rounded up: 1920 / 64 is exactly 30, while 1080 / 64 =
        // 16.875 needs 17.
        EXPECT_EQ(plan.groupsX, 30u);
        EXPECT_EQ(plan.groupsY, 17u);
    }
    // One pixel past a 64-pixel boundary costs a whole extra group, and a single row still gets
    // one.
    const DitherPostProcessNode::DiffusionPlan small = DitherPostProcessNode::PlanDiffusion(1, false, 65, 1);
    EXPECT_EQ(small.groupsX, 2u);
    EXPECT_EQ(small.groupsY, 1u);
}

TEST(DitherPostProcessTest, DispatchesVisitTheBlockClassesInOrder)
{
    // Pairs of x and y offset. The fifth dispatch returns to the first class of blocks, so the
    // four classes take five dispatches.
    const int32_t want[DitherPostProcessNode::kDiffusionDispatches][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (int32_t i = 0; i < DitherPostProcessNode::kDiffusionDispatches; ++i)
    {
        EXPECT_EQ(DitherPostProcessNode::BlockOffsetX(i), want[i][0]) << i;
        EXPECT_EQ(DitherPostProcessNode::BlockOffsetY(i), want[i][1]) << i;
    }
}

TEST(DitherPostProcessTest, ColourSourceLeadsTheInputsAndTakesRampsOnly)
{
    DitherPostProcessNode node;
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Colour Source");
    // The filter goes by divisibility: a multiple of the ramp's type id passes, 7 by itself does
    // not.
    EXPECT_TRUE(inputs[0]->AllowsNodeType(ColourRampNode::m_nodeTypeId * 7));
    EXPECT_FALSE(inputs[0]->AllowsNodeType(7));
    EXPECT_EQ(node.m_mode, DitherPostProcessNode::kBayer);
    EXPECT_EQ(node.m_levelCount, 4);
    // The palette texture has 16 entries; a ramp claiming more is cut.
    ColourRampNode ramp;
    for (const auto& [count, served] : {std::pair<uint32_t, uint32_t>{0, 0}, {1, 1}, {16, 16}, {17, 16}})
    {
        ramp.m_colourCount = count;
        EXPECT_EQ(DitherPostProcessNode::PaletteCountOf(ramp), served) << count;
    }
    EXPECT_EQ(node.FindPaletteRamp(), nullptr);
    node.m_colourSource.AddNode(&ramp);
    EXPECT_EQ(node.FindPaletteRamp(), &ramp);
    // The ramp is declared after the node and so destroyed before it; unlinking here leaves the
    // node no link to a dead object.
    node.m_colourSource.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd::DitherPostProcessTests
