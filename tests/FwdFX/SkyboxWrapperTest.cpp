/*
 * Checks the skybox wrapper in three steps: its declared attributes, its answers to the editor,
 * and its edits on the engine node. Brightness, size and blur are followed to their envelopes,
 * while switches and choices are read from engine fields after an Update. The node is initialised
 * at the start of each test and lives on the stack.
 */
#include "FwdFX/ScreenSpaceLighting/FwdSkyboxNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

TEST(SkyboxWrapperTest, DeclaresTheAttributesWithTheirDefaults)
{
    FwdSkyboxNode node;
    ASSERT_TRUE(node.Initialise());
    // The whole group is compared and not just its end, so adding, removing or moving a property
    // fails here and the list must be changed with it.
    EXPECT_EQ(Testing::Declared(node, Testing::kAttributes),
              (std::vector<std::string>{"Shader = 0", "Texture = 0", "Skybox Brightness = 1",
                                        "Dual Paraboloid Brightness = 1", "Size = 100", "Blur Amount = 0",
                                        "Dual Paraboloid Blur Amount = 0", "Render Skybox = 1",
                                        "Skybox Resolution = 1024", "Dynamic = 0", "Image Source Mapping = 1",
                                        "Stereoscopic = 0"}));
    EXPECT_EQ(node.GetColour(), 0x969696u);
    EXPECT_STREQ(node.GetNodeTypeName(), "Skybox");
}

TEST(SkyboxWrapperTest, QueriesAnswerWidgetsOptionsAndResourceClasses)
{
    FwdSkyboxNode node;
    ASSERT_TRUE(node.Initialise());
    using Testing::Ask;
    using Testing::kAttributes;
    for (const char* name : {"Render Skybox", "Dynamic", "Stereoscopic"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    for (const char* name : {"Skybox Resolution", "Image Source Mapping"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, 3) << name;
    EXPECT_EQ(Testing::Options(node, kAttributes, "Render Skybox"), "0:No|1:Yes");
    // The value is the size itself, so the stored setting can be used without a table. The steps
    // double up to 2048, with 3072 as an extra one before 4096.
    EXPECT_EQ(Testing::Options(node, kAttributes, "Skybox Resolution"),
              "64:64|128:128|256:256|512:512|1024:1024|2048:2048|3072:3072|4096:4096");
    EXPECT_EQ(Testing::Options(node, kAttributes, "Image Source Mapping"),
              "0:Dual Parabaloid|1:Spherical|2:Equirectangular");
    // Shader takes the class list shared by the wrapper tests, while Texture below accepts two
    // resource classes of its own, in this order.
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Texture").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698",
                                        "E83908A9-ADF4-4A13-A479-927113109A26"}));
    // No property carries the environment flag: documents keep it off.
    EXPECT_EQ(node.FindProperty(kAttributes, "Apply As Environment Map"), nullptr);
}

TEST(SkyboxWrapperTest, EditsReachTheEngineNode)
{
    FwdSkyboxNode node;
    ASSERT_TRUE(node.Initialise());
    Fwd::SkyboxNode& engine = node.GetNode();
    Testing::ExpectEditsReachEnvelopes(node, Testing::kAttributes,
                                       {{"Skybox Brightness", 2.0f, &engine.m_brightness},
                                        {"Dual Paraboloid Brightness", 0.5f, &engine.m_dualParaboloidBrightness},
                                        {"Size", 40.0f, &engine.m_size},
                                        {"Blur Amount", 0.25f, &engine.m_blurAmount},
                                        {"Dual Paraboloid Blur Amount", 0.125f, &engine.m_dualParaboloidBlurAmount}});
    // Render Skybox starts at 1, so 0 is the edit that shows a change. The other three values also
    // differ from their defaults of 1024, 1 and 0.
    Testing::Edit(node, Testing::kAttributes, "Render Skybox", 0.0f);
    Testing::Edit(node, Testing::kAttributes, "Skybox Resolution", 256.0f);
    Testing::Edit(node, Testing::kAttributes, "Image Source Mapping", 2.0f);
    Testing::Edit(node, Testing::kAttributes, "Stereoscopic", 1.0f);
    FXBase::UpdateContext update;
    // Runs the wrapper's update before the switches and choices are read from the engine, so the
    // checks see the state a frame would use.
    node.Update(update);
    EXPECT_FALSE(engine.m_renderSkybox);
    EXPECT_EQ(engine.m_skyboxResolution, 256);
    EXPECT_EQ(engine.m_imageSourceMapping, 2);
    EXPECT_TRUE(engine.m_stereoscopic);
    // Documents start still, and never switch the environment job on.
    EXPECT_FALSE(engine.m_dynamic);
    EXPECT_FALSE(engine.m_applyAsEnvironmentMap);
    // No Texture or Shader was set on the wrapper, and the engine must take that as null and not
    // as an error.
    EXPECT_EQ(engine.GetSourceTexture(), nullptr);
    EXPECT_EQ(engine.m_activeShader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
