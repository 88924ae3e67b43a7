/*
 * Builds the mesh light, lighting test and light baking wrappers directly, without reading a
 * project, and compares their settings with the fields of their engine nodes. Declared defaults
 * are read straight from construction, engine fields only after Initialise. Simple settings reach
 * the node with the edit, some of them inverted or reduced to 0 or 1 on the way, while animated
 * ones go through envelopes that need an update. Editor answers can depend on the current
 * settings, as the bake target shows.
 */
#include "FwdFX/GlobalIllumination/FwdBakeLightingNode.h"
#include "FwdFX/GlobalIllumination/FwdLightingTestNode.h"
#include "FwdFX/GlobalIllumination/FwdMeshLights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperTestSupport.h"

// The wrappers of the lights generated from geometry and of the lighting
// test: what they declare, what reaches their engine nodes and what they
// answer the editor.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(MeshLightWrappersTest, EachLightDeclaresItsSettingsInOrder)
{
    FwdMeshAreaLight area;
    FwdMeshPointLight point;
    // The lists are compared in order, and the two lights differ in more than one entry's name:
    // the area light has "Double Sided" after "Falloff Power", the point light has "Casts Shadows"
    // before "Falloff Mode".
    EXPECT_EQ(Testing::Declared(area, kAttributes),
              (std::vector<std::string>{"Colour = 1,1,1,1", "Brightness = 1", "Scattering Intensity = 0",
                                        "Falloff Mode = 0", "Inner Attenuation Distance = 2",
                                        "Attenuation Distance = 10", "Falloff Power = 1", "Double Sided = 1",
                                        "IES Profile = 0", "Show Light Cone = 1", "Shader = 0"}));
    EXPECT_EQ(Testing::Declared(point, kAttributes),
              (std::vector<std::string>{"Colour = 1,1,1,1", "Brightness = 1", "Scattering Intensity = 0",
                                        "Casts Shadows = 0", "Falloff Mode = 0", "Inner Attenuation Distance = 2",
                                        "Attenuation Distance = 10", "Falloff Power = 1", "IES Profile = 0",
                                        "Show Light Cone = 1", "Shader = 0"}));
    EXPECT_EQ(area.GetName(), "Area Lights From Polygons");
    EXPECT_EQ(point.GetName(), "Point Lights From Vertices");
    EXPECT_EQ(area.GetColour(), 0xAAFFAAu);
    EXPECT_EQ(point.GetColour(), 0xAAFFAAu);
}

TEST(MeshLightWrappersTest, SettingsAndEnvelopesReachTheLight)
{
    FwdMeshAreaLight area;
    FwdMeshPointLight point;
    ASSERT_TRUE(area.Initialise());
    ASSERT_TRUE(point.Initialise());
    EXPECT_EQ(area.GetNode().m_lightType, Fwd::LightNode::kMeshAreaLight);
    EXPECT_EQ(point.GetNode().m_lightType, Fwd::LightNode::kMeshPointLight);
    // The casts give both elements the same base pointer type, which a braced list in a
    // range-based loop needs to deduce its element type.
    for (Fwd::MeshLightNode* light : {static_cast<Fwd::MeshLightNode*>(&area.GetNode()),
                                      static_cast<Fwd::MeshLightNode*>(&point.GetNode())})
    {
        // No declared setting carries a lighting model, so this value is fixed for these lights
        // and cannot be changed by an edit in the attributes.
        EXPECT_EQ(light->m_lightingModel, 1);
        // The stored "Shader = 0" names no resource and arrives as null.
        EXPECT_EQ(light->m_shader, nullptr);
        EXPECT_EQ(light->m_showLightCone, 1);
    }
    // Initialise hands the wrapper's default name on to the engine node.
    EXPECT_EQ(area.GetNode().m_name, "Area Lights From Polygons");
    // Double sided by default: not single-sided.
    EXPECT_EQ(area.GetNode().m_singleSided, 0);
    // The engine field has the opposite sense of the property: a stored 1 gives 0, and this 0
    // gives 1. Copying the value straight across would swap the two behaviours.
    Edit(area, kAttributes, "Double Sided", 0.0f);
    EXPECT_EQ(area.GetNode().m_singleSided, 1);
    // The stored 3 has to arrive as 1, because the engine field is a yes or no and not a copy of
    // the number.
    Edit(point, kAttributes, "Casts Shadows", 3.0f);
    EXPECT_EQ(point.GetNode().m_castsShadows, 1);
    Edit(point, kAttributes, "Falloff Mode", 1.0f);
    EXPECT_EQ(point.GetNode().m_falloffMode, 1);

    Fwd::MeshAreaLightNode& light = area.GetNode();
    // The four values differ from one another and from the defaults 1, 2, 10 and 1, so neither a
    // crossed envelope nor a missed edit can pass.
    Testing::ExpectEditsReachEnvelopes(area, kAttributes,
                                       {{"Brightness", 4.0f, &light.m_brightness},
                                        {"Inner Attenuation Distance", 3.0f, &light.m_innerAttenuation},
                                        {"Attenuation Distance", 30.0f, &light.m_attenuation},
                                        {"Falloff Power", 2.0f, &light.m_falloffPower}});
    // Index 2 is the third component of the colour, which drives the blue envelope. The default is
    // 1, so 0.25 shows that the edit arrived.
    Edit(area, kAttributes, "Colour", 0.25f, 2);
    area.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(light.m_colourB.GetValue(), 0.25f);
    // "Scattering Intensity" drives nothing.
    Edit(area, kAttributes, "Scattering Intensity", 5.0f);
    // The update runs before the check, so the 0 below cannot be explained by a value that is
    // merely waiting to be applied.
    area.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(light.m_scatteringIntensity.GetValue(), 0.0f);
}

