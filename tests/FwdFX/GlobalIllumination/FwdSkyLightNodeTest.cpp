/*
 * Checks the sky light wrapper in one run over a single node, so later steps start from what
 * earlier edits left behind. It reads the defaults, edits the direction count and shadow map size
 * in pairs, and then repeats an update without edits. Queries on the document side close the test.
 */
#include "FwdFX/GlobalIllumination/FwdSkyLightNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperTestSupport.h"

// The sky light's wrapper: its values reach the engine node held to their
// ranges, and an update that changes nothing keeps the directions.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(FwdSkyLightNodeTest, EditsReachTheEngineNodeHeldToTheirRanges)
{
    FwdSkyLightNode node;
    ASSERT_TRUE(node.Initialise());
    Fwd::SkyLightNode& engine = node.GetNode();
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_numSampleDirections, 256u);
    EXPECT_EQ(engine.m_shadowMapSize, 512u);
    EXPECT_EQ(engine.m_rendersPerFrame, 256u);
    EXPECT_FLOAT_EQ(engine.m_skyDomeRadius.m_value, 25.0f);
    EXPECT_FLOAT_EQ(engine.m_shadowBias, 0.0001f);

    struct Case
    {
        float directions, size;
        uint32_t heldDirections, heldSize;
    };
    // The limit on the map size depends on the direction count: 2048 is held to 512 with 256
    // directions but to 1024 with 257. The low ends are 16 directions and a size of 128, and 2000
    // directions become 1024.
    for (const Case& c : {Case{8, 100, 16, 128}, Case{2000, 2048, 1024, 1024}, Case{256, 2048, 256, 512},
                          Case{257, 2048, 257, 1024}})
    {
        SCOPED_TRACE(testing::Message() << c.directions << " " << c.size);
        Edit(node, kAttributes, "Num Sample Directions", c.directions);
        Edit(node, kAttributes, "Shadow Map Size", c.size);
        node.UpdateEngineNode(nullptr);
        EXPECT_EQ(engine.m_numSampleDirections, c.heldDirections);
        // The direction list is rebuilt to match the held count, not the edited one.
        EXPECT_EQ(engine.m_sampleDirections.size(), size_t(c.heldDirections));
        EXPECT_EQ(engine.m_shadowMapSize, c.heldSize);
    }

    // An update that changes nothing keeps the directions as they were.
    const std::vector<Core::Vector3> before = engine.m_sampleDirections;
    node.UpdateEngineNode(nullptr);
    node.UpdateEngineNode(nullptr);
    // Sizes must agree before the loop indexes both lists.
    ASSERT_EQ(engine.m_sampleDirections.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(engine.m_sampleDirections[i].y, before[i].y) << i;
    Edit(node, kAttributes, "Omnidirectional", 1.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_omnidirectional, 1);

    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Omnidirectional").m_widget, 7);
    EXPECT_FALSE(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds.empty());
    // The range is symmetric around 0, so a negative bias is allowed.
    const FXBase::PropertyQuery range = Ask(node, FXBase::kQueryRange, kAttributes, "Shadow Bias");
    EXPECT_FLOAT_EQ(range.m_min, -0.005f);
    EXPECT_FLOAT_EQ(range.m_max, 0.005f);
}

} // namespace
} // namespace Halvenmark::FwdFX
