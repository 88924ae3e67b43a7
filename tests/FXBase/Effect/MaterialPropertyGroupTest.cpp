/*
 * Checks the material property group, and the overlays built on it, against a wrapper effect. The
 * first fixture declares a group, types text into its properties, and then reads the result in
 * three places: the group's members, the answers to editor queries, and the parameter block filled
 * by UpdateEnvelopes. The overlay fixture creates overlays from named sub-materials, handing
 * Create the list of earlier overlays so that values can carry over by name. A group has to be
 * declared before it is updated, and declaring it again replaces its properties, so pointers to
 * them are looked up afresh.
 */
#include "FXBase/Effect/MaterialPropertyGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Effect/MaterialOverlay.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/PropertyQueryAnswer.h"
#include "FXBase/Resource/DummyResource.h"
#include "Resource/SubMaterial.h"
#include "Resource/SurfaceProperties.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using HalvenmarkResource::MaterialParameters;
using Testing::Answer;
using Testing::TestEffect;

// Every property of the group, in the order the editor lists them.
const char* const kDeclaredOrder[] = {"Colour",
                                      "Specular Colour",
                                      "Brightness",
                                      "Alpha",
                                      "Alpha Mode",
                                      "Blend Mode",
                                      "Alpha Sort Bias",
                                      "Backface Cull Mode",
                                      "Flip Polygons",
                                      "Wireframe",
                                      "Flat Shade Colours",
                                      "Colour Texture",
                                      "Normal Map",
                                      "Specular Map",
                                      "Diffuse Map",
                                      "Displacement Map",
                                      "Roughness Map",
                                      "Metallicness Map",
                                      "Alpha Map",
                                      "Emissiveness Map",
                                      "Lit",
                                      "Casts Shadows",
                                      "Subsurface Scattering",
                                      "Environment Mapping",
                                      "Reflections",
                                      "Refractions",
                                      "Metallicness",
                                      "Roughness",
                                      "Specularity",
                                      "Specular Anisotrophy",
                                      "Emissiveness",
                                      "Baked Diffuse Intensity",
                                      "Use Diffuse Map As Ambient Occlusion",
                                      "Displacement",
                                      "Displacement Offset",
                                      "Parallax Mapping",
                                      "Displacement - Use Polygon UVs",
                                      "Displacement - Fix Tessellation Seams",
                                      "Normal Smoothness",
                                      "Normal Map Mode",
                                      "Normal Map Strength",
                                      "Normal Map - Invert Normal X",
                                      "Normal Map - Invert Normal Y",
                                      "Normal Map - Invert Normal Z",
                                      "Rim Lighting Enabled",
                                      "Rim Lighting Use Material Colour",
                                      "Rim Lighting Colour",
                                      "Rim Lighting Intensity",
                                      "Rim Lighting Falloff",
                                      "Motion Blur Velocity Scale",
                                      "Glow Amount",
                                      "Density",
                                      "UV Scale X",
                                      "UV Scale Y",
                                      "UV Offset X",
                                      "UV Offset Y",
                                      "Diffuse UV Scale X",
                                      "Diffuse UV Scale Y",
                                      "Diffuse UV Offset X",
                                      "Diffuse UV Offset Y",
                                      "Texture Filter Mode",
                                      "Texture Wrap Mode U",
                                      "Texture Wrap Mode V",
                                      "UV Remap Filtering",
                                      "Texture Mip Bias",
                                      "Shader"};

