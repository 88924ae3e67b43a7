/*
 * Checks the volumetric lighting wrapper from both ends. One test makes the node through its
 * registered class id and compares its property strings and editor answers. The other builds the
 * wrapper directly, initialises it, and follows edits through an update into the engine node that
 * GetNode returns. The two share no state, so either can run alone.
 */
#include "FwdFX/GlobalIllumination/FwdTiledVolumetricLightingNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The volumetric lighting node's document side: its declarations and
// queries, and what it hands its engine node.
namespace Halvenmark::FwdFX {
namespace {

constexpr const char* kClassId = "46637A3E-B77B-4FFF-B219-4607E7E8E599";

TEST(TiledVolumetricLightingWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    // The cast gives null both for a missing row and for a row of another class, and the assert
    // then ends the test before the static_cast below is dereferenced.
    ASSERT_NE(dynamic_cast<FwdTiledVolumetricLightingNode*>(row.Get()), nullptr);
    FwdTiledVolumetricLightingNode& node = *static_cast<FwdTiledVolumetricLightingNode*>(row.Get());
    // Whole vectors of text are compared, so the order of declaration counts, and so does the
    // spelling of a default: "100.0" and "100" would not match.
    EXPECT_EQ(Testing::Declared(node, Testing::kAttributes),
              (std::vector<std::string>{"Sample Density = 0.5", "Max Depth Range = 100.0", "Uniform Scattering = 1.0",
                                        "Shadow Noise = 0.2", "Smokiness = 0.5", "Smoke Scale = 1",
                                        "Num Depth Slices = 200", "Shader = 0"}));
    for (const char* name : {"Sample Density", "Smoke Scale"})
    {
        const FXBase::PropertyQuery range = Testing::Ask(node, FXBase::kQueryRange, Testing::kAttributes, name);
        EXPECT_FLOAT_EQ(range.m_min, 0.1f) << name;
        EXPECT_FLOAT_EQ(range.m_max, 4.0f) << name;
    }
    EXPECT_EQ(Testing::Ask(node, FXBase::kQueryResourceClasses, Testing::kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Volumetric Lighting");
}

TEST(TiledVolumetricLightingWrapperTest, EditsReachTheEngineNode)
{
    auto held = Core::MakeRefAdopted(new FwdTiledVolumetricLightingNode());
    FwdTiledVolumetricLightingNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::TiledVolumetricLightingNode& engine = node.GetNode();
    // 600 lies above the 512 limit on purpose: a wrapper that clamped early would leave 512 in the
    // engine node, and the check below would fail.
    Testing::Edit(node, Testing::kAttributes, "Num Depth Slices", 600.0f);
    node.UpdateEngineNode(nullptr);
    // Stored as given; the node holds it to 1..512 when it submits.
    EXPECT_EQ(engine.m_numDepthSlices, 600);
    // Without a "Shader" the built-in effect (none without a device).
    EXPECT_EQ(engine.m_accumulator.m_activeShader, engine.m_accumulator.m_sharedShader.Get());
    // The new values all differ from the declared defaults, so an unconnected property cannot pass
    // by chance.
    Testing::ExpectEditsReachEnvelopes(node, Testing::kAttributes,
                                       {{"Uniform Scattering", -0.5f, &engine.m_uniformScattering},
                                        {"Max Depth Range", 40.0f, &engine.m_maxDepthRange},
                                        {"Smokiness", 0.25f, &engine.m_smokiness},
                                        {"Smoke Scale", 2.0f, &engine.m_smokeScale},
                                        {"Shadow Noise", 0.5f, &engine.m_shadowNoise},
                                        {"Sample Density", 3.0f, &engine.m_sampleDensity}});
}

} // namespace
} // namespace Halvenmark::FwdFX