TEST(MeshLightWrappersTest, TheEditorSeesChoicesSwitchesAndResources)
{
    FwdMeshPointLight point;
    FwdMeshAreaLight area;
    // Each option is written as its stored value and its label, so the 1 that the previous test
    // stores in "Falloff Mode" is the inverse-squared choice.
    EXPECT_EQ(Testing::Options(point, kAttributes, "Falloff Mode"),
              "0:Inner / Outer Radius (Legacy)|1:Inv-Squared Distance (Physical)");
    EXPECT_EQ(Testing::Options(point, kAttributes, "Casts Shadows"), "0:No|1:Yes");
    EXPECT_EQ(Ask(point, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(point, FXBase::kQueryWidget, kAttributes, "Falloff Mode").m_widget, FXBase::kWidgetChoice);
    for (const char* name : {"Casts Shadows", "Show Light Cone"})
        EXPECT_EQ(Ask(point, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_EQ(Ask(area, FXBase::kQueryWidget, kAttributes, "Double Sided").m_widget, 7);
    EXPECT_EQ(Ask(area, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(area, FXBase::kQueryResourceClasses, kAttributes, "IES Profile").m_resourceClassIds.size(), 1u);
}

TEST(MeshLightWrappersTest, TheLightingTestDeclaresItsShaderAndGradient)
{
    FwdLightingTestNode test;
    // The gradient's default is a single string of three number pairs, with a space only between
    // pairs, and the comparison includes those spaces.
    EXPECT_EQ(Testing::Declared(test, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Gradient Test = 0,0, 0.5,0.2, 1,0.8"}));
    EXPECT_EQ(test.GetName(), "Lighting Test");
    ASSERT_TRUE(test.Initialise());
    EXPECT_EQ(test.GetNode().m_shader, nullptr);
    EXPECT_EQ(Ask(test, FXBase::kQueryWidget, kAttributes, "Gradient Test").m_widget, 13);
    EXPECT_EQ(Ask(test, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(MeshLightWrappersTest, TheBakeLightingGroupStoresSmallSizesAsOne)
{
    FwdBakeLightingNode bake;
    EXPECT_EQ(Testing::Declared(bake, kAttributes),
              (std::vector<std::string>{"Bake Target = 0", "Show Rendered Texture = 0", "Width = 1024",
                                        "Height = 1024", "Num Samples Per Vertex = 1", "Sample Spread Area = 0.005",
                                        "Disable Baking (Pass Through) = 0", "Continuous Baking = 1"}));
    EXPECT_EQ(bake.GetName(), "Bake Lighting");
    // The type name is a separate string from the node's name, "Bake Lighting", and neither can be
    // derived from the other. The mesh emitter, by contrast, uses one text for both.
    EXPECT_STREQ(bake.GetNodeTypeName(), "Render To Texture");
    ASSERT_TRUE(bake.Initialise());
    Fwd::BakeLightingNode& node = bake.GetNode();
    EXPECT_EQ(node.m_width, 1024);
    // The inputs sit at both ends: the width is as small as the stored value gets, while 10000 and
    // 100 show that storing applies no upper limit.
    Edit(bake, kAttributes, "Width", 1.0f);
    Edit(bake, kAttributes, "Height", 10000.0f);
    Edit(bake, kAttributes, "Num Samples Per Vertex", 100.0f);
    // Stored as given (below 2 as 1); the group clamps when it renders.
    EXPECT_EQ(node.m_width, 1);
    EXPECT_EQ(node.m_height, 10000);
    EXPECT_EQ(node.m_samplesPerVertex, 100);
    Edit(bake, kAttributes, "Disable Baking (Pass Through)", 1.0f);
    EXPECT_EQ(node.m_passThrough, 1);
    // "Continuous Baking" drives an envelope, so 0.4 arrives as a fraction, whereas the
    // pass-through setting above is stored as a whole number.
    Testing::ExpectEditsReachEnvelopes(bake, kAttributes,
                                       {{"Continuous Baking", 0.4f, &node.m_continuousBaking},
                                        {"Sample Spread Area", 0.02f, &node.m_sampleSpreadArea}});
    EXPECT_EQ(Testing::Options(bake, kAttributes, "Bake Target"), "0:Textures|1:Vertex Colours");
    // The texture settings show for the texture bake, the sample settings
    // for the vertex bake.
    EXPECT_TRUE(Ask(bake, FXBase::kQueryFlag12, kAttributes, "Width").m_kind12Flag);
    EXPECT_FALSE(Ask(bake, FXBase::kQueryFlag12, kAttributes, "Num Samples Per Vertex").m_kind12Flag);
    // Switching to 1, "Vertex Colours", turns both answers round at once. The query goes by the
    // current property value and needs no update in between.
    Edit(bake, kAttributes, "Bake Target", 1.0f);
    EXPECT_FALSE(Ask(bake, FXBase::kQueryFlag12, kAttributes, "Width").m_kind12Flag);
    EXPECT_TRUE(Ask(bake, FXBase::kQueryFlag12, kAttributes, "Sample Spread Area").m_kind12Flag);
    // The same edit that changed the editor's answers has also reached the engine node.
    EXPECT_EQ(node.m_bakeTarget, 1);
}

} // namespace
} // namespace Halvenmark::FwdFX