// Holds one wrapper and one group declared on it as Paint. m_wrapper is declared first, so it is
// released after m_group is destroyed.
class MaterialPropertyGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_wrapper = Core::MakeRefAdopted(new TestEffect());
        m_group.AddProperties(m_wrapper.Get(), "Paint", nullptr, nullptr);
    }

    // Goes through GetGroup on every call because tests declare the group again, which drops the
    // properties of the earlier declaration.
    Property* Find(const char* name) const { return m_group.GetGroup()->FindProperty(name); }
    // A value typed into a property, then the group's values evaluated, as
    // an edit does.
    void Set(const char* name, const char* value)
    {
        Property* property = Find(name);
        ASSERT_NE(property, nullptr) << name;
        property->SetValueText(value);
        m_group.GetGroup()->UpdateEnvelopes(0.0f, 0.0f);
    }
    // Reads a property back as text, where other checks read the bound member. The name has to be
    // a declared one.
    std::string Text(const char* name) const
    {
        char text[256] = {};
        Find(name)->GetValueText(text, sizeof(text));
        return text;
    }
    Answer Ask(int32_t kind, const char* name) const
    {
        Answer query;
        query.m_kind = kind;
        query.m_property = Find(name);
        query.m_answered = m_group.QueryProperty(query);
        return query;
    }

    Core::Ref<TestEffect> m_wrapper;
    MaterialPropertyGroup m_group;
};

TEST_F(MaterialPropertyGroupTest, PropertiesAreDeclaredInTheTablesOrderInOneTopLevelGroup)
{
    PropertyGroup* group = m_group.GetGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(m_wrapper->FindGroup("Paint"), group);
    ASSERT_EQ(group->GetNumProperties(), int32_t(std::size(kDeclaredOrder)));
    for (int32_t i = 0; i < group->GetNumProperties(); ++i)
        EXPECT_EQ(group->GetProperty(i)->GetName(), kDeclaredOrder[i]) << "position " << i;
    ASSERT_EQ(MaterialPropertyGroup::GetRows().size(), std::size(kDeclaredOrder));
    // Declaring wrote the defaults into the members.
    EXPECT_FLOAT_EQ(m_group.m_roughness, 0.1f);
    EXPECT_FLOAT_EQ(m_group.m_specularity, 0.4f);
    EXPECT_EQ(m_group.m_blendMode, 1);
    EXPECT_EQ(m_group.m_lit, 1);
    EXPECT_FLOAT_EQ(m_group.m_specularColour[0], 0.2f);
}

TEST_F(MaterialPropertyGroupTest, AnImportedSurfaceGivesItsDefaultsAndASecondDeclarationReplacesTheGroup)
{
    HalvenmarkResource::SurfaceProperties surface;
    surface.m_colour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
    surface.m_normalMapMode = 2;
    surface.m_uvScale = Core::Vector2(3.0f, 4.0f);
    // The same object is declared a second time under another name, so Paint must vanish from the
    // wrapper instead of staying beside Imported.
    m_group.AddProperties(m_wrapper.Get(), "Imported", nullptr, &surface);
    EXPECT_EQ(m_wrapper->FindGroup("Paint"), nullptr);
    EXPECT_EQ(m_wrapper->FindGroup("Imported"), m_group.GetGroup());
    // Row 0 is Colour. A default taken from a surface is turned into text first, six decimals to a
    // channel and joined by commas.
    EXPECT_EQ(MaterialPropertyGroup::DefaultTextOf(MaterialPropertyGroup::GetRows()[0], &surface),
              "0.250000, 0.500000, 0.750000, 1.000000");
    EXPECT_FLOAT_EQ(m_group.m_colour[2], 0.75f);
    EXPECT_EQ(m_group.m_normalMapMode, 2);
    // A vector in the surface feeds two separate properties; its second component, 4, belongs to
    // UV Scale Y.
    EXPECT_FLOAT_EQ(m_group.m_uvScaleY, 4.0f);
    // Without a surface the fixed default.
    EXPECT_FLOAT_EQ(m_group.m_uvOffsetX, 0.0f);
}

