/*
 * Checks the environment map wrapper in three steps: the attributes it declares, its answers to
 * editor queries, and the way edits arrive in the engine node it owns. Edits go in through the
 * property names and are read back as engine enums, numbers and envelope values. Every test calls
 * Initialise first, before it asks or edits anything.
 */
#include "FwdFX/ScreenSpaceLighting/FwdEnvmapPostProcessNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

TEST(EnvmapWrapperTest, DeclaresTheAttributesWithTheirDefaults)
{
    FwdEnvmapPostProcessNode node;
    ASSERT_TRUE(node.Initialise());
    // The comparison is by text and in order, so a default written as "1" instead of "1.0" fails,
    // as does a moved attribute.
    EXPECT_EQ(Testing::Declared(node, Testing::kAttributes),
              (std::vector<std::string>{"Envmap Image = 0", "Brightness = 1.0", "Specular Amount = 1.0",
                                        "Diffuse Amount = 0", "Image Source Mapping = 1", "Apply Mode = 0",
                                        "Sample Quality = 1.0", "Shader = 0", "Resolution = 512",
                                        "Refractive Surface Thickness = 1.0"}));
    EXPECT_EQ(node.GetColour(), 0xAAEEEEu);
    EXPECT_STREQ(node.GetNodeTypeName(), "Environment Map");
    EXPECT_EQ(node.GetEngineNode(), &node.GetNode());
}

TEST(EnvmapWrapperTest, QueriesAnswerWidgetsOptionsRangesAndResourceClasses)
{
    FwdEnvmapPostProcessNode node;
    ASSERT_TRUE(node.Initialise());
    using Testing::Ask;
    using Testing::kAttributes;
    for (const char* name : {"Image Source Mapping", "Apply Mode", "Resolution"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, 3) << name;
    EXPECT_EQ(Testing::Options(node, kAttributes, "Image Source Mapping"), "0:Dual Parabaloid|1:Spherical");
    EXPECT_EQ(Testing::Options(node, kAttributes, "Apply Mode"), "0:Reflection|1:Refraction|2:Direct Mapping");
    // The number before the colon is the stored value. For this property it is the size itself and
    // not a position in the list, so choosing 128 means storing 128, not 1.
    EXPECT_EQ(Testing::Options(node, kAttributes, "Resolution"),
              "64:64|128:128|256:256|512:512|1024:1024|2048:2048|3072:3072|4096:4096");
    const FXBase::PropertyQuery range = Ask(node, FXBase::kQueryRange, kAttributes, "Refractive Surface Thickness");
    EXPECT_EQ(range.m_min, 0.0f);
    EXPECT_EQ(range.m_max, 1.0f);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Envmap Image").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"}));
    // A thumbnail request has to be refused while the engine node is inactive and accepted again
    // once the flag is back, with no new Initialise in between.
    node.GetNode().SetActiveFlag(false);
    EXPECT_FALSE(node.RequestThumbnail()) << "while the engine node is inactive";
    node.GetNode().SetActiveFlag(true);
    EXPECT_TRUE(node.RequestThumbnail());
}

TEST(EnvmapWrapperTest, EditsReachTheEngineNode)
{
    FwdEnvmapPostProcessNode node;
    ASSERT_TRUE(node.Initialise());
    Fwd::EnvironmentMapNode& engine = node.GetNode();
    // Before any edit the document's defaults reach the engine.
    FXBase::UpdateContext first;
    node.Update(first);
    // With no node passed in, the outcome is read from the wrapper's own one. The declared mapping
    // default is 1, which the option list names Spherical.
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.GetImageSourceMapping(), Fwd::EnvironmentMapNode::Spherical);
    Testing::ExpectEditsReachEnvelopes(node, Testing::kAttributes,
                                       {{"Brightness", 2.0f, &engine.m_brightness},
                                        {"Specular Amount", 0.5f, &engine.m_specularAmount},
                                        {"Diffuse Amount", 0.25f, &engine.m_diffuseAmount},
                                        {"Sample Quality", 4.0f, &engine.m_sampleQuality}});
    // These four values differ from the declared defaults 1, 0, 512 and 1.0, so a check below
    // cannot pass on a default that was never replaced. As whole numbers, 0 selects DualParabaloid
    // and 2 selects DirectMapping.
    Testing::Edit(node, Testing::kAttributes, "Image Source Mapping", 0.0f);
    Testing::Edit(node, Testing::kAttributes, "Apply Mode", 2.0f);
    Testing::Edit(node, Testing::kAttributes, "Resolution", 128.0f);
    Testing::Edit(node, Testing::kAttributes, "Refractive Surface Thickness", 0.25f);
    FXBase::UpdateContext update;
    node.Update(update);
    EXPECT_EQ(engine.GetImageSourceMapping(), Fwd::EnvironmentMapNode::DualParabaloid);
    EXPECT_EQ(engine.m_applyMode, Fwd::EnvironmentMapNode::DirectMapping);
    EXPECT_EQ(engine.m_resolution, 128);
    EXPECT_EQ(engine.m_refractiveSurfaceThickness, 0.25f);
    // The image and shader properties were not edited and still have their default 0, so the
    // engine must hold no resource for either.
    EXPECT_EQ(engine.GetEnvmapImage(), nullptr);
    EXPECT_EQ(engine.m_customShader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
