/*
 * Compares three wrapper nodes with expected tables and with the engine nodes they hold. Declared
 * properties are flattened to text rows, so one vector comparison covers name, kind, default and
 * order. The value tests share one path: Initialise, Edit a property by group and name, then read
 * the field from GetNode(), with UpdateEnvelopes needed first for fields read through m_value. The
 * editor's answers come back as PropertyQuery results, and the last test starts from stored XML
 * instead of edits. The tests build their own wrappers and the shared tables are const, so their
 * order does not matter.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPULineConnectionRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPULineRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUTrailRenderNode.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the three renderers that draw particles as lines:
// their rows, declarations, what reaches the engine nodes and the editor's
// answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// One property as text. The defaulted comparison is an exact string match on all four fields, so a
// default of "0" and one of "0.0" differ; the tables below use both spellings for Luminance
// Randomness.
struct Declared
{
    std::string group;
    std::string name;
    std::string kind;
    std::string defaultText;
    bool operator==(const Declared&) const = default;
};

// gtest finds this by argument-dependent lookup and prints mismatching rows with it, for example:
// Attributes / Lit int "1". Without it a failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Declared& d)
{
    return out << d.group << " / " << d.name << " " << d.kind << " \"" << d.defaultText << "\"";
}

// Every property of the named groups, in declaration order.
std::vector<Declared> DeclaredProperties(FXBase::PropertyManager& wrapper, const std::vector<std::string>& groups)
{
    std::vector<Declared> out;
    for (const std::string& groupName : groups)
    {
        FXBase::PropertyGroup* group = wrapper.FindGroup(groupName.c_str());
        // A missing group adds no rows, so a renamed group shows up as a shorter list in the
        // comparison instead of a null dereference here.
        if (!group)
            continue;
        for (int32_t i = 0; i < group->GetNumProperties(); ++i)
        {
            FXBase::Property* property = group->GetProperty(i);
            // Stays "resource" for whatever is not a PropertyNumber; the failed cast is the sole
            // test for it.
            std::string kind = "resource";
            if (auto* number = dynamic_cast<FXBase::PropertyNumber*>(property))
            {
                // A single channel gets no suffix. Screen Size Limits, a float with two channels,
                // becomes "float x2".
                kind = number->IsInt() ? "int" : "float";
                if (number->GetNumChannels() > 1)
                    kind += " x" + std::to_string(number->GetNumChannels());
            }
            out.push_back({groupName, property->GetName(), kind, property->GetDefaultText()});
        }
    }
    return out;
}

// Puts the same group name in front of each name, kind and default triple, so a table over two
// groups takes two calls. The list lives only for the call, but the text is copied into strings
// and the result does not depend on it.
std::vector<Declared> Rows(const char* group, std::initializer_list<std::array<const char*, 3>> rows)
{
    std::vector<Declared> out;
    for (const auto& row : rows)
        out.push_back({group, row[0], row[1], row[2]});
    return out;
}

// Row order is part of the expectation, since vectors compare element by element: moving a
// declaration in the wrapper means moving its row here. A property with two channels still has one
// default text, "0,1" for Screen Size Limits.
const std::vector<Declared> kLineTable = Rows(
    "Attributes", {{"Shader", "resource", "0"},
                   {"Depth Sort Shader", "resource", "0"},
                   {"Texture", "resource", "0"},
                   {"Line Thickness", "float", "1.0"},
                   {"Line Origin", "int", "0"},
                   {"Particle Alpha", "float", "1.0"},
                   {"Depth Of Field Amount", "float", "0"},
                   {"Luminance Randomness", "float", "0"},
                   {"Screen Size Limits", "float x2", "0,1"},
                   {"Sort Key Value", "float", "0"},
                   {"Depth Bias", "float", "0"},
                   {"Lit", "int", "1"},
                   {"Cast Shadows", "int", "0"},
                   {"Sort Particles", "int", "1"},
                   {"Blend Mode", "int", "0"},
                   {"Use Thick Lines", "int", "0"}});

// Differs from the line table in more than the added rows: there is no Texture, Lit or Line
// Origin, and Line Thickness comes after the distance settings. The 0.1 and 1000.0 defaults are
// checked again as engine values in LineConnectionValuesAndEnvelopes.
const std::vector<Declared> kLineConnectionTable = Rows(
    "Attributes", {{"Shader", "resource", "0"},
                   {"Depth Sort Shader", "resource", "0"},
                   {"Particle Alpha", "float", "1.0"},
                   {"Luminance Randomness", "float", "0"},
                   {"Sort Key Value", "float", "0"},
                   {"Depth Bias", "float", "0"},
                   {"Distance Threshold", "float", "0.1"},
                   {"Min Distance Threshold", "float", "0"},
                   {"Particle Use Amount", "float", "1"},
                   {"Line Thickness", "float", "1.0"},
                   {"Depth Of Field Amount", "float", "0"},
                   {"Line Connection Lifetime", "float", "1.0"},
                   {"Affected Radius", "float", "1000.0"},
                   {"Max X Difference", "float", "1000.0"},
                   {"Max Y Difference", "float", "1000.0"},
                   {"Max Z Difference", "float", "1000.0"},
                   {"Cast Shadows", "int", "0"},
                   {"Sort Particles", "int", "1"},
                   {"Blend Mode", "int", "0"},
                   {"Use Thick Lines", "int", "0"},
                   {"Max Lines Per Particle", "int", "16"},
                   {"Use Locality Grid", "int", "1"}});

// Joins two groups. Rendering has to come first because DeclaredProperties walks the groups in the
// order the test case lists them. The Material group is left out and has its own test.
std::vector<Declared> TrailTable()
{
    std::vector<Declared> out = Rows("Rendering", {{"Particle Alpha", "float", "1.0"},
                                                   {"Blend Mode", "int", "0"},
                                                   {"Primitive Type", "int", "1"},
                                                   {"Line Thickness", "float", "1.0"},
                                                   {"Thickness Randomness", "float", "0"},
                                                   {"Line Softness", "float", "1.0"},
                                                   {"Luminance", "float", "1.0"},
                                                   {"Luminance Randomness", "float", "0.0"},
                                                   {"Sort Key Value", "float", "0"},
                                                   {"Depth Bias", "float", "0"},
                                                   {"Cast Shadows", "int", "0"},
                                                   {"Sort Particles", "int", "0"},
                                                   {"Shader", "resource", "0"}});
    const std::vector<Declared> trail = Rows("Trail Properties", {{"Control Point Time Spacing", "float", "0"},
                                                                  {"Trail Fade Mode", "int", "0"},
                                                                  {"Trail Decay", "float", "0.5"},
                                                                  {"Trail Fade Length", "float", "2.0"},
                                                                  {"Trail Fade Age", "float", "2.0"},
                                                                  {"Trail Fade Range", "float", "0.2"},
                                                                  {"Num Trail Vertices", "int", "32"},
                                                                  {"Particle Use Amount", "float", "1.0"},
                                                                  {"Num Radial Segments", "int", "4"}});
    out.insert(out.end(), trail.begin(), trail.end());
    return out;
}

// Wrappers are made from their class ids here, not constructed by type, so an id that yields
// another wrapper fails against its table too.
TEST(LineRendererWrappersTest, TheRowsWrappersDeclareTheirProperties)
{
    struct Case
    {
        const char* classId;
        const char* name;
        std::vector<std::string> groups;
        std::vector<Declared> table;
    };
    const Case cases[] = {
        {"A973130D-7EF9-47ED-8AD0-DA068492D724", "Line Renderer", {"Attributes"}, kLineTable},
        {"56534798-46CC-4539-A168-100C4CDFF3B0", "Line Connection Renderer", {"Attributes"}, kLineConnectionTable},
        {"A5FB0B08-6B4B-49BB-B348-834D699258FD", "Trail Renderer", {"Rendering", "Trail Properties"}, TrailTable()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The Ref keeps the node alive while the raw wrapper pointer below is in use.
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(c.classId);
        // A null node also ends up as null here, so the one assertion after it covers both a
        // failed creation and a wrong type. It leaves the whole test, while a table mismatch lets
        // the remaining cases run.
        auto* wrapper = dynamic_cast<FwdBaseModifier*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(DeclaredProperties(*wrapper, c.groups), c.table);
    }
}

// Looks at a freshly constructed wrapper, without Initialise: the groups must already be there
// after construction.
TEST(LineRendererWrappersTest, TheTrailDeclaresItsMaterialGroupLast)
{
    FwdParticleGPUTrailRenderNode wrapper;
    FXBase::PropertyGroup* material = wrapper.FindGroup("Material");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material, wrapper.GetMaterial().GetGroup());
    // The group is found by name, through the material object and by its index, and all three must
    // give the same pointer. Declaring another group after the material breaks this line.
    EXPECT_EQ(wrapper.GetGroup(wrapper.GetNumGroups() - 1), material);
    EXPECT_GT(material->GetNumProperties(), 0);
}

TEST(LineRendererWrappersTest, LineValuesEnvelopesAndTexture)
{
    FwdParticleGPULineRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPULineRenderNode& node = wrapper.GetNode();
    // The wrapper's defaults where the engine's differ.
    EXPECT_EQ(node.m_castShadows, 0);
    EXPECT_EQ(node.m_lit, 1);
    EXPECT_EQ(node.m_sortParticles, 1);
    struct Case
    {
        const char* name;
        float value;
        // A lambda without captures converts to this plain function pointer, and its auto
        // parameter is fixed by the pointer's type. Casting to int32_t lets fields of different
        // types share one table.
        int32_t (*read)(const Fwd::ParticleGPULineRenderNode&);
    };
    // The values all differ from the defaults in kLineTable, for instance Lit goes from 1 to 0 and
    // Blend Mode from 0 to 6, so an edit that does not reach the node cannot pass by chance.
    const Case cases[] = {
        {"Line Origin", 1, [](const auto& n) { return int32_t(n.m_lineOriginMode); }},
        {"Lit", 0, [](const auto& n) { return int32_t(n.m_lit); }},
        {"Cast Shadows", 1, [](const auto& n) { return int32_t(n.m_castShadows); }},
        {"Sort Particles", 0, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {"Blend Mode", 6, [](const auto& n) { return int32_t(n.m_blendMode); }},
        {"Use Thick Lines", 1, [](const auto& n) { return int32_t(n.m_useThickLines); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, "Attributes", c.name, c.value);
        // Read straight after the edit, with no UpdateEnvelopes between: these settings must reach
        // the engine node at once.
        EXPECT_EQ(c.read(node), int32_t(c.value));
    }
    // The last argument is the channel. Channel 0 must land in m_screenSizeMin and channel 1 in
    // m_screenSizeMax; swapped channels would give 0.8 as the minimum and fail.
    Edit(wrapper, "Attributes", "Screen Size Limits", 0.2f, 0);
    Edit(wrapper, "Attributes", "Screen Size Limits", 0.8f, 1);
    Edit(wrapper, "Attributes", "Depth Of Field Amount", 0.5f);
    Edit(wrapper, "Attributes", "Line Thickness", 3.0f);
    Edit(wrapper, "Attributes", "Luminance Randomness", 0.25f);
    Edit(wrapper, "Attributes", "Sort Key Value", 7.0f);
    // One call after the whole batch of edits is enough; the m_value fields below are read only
    // after it.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_screenSizeMin.m_value, 0.2f);
    EXPECT_FLOAT_EQ(node.m_screenSizeMax.m_value, 0.8f);
    EXPECT_FLOAT_EQ(node.m_dofAmount.m_value, 0.5f);
    EXPECT_FLOAT_EQ(node.m_lineThickness.m_value, 3.0f);
    EXPECT_FLOAT_EQ(node.m_luminanceRandomness.m_value, 0.25f);
    EXPECT_FLOAT_EQ(node.m_sortKeyValue.m_value, 7.0f);
    // No shader: the built-in effect; no texture: the default texture,
    // written by the wrapper itself; no depth-sort shader: none.
    EXPECT_EQ(node.m_shader, nullptr);
    EXPECT_EQ(node.GetShader(), node.GetBuiltInShader());
    EXPECT_EQ(node.m_texture, node.m_defaultTexture);
    EXPECT_EQ(node.m_depthSortShader, nullptr);
}

TEST(LineRendererWrappersTest, LineConnectionValuesAndEnvelopes)
{
    FwdParticleGPULineConnectionRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPULineConnectionRenderNode& node = wrapper.GetNode();
    // Called before any edit, so the m_value fields checked next come from declared defaults or
    // from the engine itself.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // The wrapper's defaults where the engine's differ; envelopes it
    // declares nothing for keep the engine's.
    EXPECT_FLOAT_EQ(node.m_distanceThreshold.m_value, 0.1f);
    EXPECT_FLOAT_EQ(node.m_affectedRadius.m_value, 1000.0f);
    EXPECT_FLOAT_EQ(node.m_maxZDifference.m_value, 1000.0f);
    EXPECT_FLOAT_EQ(node.m_scaleWithFadeAmount.m_value, 8.0f);
    EXPECT_FLOAT_EQ(node.m_noiseScale.m_value, 1.0f);
    struct Case
    {
        const char* name;
        float value;
        int32_t (*read)(const Fwd::ParticleGPULineConnectionRenderNode&);
    };
    // As in the line test, the values are chosen away from the defaults: the grid goes from 1 to 0
    // and the line count from 16 to 5.
    const Case cases[] = {
        {"Cast Shadows", 1, [](const auto& n) { return int32_t(n.m_castShadows); }},
        {"Sort Particles", 0, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {"Blend Mode", 4, [](const auto& n) { return int32_t(n.m_blendMode); }},
        {"Use Thick Lines", 1, [](const auto& n) { return int32_t(n.m_useThickLines); }},
        {"Use Locality Grid", 0, [](const auto& n) { return int32_t(n.m_useLocalityGrid); }},
        {"Max Lines Per Particle", 5, [](const auto& n) { return int32_t(n.m_maxLinesPerParticle); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, "Attributes", c.name, c.value);
        EXPECT_EQ(c.read(node), int32_t(c.value));
    }
    // A negative count arrives as 0 (one line) instead of wrapping to an
    // enormous line table.
    Edit(wrapper, "Attributes", "Max Lines Per Particle", -3.0f);
    // The last table case left 5 here, so reading 0 shows that the negative edit was written as 0
    // and not just ignored. Taken as a 32-bit unsigned number, -3 would have been 4294967293.
    EXPECT_EQ(node.m_maxLinesPerParticle, 0u);
    Edit(wrapper, "Attributes", "Depth Of Field Amount", 0.5f);
    Edit(wrapper, "Attributes", "Min Distance Threshold", 0.05f);
    Edit(wrapper, "Attributes", "Line Connection Lifetime", 2.5f);
    Edit(wrapper, "Attributes", "Max X Difference", 4.0f);
    // The first call ran before these four edits, so a second one is needed to carry them into the
    // m_value fields.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_dofAmount.m_value, 0.5f);
    EXPECT_FLOAT_EQ(node.m_minDistanceThreshold.m_value, 0.05f);
    EXPECT_FLOAT_EQ(node.m_lineConnectionLifetime.m_value, 2.5f);
    EXPECT_FLOAT_EQ(node.m_maxXDifference.m_value, 4.0f);
    EXPECT_EQ(node.GetShader(), node.GetBuiltInShader());
    EXPECT_EQ(node.m_depthSortShader, nullptr);
}

// Covers the trail's settings in three groups: Rendering, Trail Properties and Material.
TEST(LineRendererWrappersTest, TrailValuesEnvelopesAndMaterial)
{
    FwdParticleGPUTrailRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUTrailRenderNode& node = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // The wrapper's decay, not the engine's 0 that would hide every trail.
    EXPECT_FLOAT_EQ(node.m_trailDecay.m_value, 0.5f);
    EXPECT_FLOAT_EQ(node.m_trailFadeLength.m_value, 2.0f);
    EXPECT_FLOAT_EQ(node.m_trailFadeRange.m_value, 0.2f);
    struct Case
    {
        // The group is a column here because the trail's integer settings are split over two
        // groups, unlike those of the other two renderers.
        const char* group;
        const char* name;
        float value;
        int32_t (*read)(const Fwd::ParticleGPUTrailRenderNode&);
    };
    const Case cases[] = {
        {"Rendering", "Primitive Type", 4, [](const auto& n) { return int32_t(n.m_primitiveType); }},
        {"Rendering", "Cast Shadows", 1, [](const auto& n) { return int32_t(n.m_castShadows); }},
        {"Rendering", "Sort Particles", 1, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {"Rendering", "Blend Mode", 2, [](const auto& n) { return int32_t(n.m_blendMode); }},
        {"Trail Properties", "Num Radial Segments", 6, [](const auto& n) { return int32_t(n.m_numRadialSegments); }},
        {"Trail Properties", "Trail Fade Mode", 2, [](const auto& n) { return int32_t(n.m_trailFadeMode); }},
        {"Trail Properties", "Num Trail Vertices", 64, [](const auto& n) { return int32_t(n.m_numTrailVertices); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, c.group, c.name, c.value);
        EXPECT_EQ(c.read(node), int32_t(c.value));
    }
    Edit(wrapper, "Rendering", "Line Softness", 0.25f);
    Edit(wrapper, "Rendering", "Luminance", 2.0f);
    Edit(wrapper, "Trail Properties", "Trail Fade Age", 3.0f);
    Edit(wrapper, "Trail Properties", "Control Point Time Spacing", 0.1f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_lineSoftness.m_value, 0.25f);
    EXPECT_FLOAT_EQ(node.m_luminance.m_value, 2.0f);
    EXPECT_FLOAT_EQ(node.m_trailFadeAge.m_value, 3.0f);
    // The engine field has a shorter name than its property: Control Point Time Spacing feeds
    // m_timeSpacing.
    EXPECT_FLOAT_EQ(node.m_timeSpacing.m_value, 0.1f);
    EXPECT_EQ(node.GetShader(), node.GetBuiltInShader());
    // The material group fills the engine's material block.
    EXPECT_EQ(node.m_materialBlock.m_lit, 1);
    // The block held 1 just before, so the 0 below can only come from this edit, again without
    // UpdateEnvelopes.
    Edit(wrapper, "Material", "Lit", 0.0f);
    EXPECT_EQ(node.m_materialBlock.m_lit, 0);
}

// UpdateEngineNode takes a pointer to an engine node that may be of another class than the
// wrapper's own. The test hands over a plain ParticleGPURenderNode first, then a matching line
// renderer.
TEST(LineRendererWrappersTest, AnotherEngineClassLeavesTheTargetAlone)
{
    Fwd::ParticleGPURenderNode other;
    FwdParticleGPULineRenderNode line;
    FwdParticleGPULineConnectionRenderNode connection;
    FwdParticleGPUTrailRenderNode trail;
    ASSERT_TRUE(line.Initialise());
    ASSERT_TRUE(connection.Initialise());
    ASSERT_TRUE(trail.Initialise());
    Edit(line, "Attributes", "Blend Mode", 5.0f);
    Edit(connection, "Attributes", "Blend Mode", 5.0f);
    Edit(trail, "Rendering", "Blend Mode", 5.0f);
    line.UpdateEngineNode(&other);
    connection.UpdateEngineNode(&other);
    trail.UpdateEngineNode(&other);
    // Being handed the foreign node must not disturb the wrappers' own nodes: they still hold the
    // edited 5, not the default 0.
    EXPECT_EQ(line.GetNode().m_blendMode, 5);
    EXPECT_EQ(connection.GetNode().m_blendMode, 5);
    EXPECT_EQ(trail.GetNode().m_blendMode, 5);
    // A renderer of the wrapper's own class is written.
    Fwd::ParticleGPULineRenderNode target;
    // The blend mode was edited before this target came into use, so the call has to copy the
    // wrapper's present settings and not just later changes.
    line.UpdateEngineNode(&target);
    EXPECT_EQ(target.m_blendMode, 5);
}

TEST(LineRendererWrappersTest, OptionListsWidgetsAndKinds)
{
    FwdParticleGPULineRenderNode line;
    FwdParticleGPULineConnectionRenderNode connection;
    FwdParticleGPUTrailRenderNode trail;
    struct Case
    {
        FXBase::PropertyManager* wrapper;
        const char* group;
        const char* name;
        // Option values in list order. They are not indices: Primitive Type offers 0, 1, 3 and 4,
        // so "Extruded Geometry" has value 4 at position 3.
        std::vector<int32_t> values;
        // Label of the last option only; the labels before it are not compared.
        std::string last;
    };
    const Case cases[] = {
        {&line, "Attributes", "Blend Mode", {0, 1, 2, 3, 4, 5, 6}, "Screen"},
        {&line, "Attributes", "Line Origin", {0, 1}, "Null"},
        {&line, "Attributes", "Lit", {0, 1}, "Yes"},
        {&connection, "Attributes", "Blend Mode", {0, 1, 2, 3, 4, 5, 6}, "Screen"},
        {&connection, "Attributes", "Cast Shadows", {0, 1}, "Yes"},
        {&trail, "Rendering", "Blend Mode", {0, 1, 2, 3, 4, 5, 6}, "Screen"},
        {&trail, "Rendering", "Primitive Type", {0, 1, 3, 4}, "Extruded Geometry"},
        {&trail, "Trail Properties", "Trail Fade Mode", {0, 1, 2}, "Age"},
        {&trail, "Rendering", "Sort Particles", {0, 1}, "Yes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FXBase::PropertyQuery query = Ask(*c.wrapper, FXBase::kQueryOptions, c.group, c.name);
        std::vector<int32_t> values;
        for (const FXBase::PropertyOption& option : query.m_options)
            values.push_back(option.value);
        EXPECT_EQ(values, c.values);
        // Has to stop the test, since back() on an empty vector is undefined behaviour.
        ASSERT_FALSE(query.m_options.empty());
        EXPECT_EQ(query.m_options.back().label, c.last);
        // The expected widget is derived from the option count: two options give a switch, as for
        // Lit, and more give a choice list, as for Trail Fade Mode with three. Line Origin is the
        // exception, a choice list with two options. The std::string makes the comparison one of
        // text; two bare char pointers would compare addresses.
        EXPECT_EQ(Ask(*c.wrapper, FXBase::kQueryWidget, c.group, c.name).m_widget,
                  c.values.size() == 2 && c.name != std::string("Line Origin") ? WrapperQueries::kWidgetSwitch
                                                                              : FXBase::kWidgetChoice);
    }
    EXPECT_EQ(Ask(line, FXBase::kQueryChannelLabels, "Attributes", "Screen Size Limits").m_channelLabels,
              (std::vector<std::string>{"Min", "Max"}));
    EXPECT_FLOAT_EQ(Ask(line, FXBase::kQueryStep, "Attributes", "Screen Size Limits").m_step, 0.01f);
    EXPECT_EQ(Ask(line, FXBase::kQueryWidget, "Attributes", "Use Thick Lines").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(connection, FXBase::kQueryWidget, "Attributes", "Use Locality Grid").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(line, FXBase::kQueryResourceClasses, "Attributes", "Texture").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"}));
    const std::vector<std::string> shaderClass{"758CADC4-212C-43dc-BC58-25A46F00C252"};
    EXPECT_EQ(Ask(line, FXBase::kQueryResourceClasses, "Attributes", "Depth Sort Shader").m_resourceClassIds,
              shaderClass);
    EXPECT_EQ(Ask(connection, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds,
              shaderClass);
    EXPECT_EQ(Ask(trail, FXBase::kQueryResourceClasses, "Rendering", "Shader").m_resourceClassIds, shaderClass);

    // Kind 15 is false only for the named integer settings.
    EXPECT_FALSE(Ask(connection, FXBase::kQueryExposable, "Attributes", "Max Lines Per Particle").m_kind15Flag);
    EXPECT_TRUE(Ask(connection, FXBase::kQueryExposable, "Attributes", "Blend Mode").m_kind15Flag);
    EXPECT_FALSE(Ask(trail, FXBase::kQueryExposable, "Trail Properties", "Num Trail Vertices").m_kind15Flag);
    EXPECT_FALSE(Ask(trail, FXBase::kQueryExposable, "Rendering", "Primitive Type").m_kind15Flag);
    // Num Radial Segments is an integer like Num Trail Vertices, yet its flag is true, so the
    // answer depends on the property and not on its type.
    EXPECT_TRUE(Ask(trail, FXBase::kQueryExposable, "Trail Properties", "Num Radial Segments").m_kind15Flag);
}

TEST(LineRendererWrappersTest, TrailEnabledStatesFollowFadeModeAndPrimitiveType)
{
    FwdParticleGPUTrailRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Asks the wrapper afresh on each call, so the result reflects the edits made up to that
    // moment.
    const auto enabled = [&](const char* group, const char* name) {
        return Ask(wrapper, FXBase::kQueryFlag12, group, name).m_kind12Flag;
    };
    struct FadeCase
    {
        float mode;
        bool decay, length, age;
    };
    // Mode 0 enables Trail Decay, 1 Trail Fade Length and 2 Trail Fade Age, while Trail Fade Range
    // stays enabled in all three. The same wrapper runs through the loop, so stepping from 0 to 1
    // must also switch Trail Decay off again.
    for (const FadeCase& c : {FadeCase{0, true, false, false}, FadeCase{1, false, true, false},
                              FadeCase{2, false, false, true}})
    {
        SCOPED_TRACE(c.mode);
        Edit(wrapper, "Trail Properties", "Trail Fade Mode", c.mode);
        EXPECT_EQ(enabled("Trail Properties", "Trail Decay"), c.decay);
        EXPECT_EQ(enabled("Trail Properties", "Trail Fade Length"), c.length);
        EXPECT_EQ(enabled("Trail Properties", "Trail Fade Age"), c.age);
        EXPECT_TRUE(enabled("Trail Properties", "Trail Fade Range"));
    }

    FXBase::PropertyGroup* material = wrapper.FindGroup("Material");
    ASSERT_NE(material, nullptr);
    // These are the offered primitive types other than 4. For them Blend Mode is enabled and the
    // material properties are all disabled.
    for (float type : {0.0f, 1.0f, 3.0f})
    {
        SCOPED_TRACE(type);
        Edit(wrapper, "Rendering", "Primitive Type", type);
        EXPECT_TRUE(enabled("Rendering", "Blend Mode"));
        for (int32_t i = 0; i < material->GetNumProperties(); ++i)
        {
            // Built by hand because the material's properties are walked by index, not named. A
            // new query per property keeps an earlier answer from leaking into the next one.
            FXBase::PropertyQuery query;
            query.m_kind = FXBase::kQueryFlag12;
            query.m_property = material->GetProperty(i);
            wrapper.QueryProperty(query);
            EXPECT_FALSE(query.m_kind12Flag) << material->GetProperty(i)->GetName();
        }
    }
    // Extruded geometry: the material group's own rules.
    Edit(wrapper, "Rendering", "Primitive Type", 4.0f);
    // The reverse of the loop above: with type 4 Blend Mode is disabled and the material
    // properties may be enabled.
    EXPECT_FALSE(enabled("Rendering", "Blend Mode"));
    int32_t enabledCount = 0;
    for (int32_t i = 0; i < material->GetNumProperties(); ++i)
    {
        FXBase::PropertyQuery mine;
        mine.m_kind = FXBase::kQueryFlag12;
        mine.m_property = material->GetProperty(i);
        wrapper.QueryProperty(mine);
        FXBase::PropertyQuery groups = mine;
        // The copy already holds the wrapper's answer, so the flag is reset before the material is
        // asked, or the comparison could match itself. Starting from true means that a property
        // for which the material leaves the flag alone is expected to be enabled.
        groups.m_kind12Flag = true;
        wrapper.GetMaterial().QueryProperty(groups);
        EXPECT_EQ(mine.m_kind12Flag, groups.m_kind12Flag) << material->GetProperty(i)->GetName();
        enabledCount += mine.m_kind12Flag ? 1 : 0;
    }
    // Without this, a wrapper and material that both answer false throughout would pass the
    // comparison.
    EXPECT_GT(enabledCount, 0);
}

// Supplies m_document for reading stored nodes. It needs its own suite name because gtest does not
// accept TEST and TEST_F in the same suite.
class LineRendererProjectTest : public Testing::ProjectFixture
{
};

// Name and value go into the XML unescaped, so they must not contain quotes, ampersands or angle
// brackets.
std::string Prp(const char* name, const char* value, int channels = 1)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + std::to_string(channels) +
           "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// Wraps ready-made GRP elements in one stored node. The guid is fixed, so two of these in one
// document would share it.
std::string Element(const char* classId, const std::string& groups)
{
    return std::string("<Effect classId=\"") + classId +
           "\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "<PropertyManager>" +
           groups + "</PropertyManager>\n</Effect>\n";
}

// The stored group is Attributes, which TrailTable does not have: Thick Lines must arrive as
// Primitive Type in Rendering, Blend Mode keeps its name but moves to Rendering, and Trail Decay
// moves to Trail Properties. The stored 3, 2 and 0.75 differ from the defaults 1, 0 and 0.5, so a
// dropped value would show.
TEST_F(LineRendererProjectTest, OldTrailNamesLoadIntoTheirGroups)
{
    const std::string text =
        Element("A5FB0B08-6B4B-49BB-B348-834D699258FD",
                "<GRP name=\"Attributes\" expand=\"1\">\n" + Prp("Thick Lines", "3") + Prp("Trail Decay", "0.75") +
                    Prp("Blend Mode", "2") + "</GRP>\n");
    // Holds the node for the rest of the test; wrapper is just a raw pointer into it.
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdParticleGPUTrailRenderNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(wrapper->GetNode().m_primitiveType, 3);
    EXPECT_EQ(wrapper->GetNode().m_blendMode, 2);
    // The two integer settings could be read right after Initialise, but the decay is read through
    // m_value and needs this call first.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(wrapper->GetNode().m_trailDecay.m_value, 0.75f);
}

} // namespace
} // namespace Halvenmark::FwdFX
