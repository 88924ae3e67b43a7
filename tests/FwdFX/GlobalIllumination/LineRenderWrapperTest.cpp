/*
 * Checks the line renderer's wrapper, whose properties lie in two groups: the common attributes
 * and a smoke group. The first test takes the node from its registry row and compares declarations
 * and query answers. The other two build the node directly, edit properties by group and name, and
 * look at the engine node's integer fields and envelopes. The blend mode is the one value here
 * that is held to a range.
 */
#include "FwdFX/GlobalIllumination/FwdLineRenderNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The line renderer's document side: its declarations and queries, the
// blend mode it holds to the table, its switches and its envelopes.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "8A5477AE-DA25-46B6-8A0C-E57319DBF74D";

TEST(LineRenderWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    ASSERT_NE(dynamic_cast<FwdLineRenderNode*>(row.Get()), nullptr);
    FwdLineRenderNode& node = *static_cast<FwdLineRenderNode*>(row.Get());
    // Each entry shows a property's default, with the four channels of the colour joined by
    // commas. The comparison is ordered, so a moved property fails it too.
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Colour = 1,1,1,1", "Alpha = 1", "Brightness = 1", "Visible = 1",
                                        "Sort Bias = 1", "Depth Bias = 0", "Thickness = 1", "Falloff Power = 1",
                                        "Blend Mode = 1", "Thick Lines = 1", "Reflections = 0",
                                        "Reflection Brightness = 0.4", "Shader = 0"}));
    // The smoke properties are found only under their own group name here; later queries and edits
    // pass the same constant.
    EXPECT_EQ(Declared(node, FwdLineRenderNode::kSmokeGroup),
              (std::vector<std::string>{"Smoke Enabled = 0", "Smoke Alpha = 1", "Smoke Scale = 1"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Blend Mode").m_widget, FXBase::kWidgetChoice);
    for (const char* name : {"Thick Lines", "Reflections"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, FwdLineRenderNode::kSmokeGroup, "Smoke Enabled").m_widget,
              WrapperQueries::kWidgetSwitch);
    std::vector<std::string> labels;
    // The query result is a temporary, but the range-for binds to a member of it; lifetimes inside
    // this expression depend on Ask returning by value.
    for (const FXBase::PropertyOption& option :
         Ask(node, FXBase::kQueryOptions, kAttributes, "Blend Mode").m_options)
        labels.push_back(std::to_string(option.value) + " " + option.label);
    // Value and label are joined so that one comparison covers both, along with the order of the
    // choices.
    EXPECT_EQ(labels, (std::vector<std::string>{"0 Solid", "1 Linear", "2 Additive", "3 Subtractive"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Line Renderer");
    // A remainder of 0 means that the engine node's type ID is a multiple of LineRenderNode's ID,
    // which is the relation this check relies on to recognise the type.
    EXPECT_EQ(node.GetNode().GetNodeTypeId() % Fwd::LineRenderNode::m_nodeTypeId, 0u);
}

TEST(LineRenderWrapperTest, BlendModeIsHeldToTheTableAndSwitchesReachTheEngineNode)
{
    const struct
    {
        float mode;
        int32_t stored;
    } cases[] = {{20.0f, 11}, {-3.0f, 0}, {2.0f, 2}, {11.0f, 11}};
    // Modes are held to 0..11, a wider range than the four choices offered: 20 becomes 11, -3
    // becomes 0, and 11 is kept although no choice has that value.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // A fresh node for each case keeps the blend mode and switches of the previous case from
        // hiding a failed edit.
        auto held = Core::MakeRefAdopted(new FwdLineRenderNode());
        FwdLineRenderNode& node = *held;
        ASSERT_TRUE(node.Initialise());
        Edit(node, kAttributes, "Blend Mode", c.mode);
        Edit(node, kAttributes, "Reflections", 1.0f);
        Edit(node, FwdLineRenderNode::kSmokeGroup, "Smoke Enabled", 1.0f);
        node.UpdateEngineNode(nullptr);
        const Fwd::LineRenderNode& engine = node.GetNode();
        EXPECT_EQ(engine.m_blendMode, c.stored);
        // Thick Lines is not edited above, so this 1 comes from its default.
        EXPECT_EQ(engine.m_thickLines, 1);
        EXPECT_EQ(engine.m_reflections, 1);
        EXPECT_EQ(engine.m_smokeEnabled, 1);
        EXPECT_EQ(engine.m_shader, nullptr);
    }
}

TEST(LineRenderWrapperTest, EditsReachTheEnvelopes)
{
    auto held = Core::MakeRefAdopted(new FwdLineRenderNode());
    FwdLineRenderNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::LineRenderNode& engine = node.GetNode();
    node.UpdateEngineNode(nullptr);
    // Each value differs from its property's default, for instance 4 against a Depth Bias of 0, so
    // a missing edit shows.
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Alpha", 0.5f, &engine.m_alpha},
                                        {"Brightness", 2.0f, &engine.m_brightness},
                                        {"Visible", 0.25f, &engine.m_visible},
                                        {"Sort Bias", 3.0f, &engine.m_sortBias},
                                        {"Depth Bias", 4.0f, &engine.m_depthBias},
                                        {"Thickness", 10.0f, &engine.m_thickness},
                                        {"Falloff Power", 2.0f, &engine.m_falloffPower},
                                        {"Reflection Brightness", 0.7f, &engine.m_reflectionBrightness}});
    // The same check is repeated because the helper takes one group at a time.
    Testing::ExpectEditsReachEnvelopes(node, FwdLineRenderNode::kSmokeGroup,
                                       {{"Smoke Alpha", 0.3f, &engine.m_smokeAlpha},
                                        {"Smoke Scale", 5.0f, &engine.m_smokeScale}});
}

} // namespace
} // namespace Halvenmark::FwdFX