TEST_F(MaterialPropertyGroupTest, OptionListsCarryTheirValuesInListedOrder)
{
    struct Case
    {
        const char* property;
        std::vector<std::pair<const char*, int32_t>> items;
    };
    // Position in the list and stored value are different things: Backface Cull Mode lists Show
    // Front Faces second with value 2 and Show Back Faces third with value 1. Code that took the
    // list index as the value would swap the two. An empty list marks a property that must leave
    // the query unanswered.
    const Case cases[] = {
        {"Blend Mode",
         {{"Solid", 0},
          {"Linear", 1},
          {"Additive", 2},
          {"Subtractive", 3},
          {"Multiply", 4},
          {"Max", 5},
          {"Min", 6},
          {"Screen", 7}}},
        {"Normal Map Mode",
         {{"Disabled", 0}, {"Normal Mapping - Tangent Space", 1}, {"Normal Mapping - Object Space", 2}}},
        {"Alpha Mode", {{"Opaque", 0}, {"Alpha To Coverage", 1}, {"Alpha Blended", 2}}},
        {"Backface Cull Mode", {{"Double Sided", 0}, {"Show Front Faces", 2}, {"Show Back Faces", 1}}},
        {"Texture Filter Mode", {{"Point", 0}, {"Bilinear", 1}, {"Anisotrophic", 2}}},
        {"Texture Wrap Mode U", {{"Repeat", 0}, {"Clamp", 1}, {"Border With Black", 2}}},
        {"Texture Wrap Mode V", {{"Repeat", 0}, {"Clamp", 1}, {"Border With Black", 2}}},
        {"Brightness", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        const Answer query = Ask(kQueryOptions, c.property);
        EXPECT_EQ(query.m_answered, !c.items.empty());
        ASSERT_EQ(query.m_options.size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i)
        {
            EXPECT_EQ(query.m_options[i].label, c.items[i].first);
            EXPECT_EQ(query.m_options[i].value, c.items[i].second);
        }
    }
}

TEST_F(MaterialPropertyGroupTest, WidgetsAndResourceClassesFollowThePropertyKind)
{
    // In this table 1 goes with colours, 3 with properties that have an option list, and 7 with
    // on/off switches. A 0 means the widget query must go unanswered, as for Brightness and
    // Shader.
    const std::pair<const char*, int32_t> widgets[] = {
        {"Colour", 1},         {"Rim Lighting Colour", 1},      {"Alpha Mode", 3},
        {"Backface Cull Mode", 3}, {"Texture Wrap Mode V", 3},  {"Lit", 7},
        {"Flat Shade Colours", 7}, {"Normal Map - Invert Normal Z", 7}, {"UV Remap Filtering", 7},
        {"Brightness", 0},     {"Normal Map Mode", 3},          {"Shader", 0}};
    for (const auto& [name, widget] : widgets)
    {
        const Answer query = Ask(kQueryWidget, name);
        EXPECT_EQ(query.m_answered, widget != 0) << name;
        if (widget != 0)
        {
            EXPECT_EQ(query.m_widget, widget) << name;
        }
    }
    EXPECT_EQ(Ask(kQueryResourceClasses, "Normal Map").m_resourceClassIds,
              std::vector<std::string>{MaterialPropertyGroup::kImageClassId});
    EXPECT_EQ(Ask(kQueryResourceClasses, "Shader").m_resourceClassIds,
              std::vector<std::string>{MaterialPropertyGroup::kUberShaderClassId});
    EXPECT_FALSE(Ask(kQueryResourceClasses, "Alpha").m_answered);
    EXPECT_FALSE(Ask(kQueryChannelLabels, "Colour").m_answered);
}

TEST_F(MaterialPropertyGroupTest, EnabledRulesRunInOrder)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> values;
        const char* property;
        bool enabled;
    };
    // Several rules meet here. A metallicness of 0.99995 already disables Colour and Specularity,
    // but not Roughness. With Lit at 0 as well, Colour is enabled again, so the metallic rule for
    // it holds just while lit, yet Specularity stays off. Rim Lighting Colour needs two switches:
    // rim lighting on, and Use Material Colour off, which is on by default. Blend Mode needs alpha
    // mode 2; mode 1 is not enough.
    const Case cases[] = {
        {{{"Metallicness", "0.99995"}}, "Colour", false},
        {{{"Metallicness", "0.99995"}}, "Specularity", false},
        {{{"Metallicness", "0.99995"}}, "Roughness", true},
        {{{"Metallicness", "0.99995"}, {"Lit", "0"}}, "Colour", true},
        {{{"Metallicness", "0.99995"}, {"Lit", "0"}}, "Specularity", false},
        {{{"Lit", "0"}}, "Specular Colour", false},
        {{{"Lit", "0"}}, "Metallicness", false},
        {{{"Lit", "0"}}, "Roughness", false},
        {{{"Lit", "0"}}, "Specular Anisotrophy", false},
        {{}, "Specular Colour", true},
        {{}, "Normal Map Strength", false},
        {{}, "Normal Map - Invert Normal Y", false},
        {{{"Normal Map Mode", "1"}}, "Normal Map Strength", true},
        {{}, "Rim Lighting Intensity", false},
        {{}, "Rim Lighting Use Material Colour", false},
        {{{"Rim Lighting Enabled", "1"}}, "Rim Lighting Falloff", true},
        {{{"Rim Lighting Enabled", "1"}}, "Rim Lighting Colour", false},
        {{{"Rim Lighting Enabled", "1"}, {"Rim Lighting Use Material Colour", "0"}}, "Rim Lighting Colour", true},
        {{}, "Blend Mode", false},
        {{{"Alpha Mode", "1"}}, "Blend Mode", false},
        {{{"Alpha Mode", "2"}}, "Blend Mode", true},
        {{}, "Brightness", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        // Starts each case from the defaults; without it the Lit value of 0 typed for one case
        // would still disable Specular Colour in the later case that types nothing.
        m_group.AddProperties(m_wrapper.Get(), "Paint", nullptr, nullptr);
        for (const auto& [name, value] : c.values)
            Set(name, value);
        const Answer query = Ask(kQueryFlag12, c.property);
        EXPECT_TRUE(query.m_answered);
        EXPECT_EQ(query.m_kind12Flag, c.enabled);
    }
    // Outside a material group named "Lines" only: there Blend Mode stays
    // enabled whatever the alpha mode.
    m_group.AddProperties(m_wrapper.Get(), "Lines", nullptr, nullptr);
    // The same untouched defaults gave false under the name Paint in the table above, so the
    // group's name makes the difference.
    EXPECT_TRUE(Ask(kQueryFlag12, "Blend Mode").m_kind12Flag);
}

