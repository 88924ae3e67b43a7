/*
 * The life colour wrapper is followed from its registry row to its engine node. Update copies
 * colours, weights and scales into the engine on each frame, and a copy that changes something
 * makes the engine's colour table due for a rebuild, which RebuildTableIfDirty carries out and
 * reports. Weight takes a separate path through UpdateEnvelopes, which writes to whichever engine
 * node the wrapper is currently bound to. Wherever values are to reach the engine, the tests call
 * Initialise first.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPULifeColourAffectorNode.h"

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

// The life colour shading wrapper: its registry row, what it declares and
// answers, the per-frame copy of its keys and what reaches the engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderClass;
using Testing::Number;

constexpr const char* kLifeColourShadingClass = "4D5C323B-B2F8-4181-A88B-D8C2168F0A67";

TEST(LifeColourShadingWrapperTest, TheRowsWrapperDeclaresItsPropertiesInOrder)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kLifeColourShadingClass);
    ASSERT_NE(node, nullptr);

    struct Declared
    {
        const char* name;
        uint32_t channels; // 0: resource
        const char* defaultText;
    };
    const Declared declared[] = {
        {"Life Colour 0", 4, "1,1,1,1"}, {"Life Colour 1", 4, "1,1,1,1"}, {"Life Colour 2", 4, "1,1,1,1"},
        {"Life Colour 3", 4, "1,1,1,1"}, {"Weights", 4, "8,8,8,8"},       {"Scales", 4, "1,1,1,1"},
        {"Weight", 1, "1"},              {"Shader", 0, "0"},
    };
    std::vector<std::string> actual;
    // All groups are walked, not only Attributes, so a property in an unexpected group also shows
    // up as a mismatch.
    for (int32_t g = 0; g < node->GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node->GetGroup(g);
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName());
    }
    std::vector<std::string> expected;
    for (const Declared& property : declared)
        expected.push_back(std::string(kAttributes) + " / " + property.name);
    EXPECT_EQ(actual, expected);
    for (const Declared& property : declared)
    {
        SCOPED_TRACE(property.name);
        FXBase::Property* found = node->FindProperty(kAttributes, property.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetDefaultText(), property.defaultText);
        // Resource properties leave the loop pass here. The static_cast below checks nothing
        // itself and relies on this branch and the type ASSERT after it.
        if (property.channels == 0)
        {
            EXPECT_EQ(found->GetPropertyType(), FXBase::Property::kTypeResource);
            continue;
        }
        ASSERT_EQ(found->GetPropertyType(), FXBase::Property::kTypeNumber);
        EXPECT_EQ(static_cast<FXBase::PropertyNumber*>(found)->GetNumChannels(), property.channels);
    }
}

TEST(LifeColourShadingWrapperTest, AnswersColoursAndShaderAndHandsTheRestToTheBase)
{
    // The wrapper is not initialised, so queries must be answered straight after construction.
    FwdParticleGPULifeColourAffectorNode wrapper;
    for (const char* name : {"Life Colour 0", "Life Colour 1", "Life Colour 2", "Life Colour 3"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetColour) << name;
    // Weights has four channels just like the colours, so the colour widget cannot be chosen by
    // channel count.
    EXPECT_NE(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Weights").m_widget, FXBase::kWidgetColour);
    const FXBase::PropertyQuery shader = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader");
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(shader.m_resourceClassIds[0], kShaderClass);
    // Weight is not a resource, so the shader class must not be offered for it.
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Weight").m_resourceClassIds.empty());
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, kAttributes, "Weight").m_step, 0.01f);
}

TEST(LifeColourShadingWrapperTest, EveryFrameCopiesTheKeysAndOnlyAMoveRebuildsTheTable)
{
    FwdParticleGPULifeColourAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPULifeColourAffectorNode& node = wrapper.GetNode();
    FXBase::UpdateContext frame;
    wrapper.Update(frame);
    // The document's defaults replace the engine's own.
    EXPECT_EQ(node.m_keyFalloffs[0], 8.0f);
    EXPECT_EQ(node.m_keyScales[0], 1.0f);
    // Returns true for the rebuild that the first copy made necessary, and fills the table read on
    // the next line.
    EXPECT_TRUE(node.RebuildTableIfDirty());
    EXPECT_NEAR(node.GetColourTable()[0][0], 1.0997f, 1e-4f);
    // The count is kept so that table work in an unchanged frame is noticed apart from the return
    // value.
    const uint32_t builds = node.GetTableBuildCount();

    // Frames without a change do no table work.
    for (int i = 0; i < 3; ++i)
    {
        // Time runs through 0, 10 and 20 with nothing keyed, so passing time alone must not count
        // as a change.
        frame.time = 10.0 * i;
        wrapper.Update(frame);
        EXPECT_FALSE(node.RebuildTableIfDirty());
    }
    EXPECT_EQ(node.GetTableBuildCount(), builds);

    // A keyed colour rebuilds in the frames in which it moves.
    FXBase::PropertyNumber* colour = Number(wrapper, kAttributes, "Life Colour 2");
    ASSERT_NE(colour, nullptr);
    const float start[4] = {1, 0, 0, 1};
    const float end[4] = {0, 0, 1, 1};
    colour->SetValuesAt(0, start, true, Core::kInterpolationLinear, true);
    colour->SetValuesAt(100, end, true, Core::kInterpolationLinear, true);
    wrapper.OnPropertyChanged(colour);
    // Halfway between the keys at 0 and 100, linear interpolation takes red from 1 to 0.5 and blue
    // from 0 to 0.5.
    frame.time = 50.0;
    wrapper.Update(frame);
    EXPECT_NEAR(node.m_keyColours[2][0], 0.5f, 1e-4f);
    EXPECT_NEAR(node.m_keyColours[2][2], 0.5f, 1e-4f);
    EXPECT_TRUE(node.RebuildTableIfDirty());
    // The same time gives the same colour. A rebuild must depend on a value that differs, not on
    // the copy having taken place.
    wrapper.Update(frame);
    EXPECT_FALSE(node.RebuildTableIfDirty());
    // At 75 red is 0.25 and blue 0.75, so the colour has moved and the table is due again.
    frame.time = 75.0;
    wrapper.Update(frame);
    EXPECT_TRUE(node.RebuildTableIfDirty());
}

TEST(LifeColourShadingWrapperTest, WeightIsBoundAndAnEmptyShaderLeavesTheDefault)
{
    FwdParticleGPULifeColourAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPULifeColourAffectorNode& node = wrapper.GetNode();
    // Shader still has its default, and Initialise must leave the engine's pointer null.
    EXPECT_EQ(node.m_activeShader, nullptr);
    Edit(wrapper, kAttributes, "Weight", 0.25f);
    // The edited weight is read only after this call, which brings it into the bound envelope.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_weight.m_value, 0.25f);

    // An engine node of the family passed in is the one written.
    Fwd::ParticleGPULifeColourAffectorNode other;
    // Binding moves to the node passed in, so the 0.25 entered earlier must arrive there without a
    // second edit.
    wrapper.UpdateEngineNode(&other);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(other.m_weight.m_value, 0.25f);
}

} // namespace
} // namespace Halvenmark::FwdFX
