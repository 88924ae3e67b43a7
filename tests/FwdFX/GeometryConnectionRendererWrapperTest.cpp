/*
 * Exercises the wrapper from declaration to engine node. A node made from its registry row is
 * compared with a table of properties; edits are then followed into the engine node, where plain
 * flags can be read at once but envelope values are read after UpdateEnvelopes. Further tests hand
 * the wrapper a different engine class, ask it the editor's queries, and load a stored project
 * whose line settings sit in another group under other names. Each test that uses the engine node
 * calls Initialise first.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUMeshWrapRenderNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the geometry connection renderer: its row and
// declarations with the embedded line and material groups, what reaches
// the engine node at edits, its answers, and the line settings older
// projects stored under "Attributes".

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

constexpr const char* kClassId = "78272F87-BE6C-4A96-AE58-20804008EE5E";

TEST(GeometryConnectionRendererWrapperTest, TheRowsWrapperDeclaresItsProperties)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kClassId);
    auto* wrapper = dynamic_cast<FwdParticleGPUMeshWrapRenderNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    struct Row
    {
        const char* name;
        const char* kind;
        const char* defaultText;
    };
    // The rows are in declaration order, because the loop below pairs row p with property p.
    // Defaults are compared as text, so "0.5" has to match exactly.
    const Row table[] = {
        {"Min Distance Threshold", "float", "0"}, {"Distance Threshold", "float", "1"},
        {"Connection Lifetime", "float", "0.5"},  {"Luminance Randomness", "float", "0"},
        {"Depth Bias", "float", "0"},             {"Particle Use Amount", "float", "1"},
        {"Draw Triangles", "int", "1"},           {"Use Particle Colours", "int", "1"},
        {"Generator Shader", "resource", "0"},    {"Render Shader", "resource", "0"},
    };
    FXBase::PropertyGroup* group = wrapper->FindGroup("Attributes");
    ASSERT_NE(group, nullptr);
    // The count is asserted before the loop, which indexes the table by the group's property
    // number and would otherwise run past its end if a property were added.
    ASSERT_EQ(group->GetNumProperties(), int32_t(std::size(table)));
    for (int32_t p = 0; p < group->GetNumProperties(); ++p)
    {
        FXBase::Property* property = group->GetProperty(p);
        SCOPED_TRACE(table[p].name);
        EXPECT_EQ(property->GetName(), table[p].name);
        EXPECT_EQ(property->GetDefaultText(), table[p].defaultText);
        // Whatever is not a PropertyNumber counts as a resource here; numbers are split into int
        // and float by IsInt.
        std::string kind = "resource";
        if (auto* number = dynamic_cast<FXBase::PropertyNumber*>(property))
            kind = number->IsInt() ? "int" : "float";
        EXPECT_EQ(kind, table[p].kind);
    }
    EXPECT_NE(wrapper->FindGroup("Lines"), nullptr);
    EXPECT_NE(wrapper->FindGroup("Material"), nullptr);
    EXPECT_NE(wrapper->FindProperty("Lines", "Lines Visible"), nullptr);
}

TEST(GeometryConnectionRendererWrapperTest, EditsReachTheEngineNode)
{
    FwdParticleGPUMeshWrapRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUMeshWrapRenderNode& node = wrapper.GetNode();
    // No "Generator Shader": the built-in effect.
    EXPECT_EQ(node.GetShader(), node.GetBuiltInShader());
    // Both flags default to 1, so turning them off shows that the edit itself reaches the engine
    // node, with no separate update call.
    Edit(wrapper, "Attributes", "Draw Triangles", 0.0f);
    EXPECT_FALSE(node.m_drawTriangles);
    Edit(wrapper, "Attributes", "Use Particle Colours", 0.0f);
    EXPECT_FALSE(node.m_useParticleColours);

    // The envelope is held by reference into the wrapper's engine node, so the loops see its
    // current value and the wrapper must outlive the cases.
    struct Case
    {
        const char* name;
        float value;
        const Scenegraph::Envelope& envelope;
    };
    // Every value differs from its property's default and from the other values, so two envelopes
    // wired the wrong way round would be noticed. All are exact in binary floating point.
    const Case cases[] = {
        {"Min Distance Threshold", 0.125f, node.m_minDistanceThreshold},
        {"Distance Threshold", 2.0f, node.m_distanceThreshold},
        {"Connection Lifetime", 3.0f, node.m_connectionLifetime},
        {"Luminance Randomness", 0.25f, node.m_luminanceRandomness},
        {"Depth Bias", 0.5f, node.m_depthBias},
        {"Particle Use Amount", 0.75f, node.m_particleUseAmount},
    };
    // Evaluating once before the edits shows that the declared default, 0.5 for the lifetime, also
    // gets through to the engine.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_connectionLifetime.m_value, 0.5f);
    for (const Case& c : cases)
        Edit(wrapper, "Attributes", c.name, c.value);
    Edit(wrapper, "Lines", "Lines Visible", 1.0f);
    // The envelopes have to be evaluated again after the edits, since m_value is what the last
    // evaluation left. All edits are made before this one call, so a later edit that disturbed an
    // earlier one would show.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.envelope.m_value, c.value);
    }
    EXPECT_FLOAT_EQ(node.m_lineParameters.m_linesVisible.m_value, 1.0f);
    // "Sort Key Value" has no property and keeps its default.
    EXPECT_FLOAT_EQ(node.m_sortKeyValue.m_value, 0.0f);
}

TEST(GeometryConnectionRendererWrapperTest, AnotherEngineClassLeavesTheTargetAlone)
{
    FwdParticleGPUMeshWrapRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Stands in for an engine node that is not a ParticleGPUMeshWrapRenderNode. The update has to
    // cope with the foreign class and leave the wrapper's own node with the false that the edit
    // gave it.
    Fwd::ParticleGPURenderNode other;
    Edit(wrapper, "Attributes", "Draw Triangles", 0.0f);
    wrapper.UpdateEngineNode(&other);
    EXPECT_FALSE(wrapper.GetNode().m_drawTriangles);
}

TEST(GeometryConnectionRendererWrapperTest, QueriesAnswerBlendModesSwitchesAndResourceClasses)
{
    FwdParticleGPUMeshWrapRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::PropertyQuery modes = Ask(wrapper, FXBase::kQueryOptions, "Lines", "Blend Mode");
    // Asserted rather than expected, because entries 0 and 7 are read next and need eight options
    // to exist.
    ASSERT_EQ(modes.m_options.size(), 8u);
    EXPECT_EQ(modes.m_options[0].label, "Solid");
    EXPECT_EQ(modes.m_options[7].label, "Screen");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Lines", "Blend Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Lines", "Colour").m_widget, FXBase::kWidgetColour);
    for (const char* name : {"Draw Triangles", "Use Particle Colours"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", name).m_widget, WrapperQueries::kWidgetSwitch);
    // The two shader properties accept different resource classes, so their filters are checked
    // separately.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Generator Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Render Shader").m_resourceClassIds,
              (std::vector<std::string>{"E7D95F1F-F293-4266-B369-EC3C5865317C"}));
}

using GeometryConnectionRendererProjectTest = Testing::ProjectFixture;

TEST_F(GeometryConnectionRendererProjectTest, OldLineSettingsUnderAttributesLoadIntoTheLinesGroup)
{
    // The stored node has three settings under "Attributes" with their former names: "Draw Lines",
    // "Line Colour" and "Line Blend Mode". Loading has to turn them into values of the line
    // parameters, for example "Draw Lines" = 1 into lines visible = 1.
    const std::string text =
        std::string("<Effect classId=\"") + kClassId +
        "\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"Draw Lines\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "<PRP name=\"Line Colour\" propertyType=\"1\" numChannels=\"4\" value=\"0.5,0.25,1,1\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "<PRP name=\"Line Blend Mode\" propertyType=\"1\" numChannels=\"1\" value=\"3\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdParticleGPUMeshWrapRenderNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    const HalvenmarkResource::LineParameters& lines = wrapper->GetNode().m_lineParameters;
    // Visibility and colour are checked after an evaluation at time 0; without this call the
    // values read below would not yet reflect the loaded properties.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(lines.m_linesVisible.m_value, 1.0f);
    // The first two channels hold different values, 0.5 and 0.25, so a swapped or repeated channel
    // fails.
    EXPECT_FLOAT_EQ(lines.m_lineColour[0], 0.5f);
    EXPECT_FLOAT_EQ(lines.m_lineColour[1], 0.25f);
    EXPECT_EQ(lines.m_lineBlendMode, 3);
}

} // namespace
} // namespace Halvenmark::FwdFX