TEST_F(MaterialPropertyGroupTest, ChoosingANormalMapTurnsOnlyDisabledMappingToTangentSpace)
{
    DummyResource image(nullptr);
    struct Case
    {
        const char* mode;
        Resource* map;
        int32_t expected;
    };
    // Traced by row: mode 0 with a map becomes 1; modes 2 and 1 are kept as chosen; mode 0 with no
    // map stays 0, since a cleared map gives no reason to turn mapping on.
    const Case cases[] = {{"0", &image, 1}, {"2", &image, 2}, {"1", &image, 1}, {"0", nullptr, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Set("Normal Map Mode", c.mode);
        m_group.m_normalMap = c.map;
        m_group.OnPropertyChanged(Find("Normal Map"));
        EXPECT_EQ(m_group.m_normalMapMode, c.expected);
        // Member and property text must agree; if the rule changed the member alone, the property
        // would still read as the old mode.
        EXPECT_EQ(Text("Normal Map Mode"), std::to_string(c.expected));
        // Another property changing does nothing.
        Set("Normal Map Mode", "0");
        // In the first three rows the map is still set and the mode is 0, the very state that
        // would be promoted to 1, so staying at 0 shows that the notice is filtered by property.
        m_group.OnPropertyChanged(Find("Alpha"));
        EXPECT_EQ(m_group.m_normalMapMode, 0);
    }
    // m_group outlives the local image, so the pointer must not stay in the member, whichever case
    // happens to run last.
    m_group.m_normalMap = nullptr;
}

TEST_F(MaterialPropertyGroupTest, SwitchesReachTheBlockShadowsAsOneAndInvertsAsBits)
{
    MaterialParameters block(false);
    // Typing 5 into two switches separates the two treatments: the shadow switch arrives as 1,
    // while the rim lighting switch keeps its 5.
    Set("Casts Shadows", "5");
    Set("Rim Lighting Enabled", "5");
    Set("Normal Map - Invert Normal Y", "1");
    // The Y and Z inverts arrive as the bits 2 and 4, together 6. The 3 typed for Z still sets a
    // single bit; shifted as it stands it would have given 12 and spoiled the sum.
    Set("Normal Map - Invert Normal Z", "3");
    Set("Backface Cull Mode", "1");
    Set("Alpha Mode", "2");
    m_group.UpdateEnvelopes(m_wrapper.Get(), &block);
    EXPECT_EQ(block.m_castsShadows, 1);
    EXPECT_EQ(block.m_rimLightingEnabled, 5);
    EXPECT_EQ(block.m_invertNormalBits, 6);
    EXPECT_EQ(block.m_backfaceCullMode, 1);
    EXPECT_EQ(block.m_alphaMode, 2);
    EXPECT_EQ(block.m_lit, 1);
    EXPECT_EQ(block.m_blendMode, 1);
    EXPECT_EQ(block.m_shader, nullptr);
    // The block is used again with 1 still in it, so the second update has to clear the switch,
    // not just set it.
    Set("Casts Shadows", "0");
    m_group.UpdateEnvelopes(m_wrapper.Get(), &block);
    EXPECT_EQ(block.m_castsShadows, 0);
}

TEST(MaterialPropertyGroupChecks, ACallBeforeDeclaringWarnsAndLeavesTheBlockAlone)
{
    auto wrapper = Core::MakeRefAdopted(new TestEffect());
    MaterialParameters block(false);
    // A successful update would turn this into 0 or 1, so a surviving 7 shows that the member was
    // not written.
    block.m_castsShadows = 7;
    struct Case
    {
        bool declare;
        Effect* wrapper;
        MaterialParameters* block;
        const char* message;
    };
    const Case cases[] = {
        {false, wrapper.Get(), &block, "NULL property group in MaterialPropertyGroup::UpdateEnvelopes"},
        {true, nullptr, &block, "NULL parent node in MaterialPropertyGroup::UpdateEnvelopes"},
        {true, wrapper.Get(), nullptr, "NULL material in MaterialPropertyGroup::UpdateEnvelopes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        MaterialPropertyGroup group;
        if (c.declare)
            group.AddProperties(wrapper.Get(), "Paint", nullptr, nullptr);
        TestSupport::ReportCapture reports;
        group.UpdateEnvelopes(c.wrapper, c.block);
        const auto taken = reports.Take();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_NE(taken[0].file.find("MaterialPropertyGroup"), std::string::npos) << taken[0].file;
        EXPECT_NE(taken[0].text.find(c.message), std::string::npos) << taken[0].text;
        EXPECT_EQ(block.m_castsShadows, 7);
    }
}

// ---- Overlays ------------------------------------------------------------------------

class MaterialOverlayTest : public ::testing::Test
{
protected:
    HalvenmarkResource::SubMaterial* Sub(const char* name)
    {
        auto sub = Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial());
        sub->m_name = name;
        // The list keeps a reference of its own. Without it the sub-material would be released
        // when the local goes out of scope, and the returned raw pointer would dangle.
        m_subs.push_back(sub);
        return sub.Get();
    }
    // Builds an overlay from a new sub-material, offering it m_previous as the source of
    // carried-over values. The result is not added to m_previous; a test that wants it as a source
    // puts it there itself. With no roughness given, the value is whatever was carried over or the
    // default.
    std::unique_ptr<MaterialOverlay> Overlay(const char* name, const char* roughness = nullptr)
    {
        auto overlay = MaterialOverlay::Create(Sub(name), m_wrapper.Get(), m_parent, m_previous);
        if (overlay && roughness)
        {
            overlay->m_propertyGroup.GetGroup()->FindProperty("Roughness")->SetValueText(roughness);
            overlay->m_propertyGroup.GetGroup()->UpdateEnvelopes(0.0f, 0.0f);
        }
        return overlay;
    }

    // The order of these members matters: m_parent is made from m_wrapper, and destruction runs
    // backwards, so the overlays in m_previous go first, while the sub-materials list and the
    // wrapper still exist.
    Core::Ref<TestEffect> m_wrapper = Core::MakeRefAdopted(new TestEffect());
    PropertyGroup* m_parent = m_wrapper->AddNewGroup("Materials");
    std::vector<Core::Ref<HalvenmarkResource::SubMaterial>> m_subs;
    std::vector<std::unique_ptr<MaterialOverlay>> m_previous;
};

TEST_F(MaterialOverlayTest, ValuesCarryOverBetweenNamesWithTheSameKeyIgnoringCase)
{
    struct Case
    {
        const char* previous;
        const char* next;
        bool carried;
    };
    // The rows fit a key made of the text after the first dot, or the whole name when there is no
    // dot, compared without case. objA.Metal and Metal both give metal and match; a.b.Metal gives
    // b.metal, which matches c.b.METAL but not Metal.
    const Case cases[] = {{"objA.Metal", "objB.metal", true},
                          {"Metal", "objA.Metal", true},
                          {"objA.Metal", "Metal", true},
                          {"Metal", "a.b.Metal", false},
                          {"a.b.Metal", "c.b.METAL", true},
                          {"Wood", "objA.Metal", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.previous) + " -> " + c.next);
        // Destroys the overlay of the last round, leaving one possible source per case.
        m_previous.clear();
        m_previous.push_back(Overlay(c.previous, "0.75"));
        std::unique_ptr<MaterialOverlay> next = Overlay(c.next);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->m_name, c.next);
        EXPECT_EQ(next->m_propertyGroup.GetGroup()->GetParent(), m_parent);
        EXPECT_FLOAT_EQ(next->m_propertyGroup.m_roughness, c.carried ? 0.75f : 0.1f);
    }
}

