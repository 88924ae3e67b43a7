/*
 * Checks the final gathering wrapper from two starting points: a node made from its registry row,
 * and a node built directly whose properties drive an engine node. A value travels in two steps,
 * since Edit changes the document property and UpdateEngineNode then carries it, held to its
 * range, into the engine node. The second test therefore updates before it reads the engine's
 * integer fields. Properties are addressed by group and name, so the declared names are part of
 * what is checked.
 */
#include "FwdFX/GlobalIllumination/FwdFinalGatheringNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FwdFX/WrapperTestSupport.h"

// The final gathering node's document side: what its registry row makes,
// its declarations and queries, and what it hands its engine node.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "B79820C6-19C9-41e6-B842-96CCBED3B712";

TEST(FinalGatheringWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    // A null or differently typed row ends the test here, so the static_cast below runs only on a
    // node of the right type.
    ASSERT_NE(dynamic_cast<FwdFinalGatheringNode*>(row.Get()), nullptr);
    FwdFinalGatheringNode& node = *static_cast<FwdFinalGatheringNode*>(row.Get());
    // Names and defaults are compared as an ordered list, so renaming, adding or reordering a
    // property means changing this list too.
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Grid Shader = 0", "Num Bounces = 0", "Grid Size = 16",
                                        "Lightmap Size = 256", "Single-Sheet Subsurface Scale = 0.7",
                                        "Direct Illumination Scale = 1", "Indirect Illumination Scale = 1",
                                        "Direct Ray Random Bias = 0"}));
    for (const char* shader : {"Shader", "Grid Shader"})
        EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << shader;
    EXPECT_EQ(Testing::Options(node, kAttributes, "Grid Size"), "16:16|32:32|64:64");
    EXPECT_EQ(Testing::Options(node, kAttributes, "Lightmap Size"), "128:128|256:256|512:512|1024:1024");
    for (const char* choice : {"Grid Size", "Lightmap Size"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, choice).m_widget, FXBase::kWidgetChoice) << choice;
    // The bounce count offers no choices, unlike the two sizes; its limits show up on update
    // instead.
    EXPECT_TRUE(Ask(node, FXBase::kQueryOptions, kAttributes, "Num Bounces").m_options.empty());
    EXPECT_STREQ(node.GetNodeTypeName(), "Final Gathering");
}

TEST(FinalGatheringWrapperTest, EditsReachTheEngineNodeHeldToTheirRanges)
{
    auto held = Core::MakeRefAdopted(new FwdFinalGatheringNode());
    FwdFinalGatheringNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::FinalGatheringNode& engine = node.GetNode();
    node.UpdateEngineNode(nullptr);
    // With nothing edited, the first update carries over the declared defaults, and a shader
    // property of 0 leaves a null pointer.
    EXPECT_EQ(engine.m_gridResolution, 16);
    EXPECT_EQ(engine.m_lightmapSize, 256);
    EXPECT_EQ(engine.m_numBounces, 0);
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.m_gridShader, nullptr);
    struct Case
    {
        float bounces, gridSize, lightmapSize;
        int32_t heldBounces, heldGridSize, heldLightmapSize;
    };
    // Bounces are held to 0..16: 20 becomes 16, -3 becomes 0 and 7 stays. The sizes are values
    // from the choice lists and pass unchanged.
    for (const Case& c : {Case{20, 64, 1024, 16, 64, 1024}, Case{-3, 32, 128, 0, 32, 128},
                          Case{7, 16, 512, 7, 16, 512}})
    {
        SCOPED_TRACE(testing::Message() << c.bounces << " " << c.gridSize);
        Edit(node, kAttributes, "Num Bounces", c.bounces);
        Edit(node, kAttributes, "Grid Size", c.gridSize);
        Edit(node, kAttributes, "Lightmap Size", c.lightmapSize);
        node.UpdateEngineNode(nullptr);
        EXPECT_EQ(engine.m_numBounces, c.heldBounces);
        EXPECT_EQ(engine.m_gridResolution, c.heldGridSize);
        EXPECT_EQ(engine.m_lightmapSize, c.heldLightmapSize);
    }
    // These values differ from the defaults, so an edit that failed to arrive could not pass by
    // luck.
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Single-Sheet Subsurface Scale", 0.25f, &engine.m_sssScatterScale},
                                        {"Direct Illumination Scale", 1.5f, &engine.m_directIlluminationScale},
                                        {"Indirect Illumination Scale", 2.5f, &engine.m_indirectIlluminationScale},
                                        {"Direct Ray Random Bias", 0.125f, &engine.m_directRayRandomBias}});
}

} // namespace
} // namespace Halvenmark::FwdFX
