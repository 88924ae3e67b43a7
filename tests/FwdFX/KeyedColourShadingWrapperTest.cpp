/*
 * Checks how edits on a wrapper reach its engine node, where colour keys over time are baked into
 * a lookup table. Declarations are compared as one flat text list and choices as one joined
 * string, so a changed order shows as well. The last test counts bakes: each property change adds
 * to the count, while updates at new times leave it alone. That works because the table already
 * spans the keys, so playing needs no new one.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUKeyedColourShadingNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The keyed colour wrapper: its registry row, what it declares and
// answers, and the re-bake on every edit (and never on playing).

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Number;

constexpr const char* kKeyedColourShadingClass = "95171720-929B-4701-962D-52330D9DBB29";

// Made through the registry by class identifier, so the test fails if the row is missing as well
// as when a declaration differs.
TEST(KeyedColourShadingWrapperTest, TheRowsWrapperDeclaresItsProperties)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kKeyedColourShadingClass);
    ASSERT_NE(node, nullptr);
    std::vector<std::string> actual;
    // Walks all groups, not just the attributes, so an extra group with properties would lengthen
    // the list and fail the comparison.
    for (int32_t g = 0; g < node->GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node->GetGroup(g);
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName() + " = " +
                             group->GetProperty(p)->GetDefaultText());
    }
    EXPECT_EQ(actual, (std::vector<std::string>{"Attributes / Colour = 1,1,1,1", "Attributes / Mode = 0",
                                                "Attributes / Blend Mode = 0", "Attributes / Shader = 0"}));
    EXPECT_EQ(Number(*node, kAttributes, "Colour")->GetNumChannels(), 4u);
    EXPECT_TRUE(Number(*node, kAttributes, "Mode")->IsInt());
    EXPECT_TRUE(Number(*node, kAttributes, "Blend Mode")->IsInt());
}

// Joins the choices of a property as value and label pairs, such as "0:Multiply|1:Add". Order,
// numbers and labels are thus checked in one comparison.
std::string Options(FXBase::PropertyManager& node, const char* name)
{
    std::string text;
    for (const FXBase::PropertyOption& option : Ask(node, FXBase::kQueryOptions, kAttributes, name).m_options)
        text += (text.empty() ? "" : "|") + std::to_string(option.value) + ":" + option.label;
    return text;
}

TEST(KeyedColourShadingWrapperTest, AnswersItsQueriesAndHandsTheRestToTheBase)
{
    FwdParticleGPUKeyedColourShadingNode wrapper;
    EXPECT_EQ(Options(wrapper, "Mode"), "0:Particle Time|1:Particle Life");
    EXPECT_EQ(Options(wrapper, "Blend Mode"), "0:Multiply|1:Add|2:Subtract");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Blend Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    const FXBase::PropertyQuery shader = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader");
    // Fatal, because the next line reads the first element and would go out of bounds on an empty
    // list.
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, kAttributes, "Colour").m_step, 0.01f);
}

// Compares the bake counter before and after each step, since a table baked once too often would
// hold the same values and go unnoticed.
TEST(KeyedColourShadingWrapperTest, EveryEditRebakesAndPlayingDoesNot)
{
    FwdParticleGPUKeyedColourShadingNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUKeyedColourShadingNode& node = wrapper.GetNode();
    // Taken as a baseline, because initialising may bake more than once; the later checks count
    // from here.
    const uint32_t baked = node.GetBakeCount();
    EXPECT_GE(baked, 1u);
    // Without keys the span is a small positive value and not zero.
    EXPECT_FLOAT_EQ(node.GetMaxKeyTime(), 0.001f);

    // Value 2 is "Subtract" in the choices listed above. One edit has to set the engine's field
    // and add exactly one bake.
    Edit(wrapper, kAttributes, "Blend Mode", 2.0f);
    EXPECT_EQ(node.m_colourBlendMode, 2u);
    EXPECT_EQ(node.GetBakeCount(), baked + 1);
    Edit(wrapper, kAttributes, "Mode", 1.0f);
    EXPECT_EQ(node.m_keyTimeMode, 1u);
    EXPECT_EQ(node.GetBakeCount(), baked + 2);

    // Keys on the colour: the table spans them and follows their values.
    FXBase::PropertyNumber* colour = Number(wrapper, kAttributes, "Colour");
    const float start[4] = {0, 0, 0, 1};
    const float end[4] = {1, 0.5f, 0, 0};
    colour->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    // Key times are in hundredths of a second and the engine's in seconds, so the last key at 250
    // gives a table span of 2.5.
    colour->SetValuesAt(250, end, true, Core::kInterpolationLinear, true);
    // The wrapper is told once, after both keys are in place, so the table read below holds the
    // finished pair.
    wrapper.OnPropertyChanged(colour);
    EXPECT_FLOAT_EQ(node.GetMaxKeyTime(), 2.5f);
    EXPECT_NEAR(node.GetKeyTable()[0][0], 0.0f, 1e-5f);
    // Entry 0 holds the first key's colour and entry 1023 the second's: red goes from 0 to 1, and
    // alpha ends at 0.
    EXPECT_NEAR(node.GetKeyTable()[1023][0], 1.0f, 1e-5f);
    EXPECT_NEAR(node.GetKeyTable()[1023][1], 0.5f, 1e-5f);
    EXPECT_NEAR(node.GetKeyTable()[1023][3], 0.0f, 1e-5f);
    // Read again, because the key changes above may have baked more than once.
    const uint32_t edited = node.GetBakeCount();

    FXBase::UpdateContext frame;
    // The times stay within the keyed span, so the colour property has different values at each,
    // and still none of the updates may bake.
    for (double time : {0.0, 50.0, 120.0})
    {
        frame.time = time;
        wrapper.Update(frame);
    }
    EXPECT_EQ(node.GetBakeCount(), edited);
}

} // namespace
} // namespace Halvenmark::FwdFX