TEST_F(MaterialOverlayTest, TheLastMatchingOverlayWinsAndANullSubMaterialMakesNone)
{
    m_previous.push_back(Overlay("a.Metal", "0.25"));
    // Created while a.Metal is in the list, so it first takes over 0.25; typing 0.5 afterwards
    // gives the two sources different values.
    m_previous.push_back(Overlay("b.Metal", "0.5"));
    EXPECT_FLOAT_EQ(Overlay("c.Metal")->m_propertyGroup.m_roughness, 0.5f);

    TestSupport::ReportCapture reports;
    EXPECT_EQ(MaterialOverlay::Create(nullptr, m_wrapper.Get(), m_parent, m_previous), nullptr);
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].file.find("MaterialOverlay"), std::string::npos) << taken[0].file;
    // The report carries the text of the failed condition, here the name of the argument that was
    // null.
    EXPECT_EQ(taken[0].condition, "material");
}

TEST_F(MaterialOverlayTest, UpdatesReachOnlyARealEntryAndAreCounted)
{
    std::unique_ptr<MaterialOverlay> overlay = Overlay("Paint");
    overlay->m_propertyGroup.GetGroup()->FindProperty("Alpha Mode")->SetValueText("2");
    HalvenmarkResource::ObjectNode::MaterialOverlayEntry entry(overlay->m_material);
    // With no entry there is nowhere to write, and the counter must not move; the real update
    // after it then counts as the first.
    overlay->UpdateEnvelopes(nullptr);
    EXPECT_EQ(overlay->m_updateCount, 0);
    overlay->UpdateEnvelopes(&entry);
    EXPECT_EQ(overlay->m_updateCount, 1);
    EXPECT_EQ(entry.m_parameters.m_alphaMode, 2);

    // Another object's values come in by name.
    std::unique_ptr<MaterialOverlay> other = Overlay("Other", "0.6");
    overlay->TakeValuesFrom(other->m_propertyGroup.GetGroup());
    overlay->m_propertyGroup.GetGroup()->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(overlay->m_propertyGroup.m_roughness, 0.6f);
    overlay->TakeValuesFrom(nullptr);
    // Destroying an overlay takes its group out of "Materials".
    const int32_t before = m_parent->GetNumGroups();
    other.reset();
    EXPECT_EQ(m_parent->GetNumGroups(), before - 1);
}

} // namespace
} // namespace Halvenmark::FXBase
