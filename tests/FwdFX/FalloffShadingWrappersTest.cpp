/*
 * Checks three particle shading wrappers side by side, since they share blend modes and a shader
 * slot but differ in where they keep their falloff settings. Two helpers turn declared properties
 * and option lists into text, so a whole set can be compared at once and a mismatch prints
 * readably. The cases then follow the values: declared defaults first, then editor answers, then
 * the engine nodes after edits. In the value case UpdateEnvelopes has to run before the engine's
 * m_value fields are read. The last case settles which engine node an update writes to.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUAttributeShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUDistanceShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUNoiseShadingNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The distance, noise and attribute shading wrappers: their registry rows,
// what they declare and answer, and what reaches their engine nodes (the
// documents' defaults in place of the engine's own values).

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Group that holds the attribute wrapper's radii and falloff power; the distance and noise
// wrappers keep theirs under "Attributes".
constexpr const char* kF = "Falloff";

// One expected wrapper: the class id it is created from, a name that labels failures, and its
// declared properties in order, in the text form DeclaredOutsideTransforms returns.
struct Row
{
    const char* classId;
    const char* name;
    std::vector<std::string> properties;
};

// "group / name = default" of every property outside the transform groups.
std::vector<std::string> DeclaredOutsideTransforms(FXBase::Node& node)
{
    // Walks groups and properties by index, so the result has the declared order and callers
    // compare that order too.
    std::vector<std::string> out;
    for (int32_t g = 0; g < node.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node.GetGroup(g);
        // The transform and inherit groups are skipped, so a change to what they declare does not
        // touch the lists expected here.
        if (group->GetName() == FwdBaseNode::kTransformGroup || group->GetName() == FwdBaseNode::kInheritGroup)
            continue;
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            out.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName() + " = " +
                          group->GetProperty(p)->GetDefaultText());
    }
    return out;
}

// Joins the options as "value:label" with bars between them, for example "0:Point|1:Line|2:Plane".
// The number is the option's own value, not its position, so a renumbered option shows up. A
// property without options gives an empty string.
std::string Options(FXBase::PropertyManager& node, const char* group, const char* name)
{
    std::string text;
    for (const FXBase::PropertyOption& option : Ask(node, FXBase::kQueryOptions, group, name).m_options)
        text += (text.empty() ? "" : "|") + std::to_string(option.value) + ":" + option.label;
    return text;
}

// One text for all three wrappers, which must offer the same modes with the same numbers.
constexpr const char* kBlendModes = "0:Multiply|1:Add|2:Subtract|3:Blend|4:Scale Alpha";

TEST(FalloffShadingWrappersTest, TheRowsWrappersDeclareTheirProperties)
{
    // In the attribute wrapper the radii come last because they sit in a second group, while in
    // the other two they stand among the "Attributes".
    const Row rows[] = {
        {"26E60AF0-8285-492B-AD8A-CFE7066755B6", "Distance Shading",
         {"Attributes / Distance Mode = 0", "Attributes / Radius = 1", "Attributes / Inner Radius = 0",
          "Attributes / Falloff Power = 2", "Attributes / Colour = 1,0,0,1", "Attributes / Invert Distance = 0",
          "Attributes / Blend Mode = 0", "Attributes / Blend Amount = 1", "Attributes / Shader = 0"}},
        {"BBD5BEAF-25DC-4CAA-A998-F98B04D4EE1D", "Noise Shading",
         {"Attributes / Num Octaves = 4", "Attributes / Noise Scale = 1", "Attributes / Animation Rate = 1",
          "Attributes / Lacunarity = 2", "Attributes / Gain = 0.5", "Attributes / Intensity Scale = 1",
          "Attributes / Input Channel = 0", "Attributes / Radius = 100", "Attributes / Inner Radius = 10",
          "Attributes / Falloff Power = 2", "Attributes / Noise Colour = 1,1,1,1", "Attributes / Blend Mode = 0",
          "Attributes / Blend Amount = 1", "Attributes / Shader = 0"}},
        {"4E4EF25A-4492-4532-8E7D-01691BAF3176", "Attribute Shading",
         {"Attributes / Colour = 1,1,1,1", "Attributes / Input Channel = 0", "Attributes / Attribute Scale = 1",
          "Attributes / Attribute Bias = 0", "Attributes / Use Absolute Value (Ignore Sign) = 1",
          "Attributes / Blend Mode = 0", "Attributes / Blend Amount = 1", "Attributes / Shader = 0",
          "Falloff / Radius = 100", "Falloff / Inner Radius = 10", "Falloff / Falloff Power = 2"}},
    };
    for (const Row& expected : rows)
    {
        SCOPED_TRACE(expected.name);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(expected.classId);
        // The node is dereferenced on the next line, so a class id without a wrapper has to stop
        // the test here.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(DeclaredOutsideTransforms(*node), expected.properties);
    }
}

TEST(FalloffShadingWrappersTest, ListsSwitchesColoursAndShadersAreAnswered)
{
    // None of the three is initialised: the answers have to be there on a newly built wrapper.
    FwdParticleGPUDistanceShadingNode distance;
    FwdParticleGPUNoiseShadingNode noise;
    FwdParticleGPUAttributeShadingNode attribute;
    EXPECT_EQ(Options(distance, kAttributes, "Distance Mode"), "0:Point|1:Line|2:Plane");
    EXPECT_EQ(Options(noise, kAttributes, "Input Channel"), "0:Position|1:Life|2:Life With Random Offset");
    // The values are not in display order: 5 stands between 2 and 3. Documents store the value, so
    // sorting or renumbering the list to match its display would change the meaning of saved
    // choices.
    EXPECT_EQ(Options(attribute, kAttributes, "Input Channel"),
              "0:Velocity X|1:Velocity Y|2:Velocity Z|5:Velocity Magnitude|3:Velocity Along Direction|"
              "4:Facing Along Direction|6:Life|7:Time|8:Normalised Life");
    // One question and its expected answer. The node pointer refers to a wrapper local to this
    // test, which outlives the table.
    struct Widget
    {
        FXBase::PropertyManager* node;
        const char* name;
        int32_t widget;
    };
    const Widget widgets[] = {
        {&distance, "Distance Mode", FXBase::kWidgetChoice},
        {&distance, "Blend Mode", FXBase::kWidgetChoice},
        {&distance, "Invert Distance", WrapperQueries::kWidgetSwitch},
        {&distance, "Colour", FXBase::kWidgetColour},
        {&noise, "Blend Mode", FXBase::kWidgetChoice},
        {&noise, "Input Channel", FXBase::kWidgetChoice},
        {&noise, "Noise Colour", FXBase::kWidgetColour},
        {&attribute, "Blend Mode", FXBase::kWidgetChoice},
        {&attribute, "Input Channel", FXBase::kWidgetChoice},
        {&attribute, "Use Absolute Value (Ignore Sign)", WrapperQueries::kWidgetSwitch},
        {&attribute, "Colour", FXBase::kWidgetColour},
    };
    for (const Widget& w : widgets)
        EXPECT_EQ(Ask(*w.node, FXBase::kQueryWidget, kAttributes, w.name).m_widget, w.widget) << w.name;
    // The casts give the three addresses one common type; without it the braced list has no single
    // element type and does not compile.
    for (FXBase::PropertyManager* node : {static_cast<FXBase::PropertyManager*>(&distance),
                                          static_cast<FXBase::PropertyManager*>(&noise),
                                          static_cast<FXBase::PropertyManager*>(&attribute)})
    {
        EXPECT_EQ(Options(*node, kAttributes, "Blend Mode"), kBlendModes);
        const FXBase::PropertyQuery shader = Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader");
        ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
        EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
        // The transform's queries still reach the base.
        EXPECT_FLOAT_EQ(Ask(*node, FXBase::kQueryStep, kAttributes, "Blend Amount").m_step, 0.01f);
    }
}

TEST(FalloffShadingWrappersTest, TheDocumentsDefaultsReplaceTheEnginesAndEditsReachIt)
{
    FwdParticleGPUDistanceShadingNode distance;
    ASSERT_TRUE(distance.Initialise());
    // Evaluates the envelopes so that the m_value fields below hold the properties' defaults.
    distance.UpdateEnvelopes(0.0f, 0.0f);
    Fwd::ParticleGPUDistanceShadingNode& d = distance.GetNode();
    EXPECT_FLOAT_EQ(d.m_innerRadius.m_value, 0.0f);
    EXPECT_FLOAT_EQ(d.m_radius.m_value, 1.0f);
    // Red, from the declared default "1,0,0,1"; the third channel starts at 0 and is edited below.
    EXPECT_FLOAT_EQ(d.m_distanceColour[0], 1.0f);
    EXPECT_FLOAT_EQ(d.m_distanceColour[1], 0.0f);
    Edit(distance, kAttributes, "Distance Mode", 2.0f);
    Edit(distance, kAttributes, "Invert Distance", 1.0f);
    Edit(distance, kAttributes, "Blend Mode", 3.0f);
    // The last argument picks the channel: 2 is the third one, blue, so the value is found in
    // m_distanceColour[2] and the other channels are not part of this edit.
    Edit(distance, kAttributes, "Colour", 0.25f, 2);
    Edit(distance, kAttributes, "Falloff Power", 4.0f);
    // Falloff Power is an envelope and needs this second evaluation before its new value can be
    // read.
    distance.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(d.m_distanceMode, 2u);
    EXPECT_EQ(d.m_invertDistance, 1u);
    EXPECT_EQ(d.m_colourBlendMode, 3u);
    EXPECT_FLOAT_EQ(d.m_distanceColour[2], 0.25f);
    EXPECT_FLOAT_EQ(d.m_falloffPower.m_value, 4.0f);
    // No shader resource was chosen, so the engine node must not end up with one.
    EXPECT_EQ(d.m_activeShader, nullptr);

    FwdParticleGPUNoiseShadingNode noise;
    ASSERT_TRUE(noise.Initialise());
    noise.UpdateEnvelopes(0.0f, 0.0f);
    Fwd::ParticleGPUNoiseShadingNode& n = noise.GetNode();
    // Here the inner radius defaults to 10 and the radius to 100, against 0 and 1 in the distance
    // wrapper above.
    EXPECT_FLOAT_EQ(n.m_innerRadius.m_value, 10.0f);
    EXPECT_FLOAT_EQ(n.m_radius.m_value, 100.0f);
    EXPECT_FLOAT_EQ(n.m_noiseScale.m_value, 1.0f);
    EXPECT_FLOAT_EQ(n.m_gain.m_value, 0.5f);
    EXPECT_FLOAT_EQ(n.m_intensityScale.m_value, 1.0f);
    EXPECT_EQ(n.m_numOctaves, 4u);
    // Zero octaves is a deliberate edge case: the check below expects 0 to arrive unchanged, not
    // raised to 1 or replaced by the default of 4.
    Edit(noise, kAttributes, "Num Octaves", 0.0f);
    Edit(noise, kAttributes, "Input Channel", 1.0f);
    Edit(noise, kAttributes, "Lacunarity", 3.0f);
    noise.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(n.m_numOctaves, 0u);
    EXPECT_EQ(n.m_inputChannel, 1u);
    EXPECT_FLOAT_EQ(n.m_lacunarity.m_value, 3.0f);

    FwdParticleGPUAttributeShadingNode attribute;
    ASSERT_TRUE(attribute.Initialise());
    attribute.UpdateEnvelopes(0.0f, 0.0f);
    Fwd::ParticleGPUAttributeShadingNode& a = attribute.GetNode();
    EXPECT_FLOAT_EQ(a.m_attributeScale.m_value, 1.0f);
    EXPECT_EQ(a.m_useAbsoluteValue, 1u);
    EXPECT_FLOAT_EQ(a.m_radius.m_value, 100.0f);
    EXPECT_FLOAT_EQ(a.m_innerRadius.m_value, 10.0f);
    // The radius is addressed through the "Falloff" group in this wrapper; the same label under
    // "Attributes" is not declared here.
    Edit(attribute, kF, "Radius", 25.0f);
    // A negative bias has to pass through with its sign.
    Edit(attribute, kAttributes, "Attribute Bias", -0.5f);
    // 8 is "Normalised Life", the highest value in the option list, and it must reach the engine
    // as the same number.
    Edit(attribute, kAttributes, "Input Channel", 8.0f);
    // The switch is on by default, so turning it off is the edit that shows a change.
    Edit(attribute, kAttributes, "Use Absolute Value (Ignore Sign)", 0.0f);
    attribute.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(a.m_radius.m_value, 25.0f);
    EXPECT_FLOAT_EQ(a.m_attributeBias.m_value, -0.5f);
    EXPECT_EQ(a.m_inputChannel, 8u);
    EXPECT_EQ(a.m_useAbsoluteValue, 0u);
}

TEST(FalloffShadingWrappersTest, AnUpdateWritesTheGivenShadingNodeElseItsOwn)
{
    FwdParticleGPUAttributeShadingNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Blend Mode", 4.0f);
    Fwd::ParticleGPUAttributeShadingNode other;
    // The other node was never edited, so its blend mode of 4, "Scale Alpha", can only come from
    // the wrapper's properties. The absolute value switch arrives with its default of 1.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_blendMode, 4u);
    EXPECT_EQ(other.m_useAbsoluteValue, 1u);
    // A node of another kind: the wrapper's own takes the values.
    Fwd::ParticleGPUDistanceShadingNode distance;
    // The mode changes from 4 to 2 before the second update, so the wrapper's own node has a new
    // value to show. The distance node must keep 0: its type does not match, and none of the
    // values may be written to it.
    Edit(wrapper, kAttributes, "Blend Mode", 2.0f);
    wrapper.UpdateEngineNode(&distance);
    EXPECT_EQ(distance.m_colourBlendMode, 0u);
    EXPECT_EQ(wrapper.GetNode().m_blendMode, 2u);
}

} // namespace
} // namespace Halvenmark::FwdFX
