/*
 * Tests two image-based lighting wrappers, the planar environment map and the deferred decal, with
 * one pair of tests each. The first of a pair checks the declared properties and the query
 * answers; the second edits properties and reads the engine node that the wrapper holds. Numbers
 * that can be animated are checked through their envelopes, while choices are read from plain
 * engine state after an Update. Each test makes its own node and must get through Initialise
 * before anything else is asked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/ScreenSpaceLighting/FwdDeferredDecalPostProcessNode.h"
#include "FwdFX/ScreenSpaceLighting/FwdPlanarEnvmapPostProcessNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The planar environment map's and the deferred decal's wrappers: their
// tables, answers and bindings.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The full list of classes that both image properties accept. The lists are compared whole, so an
// additional accepted class fails the tests just as a missing one does.
const std::vector<std::string> kImageClasses = {"D0A4CD06-9DB6-4a28-BF94-810233742698"};

TEST(PlanarEnvmapDecalWrappersTest, PlanarMapDeclaresAndAnswersItsAttributes)
{
    FwdPlanarEnvmapPostProcessNode node;
    ASSERT_TRUE(node.Initialise());
    // Names, order and default texts are all part of this comparison. The defaults are compared as
    // text, so "1.0" and "1" count as different.
    EXPECT_EQ(Testing::Declared(node, kAttributes),
              (std::vector<std::string>{"Envmap Image = 0", "Shader = 0", "Brightness = 1.0", "Wrap Mode U = 0",
                                        "Wrap Mode V = 0"}));
    EXPECT_EQ(node.GetColour(), 0xAAEEEEu);
    EXPECT_STREQ(node.GetNodeTypeName(), "Planar Environment Map");
    EXPECT_EQ(node.GetEngineNode(), &node.GetNode());
    for (const char* name : {"Wrap Mode U", "Wrap Mode V"})
    {
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, 3) << name;
        EXPECT_EQ(Testing::Options(node, kAttributes, name), "0:Repeat|1:Clamp|2:Border With Black") << name;
    }
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Envmap Image").m_resourceClassIds,
              kImageClasses);
}

TEST(PlanarEnvmapDecalWrappersTest, PlanarMapEditsReachItsEngineNode)
{
    FwdPlanarEnvmapPostProcessNode node;
    ASSERT_TRUE(node.Initialise());
    Fwd::PlanarEnvmapNode& engine = node.GetNode();
    Testing::ExpectEditsReachEnvelopes(node, kAttributes, {{"Brightness", 2.5f, &engine.m_brightness}});
    // The edited values are positions in the option list: 2 is "Border With Black" and 1 is
    // "Clamp". The two directions get different values, so a swap of U and V shows up below.
    Testing::Edit(node, kAttributes, "Wrap Mode U", 2.0f);
    Testing::Edit(node, kAttributes, "Wrap Mode V", 1.0f);
    FXBase::UpdateContext update;
    node.Update(update);
    EXPECT_EQ(engine.m_wrapModeU, Fwd::PlanarEnvmapNode::BorderWithBlack);
    EXPECT_EQ(engine.m_wrapModeV, Fwd::PlanarEnvmapNode::Clamp);
    // Both resource properties still have their default id of 0, so the update has to leave the
    // image and the shader null.
    EXPECT_EQ(engine.GetEnvmapImage(), nullptr);
    EXPECT_EQ(engine.m_customShader, nullptr);
    // A node of another kind is not the engine node: the own one is bound.
    Scenegraph::Node other;
    // U held 2 after the update above. Moving it to 1 lets the last check tell the new value from
    // the old one.
    Testing::Edit(node, kAttributes, "Wrap Mode U", 1.0f);
    node.UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_wrapModeU, Fwd::PlanarEnvmapNode::Clamp);
}

TEST(PlanarEnvmapDecalWrappersTest, DecalDeclaresAndAnswersItsAttributes)
{
    FwdDeferredDecalPostProcessNode node;
    ASSERT_TRUE(node.Initialise());
    EXPECT_EQ(Testing::Declared(node, kAttributes),
              (std::vector<std::string>{"Decal Image = 0", "Brightness = 1.0", "Specular Amount = 1.0",
                                        "Diffuse Amount = 0", "Image Source Mapping = 0", "Apply Mode = 0",
                                        "Sample Quality = 1.0", "Shader = 0"}));
    EXPECT_EQ(node.GetColour(), 0xAAEEEEu);
    EXPECT_STREQ(node.GetNodeTypeName(), "Deferred Decal");
    EXPECT_EQ(node.GetEngineNode(), &node.GetNode());
    for (const char* name : {"Image Source Mapping", "Apply Mode"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, 3) << name;
    EXPECT_EQ(Testing::Options(node, kAttributes, "Image Source Mapping"), "0:Dual Parabaloid|1:Spherical");
    EXPECT_EQ(Testing::Options(node, kAttributes, "Apply Mode"), "0:Reflection|1:Refraction|2:Direct Mapping");
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Decal Image").m_resourceClassIds,
              kImageClasses);
    // The flag is set explicitly for both answers, so the result doesn't depend on the state in
    // which the engine node starts.
    node.GetNode().SetActiveFlag(false);
    EXPECT_FALSE(node.RequestThumbnail()) << "while the engine node is inactive";
    node.GetNode().SetActiveFlag(true);
    EXPECT_TRUE(node.RequestThumbnail());
}

TEST(PlanarEnvmapDecalWrappersTest, DecalEditsReachItsEngineNode)
{
    FwdDeferredDecalPostProcessNode node;
    ASSERT_TRUE(node.Initialise());
    Fwd::DeferredDecalNode& engine = node.GetNode();
    // Each row names a property, the value to edit in and the envelope that must receive it. The
    // four values differ from one another and from the declared defaults, so a crossed binding or
    // an ignored edit becomes visible.
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Brightness", 2.0f, &engine.m_brightness},
                                        {"Specular Amount", 0.5f, &engine.m_specularAmount},
                                        {"Diffuse Amount", 0.25f, &engine.m_diffuseAmount},
                                        {"Sample Quality", 4.0f, &engine.m_sampleQuality}});
    Testing::Edit(node, kAttributes, "Image Source Mapping", 1.0f);
    Testing::Edit(node, kAttributes, "Apply Mode", 2.0f);
    FXBase::UpdateContext update;
    node.Update(update);
    // 1 stands for "Spherical" and 2 for "Direct Mapping". Both differ from the default of 0, so
    // an edit that never arrived would fail here.
    EXPECT_EQ(engine.GetImageSourceMapping(), 1);
    EXPECT_EQ(engine.m_applyMode, 2);
    EXPECT_EQ(engine.GetDecalTexture(), nullptr);
    // With no shader resource assigned, the engine node is left with a null shader.
    EXPECT_EQ(engine.m_activeShader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
