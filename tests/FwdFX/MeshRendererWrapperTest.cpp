/*
 * Checks how the mesh renderer's wrapper turns document properties into state on its engine node.
 * Most tests build a wrapper, call Initialise, change properties through Edit and then read either
 * the engine node from GetNode or the answer to a query. Three routes carry the values: integers
 * arrive with the edit itself, single floats when UpdateEnvelopes runs, and the four-channel
 * coefficients when Update runs with a frame time. The remaining tests compare preview drawings
 * command by command and load a stored effect that uses an older property name.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUMeshRenderNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the mesh renderer: its row and declarations, what
// reaches the engine node at edits and every frame, its answers and its
// coefficient previews.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// Goes through the registry row instead of constructing the wrapper directly, so a row bound to
// another class fails at the cast before any property is looked at.
TEST(MeshRendererWrapperTest, TheRowsWrapperDeclaresItsProperties)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("5C3C2764-33FA-43ae-BC05-0715D1BD7266");
    auto* wrapper = dynamic_cast<FwdParticleGPUMeshRenderNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    // One expected property. The kind is text that the test composes itself, so type and channel
    // count are compared in a single string.
    struct Row
    {
        const char* name;
        const char* kind;
        const char* defaultText;
    };
    // Order matters: the loop below pairs entry p with property p of the group, so a property
    // inserted in the middle of the declarations must be inserted at the same place here.
    const Row table[] = {
        {"Shader", "resource", "0"},
        {"Particle Size", "float", "1.0"},
        {"Particle Scale Coeffs", "float x4", "1,1,1,1"},
        {"Size Randomisation Coeffs", "float x4", "0,0,0,0"},
        {"Rotation Randomness", "float", "0"},
        {"Luminance Randomness", "float", "0"},
        {"Size Randomness", "float", "0"},
        {"Animation Speed", "float", "1.0"},
        {"Animation Speed Randomness", "float", "0.3"},
        {"Velocity Rotation Speed", "float", "0.0"},
        {"Use Colours", "int", "0"},
        {"Rotation Mode", "int", "0"},
    };
    FXBase::PropertyGroup* group = wrapper->FindGroup("Attributes");
    ASSERT_NE(group, nullptr);
    // Has to stop the test on a mismatch, because the loop runs to the group's count and indexes
    // the table with it. Equality also catches a property that was added without a row here.
    ASSERT_EQ(group->GetNumProperties(), int32_t(std::size(table)));
    for (int32_t p = 0; p < group->GetNumProperties(); ++p)
    {
        FXBase::Property* property = group->GetProperty(p);
        SCOPED_TRACE(table[p].name);
        EXPECT_EQ(property->GetName(), table[p].name);
        EXPECT_EQ(property->GetDefaultText(), table[p].defaultText);
        // Stays "resource" for whatever is not a PropertyNumber; in this table that is Shader
        // alone.
        std::string kind = "resource";
        if (auto* number = dynamic_cast<FXBase::PropertyNumber*>(property))
        {
            kind = number->IsInt() ? "int" : "float";
            // Single-channel numbers get no suffix. Particle Scale Coeffs has four channels and
            // becomes "float x4", while Particle Size stays "float".
            if (number->GetNumChannels() > 1)
                kind += " x" + std::to_string(number->GetNumChannels());
        }
        EXPECT_EQ(kind, table[p].kind);
    }
}

// Follows the three routes in turn on one wrapper: integers straight after the edit, envelopes
// after UpdateEnvelopes, keyed coefficients after Update.
TEST(MeshRendererWrapperTest, ValuesAtEditsEnvelopesAndCoefficientsEveryFrame)
{
    FwdParticleGPUMeshRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUMeshRenderNode& node = wrapper.GetNode();
    // Shader is still at its default here, and the engine node then uses its built-in shader.
    EXPECT_EQ(node.GetShader(), node.GetBuiltInShader());
    // No update call stands between this edit and the check, so the value has to arrive with the
    // property change itself.
    Edit(wrapper, "Attributes", "Use Colours", 1.0f);
    EXPECT_TRUE(node.m_useColours);
    Edit(wrapper, "Attributes", "Rotation Mode", 2.0f);
    EXPECT_EQ(node.m_rotationMode, 2);

    // Holds the envelope by reference, so the check after the second update reads the live engine
    // value and not a copy taken when the table was built.
    struct Case
    {
        const char* name;
        float value;
        const Scenegraph::Envelope& envelope;
    };
    // The seven values are all different. If two properties were bound to each other's envelopes,
    // both rows would fail instead of cancelling out.
    const Case cases[] = {
        {"Particle Size", 2.0f, node.m_particleSize},
        {"Rotation Randomness", 0.5f, node.m_rotationRandomness},
        {"Luminance Randomness", 0.25f, node.m_luminanceRandomness},
        {"Size Randomness", 0.125f, node.m_sizeRandomness},
        {"Animation Speed", 3.0f, node.m_animationSpeed},
        {"Animation Speed Randomness", 0.75f, node.m_animationSpeedRandomness},
        {"Velocity Rotation Speed", 4.0f, node.m_velocityRotationSpeed},
    };
    // Evaluates the envelopes before any of the table's edits, so the declared default of 0.3 is
    // what must show up.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_animationSpeedRandomness.m_value, 0.3f);
    for (const Case& c : cases)
        Edit(wrapper, "Attributes", c.name, c.value);
    // One evaluation serves all seven edits, which also shows that a later edit does not undo an
    // earlier one.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.envelope.m_value, c.value);
    }

    // Keys on the coefficients act through each frame's update.
    const auto key = [](FXBase::Property* property, float time, uint32_t channel, float value, float rest) {
        // A failed ASSERT inside the lambda returns from the lambda only; the test body carries on
        // with the next call.
        ASSERT_NE(property, nullptr);
        // The track is made on the first call for a property. The second call finds it and adds
        // its key to the same track, which gives each property two keys.
        if (!property->GetKeyframes())
        {
            ASSERT_TRUE(property->CreateKeyframes(false));
        }
        Core::KeyframeKey* k = property->GetKeyframes()->NewKey();
        k->SetTime(time);
        // A key carries all four channels, so the ones not under test need a value too. They get
        // rest, the property's default, and stay constant over time.
        for (uint32_t c = 0; c < 4; ++c)
            k->SetValue(c, c == channel ? value : rest);
        property->GetKeyframes()->AddKey(k, true);
    };
    FXBase::Property* scale = wrapper.FindProperty("Attributes", "Particle Scale Coeffs");
    FXBase::Property* spread = wrapper.FindProperty("Attributes", "Size Randomisation Coeffs");
    // Channel 2 of the scale goes from 1 at time 0 to 0.5 at time 10, and channel 1 of the
    // randomisation from 0 to -0.25. Different channels keep the two arrays from being mistaken
    // for one another.
    key(scale, 0.0f, 2, 1.0f, 1.0f);
    key(scale, 10.0f, 2, 0.5f, 1.0f);
    key(spread, 0.0f, 1, 0.0f, 0.0f);
    key(spread, 10.0f, 1, -0.25f, 0.0f);
    FXBase::UpdateContext frame;
    frame.time = 0.0;
    wrapper.Update(frame);
    EXPECT_FLOAT_EQ(node.m_particleScaleCoefficients[2], 1.0f);
    EXPECT_FLOAT_EQ(node.m_sizeRandomisationCoefficients[1], 0.0f);
    frame.time = 10.0;
    wrapper.Update(frame);
    EXPECT_FLOAT_EQ(node.m_particleScaleCoefficients[2], 0.5f);
    // Channel 0 was keyed with 1 at both times, so it must not follow channel 2 down to 0.5.
    EXPECT_FLOAT_EQ(node.m_particleScaleCoefficients[0], 1.0f);
    EXPECT_FLOAT_EQ(node.m_sizeRandomisationCoefficients[1], -0.25f);
}

// Passes UpdateEngineNode an engine node of a different class. The edit has already put mode 1
// into the wrapper's own node, and it must still be there after the call.
TEST(MeshRendererWrapperTest, AnotherEngineClassLeavesTheTargetAlone)
{
    FwdParticleGPUMeshRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPURenderNode other;
    Edit(wrapper, "Attributes", "Rotation Mode", 1.0f);
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(wrapper.GetNode().m_rotationMode, 1);
}

TEST(MeshRendererWrapperTest, QueriesAnswerModesSwitchesAndPreviews)
{
    FwdParticleGPUMeshRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::PropertyQuery modes = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Rotation Mode");
    // Guards the index below: with fewer entries, m_options[1] would read past the end.
    ASSERT_EQ(modes.m_options.size(), 3u);
    EXPECT_EQ(modes.m_options[1].label, "Motion Direction");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Rotation Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Use Colours").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", "Particle Scale Coeffs").m_kind11Flag);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", "Size Randomisation Coeffs").m_kind11Flag);
    // Only the coefficient properties are asked to show a curve; a single float such as Particle
    // Size answers false.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", "Particle Size").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
    // Luminance randomness is shown only with particle colours; its
    // envelope stays bound either way.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, "Attributes", "Luminance Randomness").m_kind12Flag);
    // The same question is put to the same wrapper before and after this edit, so the answer has
    // to be worked out from the current value of Use Colours.
    Edit(wrapper, "Attributes", "Use Colours", 1.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, "Attributes", "Luminance Randomness").m_kind12Flag);
}

// Looks at the flat default curve first, then compares the wrapper's drawing with a direct
// DrawCurveGraph call on the same numbers.
TEST(MeshRendererWrapperTest, ScaleCurvesClampAtZeroAndRandomisationShowsItsZeroLine)
{
    FwdParticleGPUMeshRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    // The same four numbers as rect, in the plain array form that DrawCurveGraph takes. The two
    // must agree or the drawings cannot match.
    const int32_t area[4] = {0, 0, 100, 40};

    // (1, 1, 1, 1): a flat curve (the commands before the first
    // coefficient square).
    FXBase::DrawList flat;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Particle Scale Coeffs"), flat, rect);
    std::vector<int32_t> heights;
    // The count is tested before flat[i] is read, so a list without any filled rectangle ends the
    // loop at its end.
    for (int32_t i = 0; i < flat.GetCount() && flat[i].kind != FXBase::DrawCommand::kFillRect; ++i)
    {
        if (flat[i].kind == FXBase::DrawCommand::kLineTo)
            heights.push_back(flat[i].y);
    }
    // Requires at least three line points; with none or one, the comparison below would pass
    // without showing that the curve is flat.
    ASSERT_GT(heights.size(), 2u);
    for (int32_t y : heights)
        EXPECT_EQ(y, heights.front());

    // The last argument of Edit picks the channel. Starting from 1,1,1,1 this gives 1,-1,1,1, and
    // the two edits after it turn 0,0,0,0 into 0,-1,0,1.
    Edit(wrapper, "Attributes", "Particle Scale Coeffs", -1.0f, 1);
    Edit(wrapper, "Attributes", "Size Randomisation Coeffs", -1.0f, 1);
    Edit(wrapper, "Attributes", "Size Randomisation Coeffs", 1.0f, 3);
    struct Case
    {
        const char* name;
        float values[4];
        bool clampAtZero;
    };
    // The values must repeat the edits above by hand, since the expected drawing is made from this
    // table and not from the properties.
    const Case cases[] = {
        {"Particle Scale Coeffs", {1.0f, -1.0f, 1.0f, 1.0f}, true},
        {"Size Randomisation Coeffs", {0.0f, -1.0f, 0.0f, 1.0f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FXBase::DrawList drawn, expected;
        wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", c.name), drawn, rect);
        FXBase::DrawCurveGraph(expected, area, c.values, c.clampAtZero, false);
        // Equal counts are needed before the loop indexes both lists with the same i.
        ASSERT_EQ(drawn.GetCount(), expected.GetCount());
        for (int32_t i = 0; i < drawn.GetCount(); ++i)
            EXPECT_EQ(drawn[i], expected[i]);
    }
    // A property without a curve must add no command at all, not even an empty frame.
    FXBase::DrawList none;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Particle Size"), none, rect);
    EXPECT_EQ(none.GetCount(), 0);
}

using MeshRendererProjectTest = Testing::ProjectFixture;

TEST_F(MeshRendererProjectTest, TheOldRotationNameLoadsIntoRotationMode)
{
    // The stored property name is not among the twelve the wrapper declares, so its value 1 can
    // reach the engine only if loading maps the name to Rotation Mode.
    const std::string text =
        "<Effect classId=\"5C3C2764-33FA-43ae-BC05-0715D1BD7266\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"Rotation Follows Direction\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdParticleGPUMeshRenderNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    // The engine value is read after Initialise, the same order the other tests use with a new
    // wrapper.
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(wrapper->GetNode().m_rotationMode, 1);
}

} // namespace
} // namespace Halvenmark::FwdFX
