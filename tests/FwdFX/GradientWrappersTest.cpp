/*
 * Checks the two gradient wrappers against the engine nodes they drive: what each declares, how it
 * answers property queries, and how edits, loads and per-frame updates arrive in the engine node.
 * The patch tests build on shared helpers: SetPointColour gives each grid point a colour computed
 * from its position, and ExpectPointColours later recomputes those colours and compares them with
 * the engine's control points. That makes a colour that moved to another point visible after a
 * reshape or a save and load. Property edits made without a change notice must be followed by an
 * update before the engine is read.
 */
#include "FwdFX/PostProcess/FwdGradient2DNode.h"
#include "FwdFX/PostProcess/FwdGradientBezierNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kColours = "Colours";

// ---- Gradient 2D -----------------------------------------------------------------

TEST(GradientWrappersTest, Gradient2DDeclaresItsTableAndAnswersItsWidgets)
{
    auto wrapper = Core::MakeRefAdopted(new FwdGradient2DNode);
    // The vectors are compared element by element, so the order of declaration counts as well as
    // the names and defaults. A property added to the wrapper has to be added here at the same
    // place.
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Mode = 0", "Apply Mode = 0", "Visible = 1",
                                        "Transition Mode = 0", "Transition Time = 10",
                                        "Transition Blend Duration = 2", "Alpha = 1", "Inner Range = 0",
                                        "Outer Range = 1", "Falloff Power = 1", "Colour 0 = 0,0,0,1",
                                        "Colour 1 = 1,1,1,1"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Distortion"),
              (std::vector<std::string>{"Distortion Amount = 0", "Distortion Scale = 5"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
    EXPECT_EQ(wrapper->GetName(), "Gradient 2D");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Gradient 2D");

    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    for (const char* choice : {"Mode", "Apply Mode", "Transition Mode", "Visible"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, choice).m_widget, FXBase::kWidgetChoice) << choice;
    for (const char* colour : {"Colour 0", "Colour 1"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, colour).m_widget, FXBase::kWidgetColour) << colour;
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Linear|1:Radial");
    // The number before the colon is the stored value, not the place in the list: 5 comes second
    // here, between 0 and 1. Code that took the list index for the value would turn "Background
    // (Transformed)" into 1, which is "3D Quad".
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Apply Mode"),
              "0:Background|5:Background (Transformed)|1:3D Quad|2:Object Shading|3:None");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Visible"), "0:No|1:Yes");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Transition Mode"), "0:Timeline - Switch|1:Timed Fade");
}

TEST(GradientWrappersTest, Gradient2DBindsItsEnvelopesAndCopiesItsSettings)
{
    auto wrapper = Core::MakeRefAdopted(new FwdGradient2DNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::Gradient2DNode& engine = wrapper->GetNode();
    EXPECT_EQ(engine.GetNodeTypeId(), 3u * 607u);
    // Every value here differs from the declared default and from the other rows, so neither an
    // edit that got lost nor two envelopes bound the wrong way round can match by chance.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Inner Range", 0.25f, &engine.m_innerRange},
                                        {"Outer Range", 0.75f, &engine.m_outerRange},
                                        {"Falloff Power", 2.0f, &engine.m_falloffPower},
                                        {"Transition Time", 4.0f, &engine.m_transitionTime},
                                        {"Transition Blend Duration", 1.5f, &engine.m_transitionBlendDuration},
                                        {"Alpha", 0.5f, &engine.m_alpha}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Distortion",
                                       {{"Distortion Amount", 0.125f, &engine.m_distortionAmount},
                                        {"Distortion Scale", 7.0f, &engine.m_distortionScale}});
    // The wrapper's defaults replace the engine's.
    EXPECT_EQ(engine.m_applyMode, Fwd::Gradient2DNode::kApplyBackground);
    // Each loaded value differs from its default (Visible goes from 1 to 0, the others leave 0).
    // The default of Apply Mode is checked before this point because the load replaces it.
    Testing::Load(*wrapper, "Mode", "1");
    Testing::Load(*wrapper, "Apply Mode", "5");
    Testing::Load(*wrapper, "Visible", "0");
    Testing::Load(*wrapper, "Transition Mode", "1");
    EXPECT_EQ(engine.m_mode, 1);
    EXPECT_EQ(engine.m_applyMode, 5);
    EXPECT_EQ(engine.m_visible, 0);
    EXPECT_EQ(engine.m_transitionMode, 1);
    // Shader was left at its default of 0, which has to give the engine no shader at all.
    EXPECT_EQ(engine.m_shader, nullptr);

    // The colours follow every frame, without another engine update.
    Testing::Number(*wrapper, kAttributes, "Colour 1")->SetChannelValue(0.5f, 1);
    // Channels 0 to 3 land in x, y, z and w, so channel 3 here is read back as w and channel 1
    // above as y. OnPropertyChanged is not called for either, which leaves Update to carry the
    // values over.
    Testing::Number(*wrapper, kAttributes, "Colour 0")->SetChannelValue(0.25f, 3);
    FXBase::UpdateContext update;
    wrapper->Update(update);
    EXPECT_FLOAT_EQ(engine.m_colour1.y, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_colour0.w, 0.25f);

    Core::NodeInput* inputs[8] = {};
    // Two slots are read below, so a shorter list ends the test here. The order matters too: the
    // ramps come first, then the affected objects.
    ASSERT_GE(engine.GetInputs(inputs, 8), 2);
    EXPECT_EQ(inputs[0], &engine.m_colourRamps);
    EXPECT_EQ(inputs[1], &engine.m_affectedObjects);
    Core::Envelope* envelopes[64] = {};
    const int32_t count = engine.GetEnvelopes(envelopes, 64);
    // The envelopes are counted back from the end, so others listed ahead of them do not disturb
    // the test. With fewer than 8 the index count - 8 would be negative, hence the assert.
    ASSERT_GE(count, 8);
    EXPECT_EQ(envelopes[count - 8], &engine.m_innerRange);
    EXPECT_EQ(envelopes[count - 3], &engine.m_distortionScale);
    EXPECT_EQ(envelopes[count - 1], &engine.m_transitionBlendDuration);
}

// ---- Gradient patch ----------------------------------------------------------------

// The "Colour c : r" names of the group, sorted.
std::vector<std::string> ColourNames(FXBase::PropertyManager& node)
{
    std::vector<std::string> names;
    FXBase::PropertyGroup* group = node.FindGroup(kColours);
    // The group is tested in the loop condition, so a node without a "Colours" group gives an
    // empty list and the comparison with GridNames fails instead of crashing.
    for (int32_t i = 0; group && i < group->GetNumProperties(); ++i)
        names.push_back(group->GetProperty(i)->GetName());
    // A reshape may leave the properties in another order than a fresh grid has. Sorting here and
    // in GridNames compares which names exist, not where they stand.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the names a full grid should have, using the wrapper's own ColourName: 5 columns and 4
// rows give 20 names, "Colour 0 : 0" to "Colour 4 : 3". An extra or a missing name makes the lists
// differ.
std::vector<std::string> GridNames(int32_t columns, int32_t rows)
{
    std::vector<std::string> names;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            names.push_back(FwdGradientBezierNode::ColourName(c, r));
    std::sort(names.begin(), names.end());
    return names;
}

// A colour no other point of the test has.
float Channel(int32_t column, int32_t row, int32_t channel)
{
    // Unique while row stays below 8 and channel below 4: a point steps by 1/64 and the channels
    // add at most 3/256, less than one step. Column 4, row 5 gives 37/64 = 0.578125 in channel 0
    // and 0.58984375 in channel 3. The grids used here stay below 1, so no value can be taken for
    // the default white.
    return float(column * 8 + row) / 64.0f + float(channel) / 256.0f;
}

void SetPointColour(FwdGradientBezierNode& wrapper, int32_t column, int32_t row)
{
    FXBase::PropertyNumber* property =
        Testing::Number(wrapper, kColours, FwdGradientBezierNode::ColourName(column, row).c_str());
    // A failed ASSERT returns from this helper only; the calling test goes on with its next point.
    // The message therefore names the point.
    ASSERT_NE(property, nullptr) << column << " : " << row;
    for (int32_t i = 0; i < 4; ++i)
        property->SetChannelValue(Channel(column, row, i), uint32_t(i));
    // One notice is sent after all four channels are set, so the wrapper never reacts to a
    // half-written colour.
    wrapper.OnPropertyChanged(property);
}

// Evaluates the properties first and then has the wrapper write to its engine node, so that the
// control points read below hold the current colours. Like SetPointColour, it returns to a test
// that carries on if one of its asserts fails.
void ExpectPointColours(FwdGradientBezierNode& wrapper, int32_t columns, int32_t rows)
{
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    wrapper.UpdateEngineNode(nullptr);
    Fwd::GradientBezierNode& engine = wrapper.GetNode();
    // The counts must match before any point is read: with a smaller engine grid the index below
    // would run past its points.
    ASSERT_EQ(engine.GetColumnCount(), columns);
    ASSERT_EQ(engine.GetRowCount(), rows);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
        {
            // Points are stored row by row. In a grid of 5 x 6, column 4 of row 5 is 4 + 5 * 5 =
            // 29, the last of 30.
            const Core::Vector4& colour = engine.m_controlPoints[c + r * columns].m_colour;
            // Project files keep six decimals.
            EXPECT_NEAR(colour.x, Channel(c, r, 0), 1e-6f) << c << " : " << r;
            // The fourth channel is where rounding shows: 0.58984375 is written as 0.589844, off
            // by 0.00000025 and within the tolerance. Channel 0 is a multiple of 1/64, which six
            // decimals hold exactly.
            EXPECT_NEAR(colour.w, Channel(c, r, 3), 1e-6f) << c << " : " << r;
        }
}

TEST(GradientWrappersTest, PatchDeclaresItsSettingsAndTheColoursOfItsGrid)
{
    auto wrapper = Core::MakeRefAdopted(new FwdGradientBezierNode);
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Apply Mode = 0", "Num Control Points X = 4",
                                        "Num Control Points Y = 4", "Alpha = 1"}));
    EXPECT_EQ(ColourNames(*wrapper), GridNames(4, 4));
    EXPECT_EQ(Testing::Declared(*wrapper, kColours).front(), "Colour 0 : 0 = 1,1,1,1");
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
    EXPECT_EQ(wrapper->GetName(), "Gradient Patch");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Gradient Patch");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Apply Mode"), "0:Background|1:3D Quad");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kColours, "Colour 3 : 2").m_widget, FXBase::kWidgetColour);

    // The declarations and queries above are answered before Initialise, so they depend on
    // construction alone. The engine node is used only from here on.
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::GradientBezierNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes, {{"Alpha", 0.5f, &engine.m_alpha}});
    Testing::Load(*wrapper, "Apply Mode", "1");
    EXPECT_EQ(engine.m_applyMode, 1);
    EXPECT_EQ(engine.m_shader, nullptr);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(engine.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &engine.m_colourRamp);
}

TEST(GradientWrappersTest, PatchCountsAreClampedAndReshapeTheColourGroup)
{
    auto wrapper = Core::MakeRefAdopted(new FwdGradientBezierNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::GradientBezierNode& engine = wrapper->GetNode();
    struct Case
    {
        float columns, rows;
        // What the engine and the colour group end up with, where columns and rows above are the
        // values typed in. A count of 2 is raised to 4 and 12 is lowered to 8.
        int32_t appliedColumns, appliedRows;
    };
    // All cases run on one wrapper, so each starts from the grid the previous one left. The last
    // leaves 5 x 6, which the steps after the loop rely on; a new case belongs before it.
    for (const Case& k : {Case{2, 4, 4, 4}, Case{12, 4, 8, 4}, Case{5, 6, 5, 6}})
    {
        SCOPED_TRACE(k.columns);
        Edit(*wrapper, kAttributes, "Num Control Points X", k.columns);
        Edit(*wrapper, kAttributes, "Num Control Points Y", k.rows);
        EXPECT_EQ(engine.GetColumnCount(), k.appliedColumns);
        EXPECT_EQ(engine.GetRowCount(), k.appliedRows);
        EXPECT_EQ(ColourNames(*wrapper), GridNames(k.appliedColumns, k.appliedRows));
        EXPECT_EQ(Testing::Number(*wrapper, kAttributes, "Num Control Points X")->GetChannelValue(0), k.columns)
            << "the property keeps the value as entered";
    }

    // Six rows to four and back: rows 4 and 5 come back white, the others
    // keep their colours, and each colour stays with its point when the
    // column count moves too.
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 5; ++c)
            SetPointColour(*wrapper, c, r);
    Edit(*wrapper, kAttributes, "Num Control Points Y", 4);
    EXPECT_EQ(ColourNames(*wrapper), GridNames(5, 4));
    Edit(*wrapper, kAttributes, "Num Control Points Y", 6);
    EXPECT_EQ(ColourNames(*wrapper), GridNames(5, 6));
    // Before the rows were cut, this point held 21/64 = 0.328125 in channel 0. Reading 1 in all
    // channels shows that the property was made anew and did not keep its old colour.
    for (uint32_t channel = 0; channel < 4; ++channel)
        EXPECT_FLOAT_EQ(Testing::Number(*wrapper, kColours, "Colour 2 : 5")->GetChannelValue(channel), 1.0f);
    // Dropping a column changes the stride from 5 to 4: the point at column 1, row 2 moves from
    // index 11 to 9 and must still read 10/64. Copying colours by index would fail here.
    Edit(*wrapper, kAttributes, "Num Control Points X", 4);
    Edit(*wrapper, kAttributes, "Num Control Points Y", 4);
    ExpectPointColours(*wrapper, 4, 4);
}

TEST(GradientWrappersTest, PatchUpdateCopiesTheColoursInPointOrderEveryFrame)
{
    auto wrapper = Core::MakeRefAdopted(new FwdGradientBezierNode);
    ASSERT_TRUE(wrapper->Initialise());
    Edit(*wrapper, kAttributes, "Num Control Points X", 6);
    FXBase::PropertyNumber* property = Testing::Number(*wrapper, kColours, "Colour 5 : 1");
    ASSERT_NE(property, nullptr);
    // Set without OnPropertyChanged, so the colour can reach the engine only through the two
    // update calls below.
    property->SetChannelValue(0.25f, 0);
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    FXBase::UpdateContext update;
    wrapper->Update(update);
    // Six columns make this index 11, the end of row 1. Mixing up columns and rows would put the
    // colour elsewhere and leave white here; y is still 1 because only channel 0 was changed.
    EXPECT_FLOAT_EQ(wrapper->GetNode().m_controlPoints[5 + 1 * 6].m_colour.x, 0.25f);
    EXPECT_FLOAT_EQ(wrapper->GetNode().m_controlPoints[5 + 1 * 6].m_colour.y, 1.0f);
}

class GradientPatchProjectTest : public Testing::ProjectFixture
{
protected:
    // Saves the node as the single child of a temporary layer and returns the text. The caller
    // must hold its own reference, since the node is used again after the layer has gone.
    static std::string SaveInLayer(FXBase::Node* node)
    {
        auto layer = Core::MakeRefAdopted(new FXBase::Layer());
        layer->SetName("L");
        layer->GenerateGuid();
        layer->AddNode(node);
        const std::string text =
            FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });
        // The node is taken out before the layer is destroyed, and one reference is released only
        // if RemoveNode reports success. Releasing regardless could drop the reference the caller
        // relies on.
        if (layer->RemoveNode(node))
            node->Release();
        return text;
    }
};

TEST_F(GradientPatchProjectTest, ASavedPatchLoadsWithAllItsColours)
{
    // Made as the project's node table makes it, so that it is saved with
    // its class.
    Core::Ref<FXBase::Node> made(CreateNodeType(373), Core::AdoptRef);
    auto* wrapper = dynamic_cast<FwdGradientBezierNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    Edit(*wrapper, kAttributes, "Num Control Points X", 5);
    Edit(*wrapper, kAttributes, "Num Control Points Y", 6);
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 5; ++c)
            SetPointColour(*wrapper, c, r);
    const std::string written = SaveInLayer(wrapper);
    // The default grid of 4 x 4 has neither column 4 nor row 5, so finding this name shows that
    // the enlarged grid was written.
    ASSERT_NE(written.find("Colour 4 : 5"), std::string::npos);

    // The same file, and one that lists the colours before the counts.
    std::string coloursFirst = written;
    const size_t attributes = coloursFirst.find("<GRP name=\"Attributes\"");
    const size_t colours = coloursFirst.find("<GRP name=\"Colours\"");
    ASSERT_NE(attributes, std::string::npos);
    ASSERT_NE(colours, std::string::npos);
    // Attributes must come first for the move below to work: erasing text behind that offset
    // leaves it valid for the insert.
    ASSERT_LT(attributes, colours);
    // The search starts at the Colours group, so it finds that group's own closing tag. The line
    // break after the tag moves along with it.
    const size_t coloursEnd = coloursFirst.find("</GRP>", colours) + std::string("</GRP>\n").size();
    const std::string coloursGroup = coloursFirst.substr(colours, coloursEnd - colours);
    coloursFirst.erase(colours, coloursEnd - colours);
    coloursFirst.insert(attributes, coloursGroup);
    // With the colours first, "Colour 4 : 5" is read while the counts are still 4 x 4, a grid
    // without that point. Its colour must survive until the counts arrive. The list holds pointers
    // so that the trace below can tell the texts apart by address.
    for (const std::string* text : std::initializer_list<const std::string*>{&written, &coloursFirst})
    {
        SCOPED_TRACE(text == &written ? "as written" : "colours first");
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), *text);
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->GetNumNodes(), 1);
        auto* loaded = dynamic_cast<FwdGradientBezierNode*>(layer->GetNode(0));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(ColourNames(*loaded), GridNames(5, 6));
        ExpectPointColours(*loaded, 5, 6);
    }
}

TEST(GradientWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        int32_t index;
        const char* classId;
        const char* name;
        const char* description;
    };
    const Row rows[] = {
        {372, "FF1C2587-E204-41c6-AE6D-7D5FBF2A1380", "Gradient 2D", "Gradient 2D"},
        {373, "4D0CD863-83EF-45FF-B558-A6D3D446A3B8", "Gradient Patch", "Gradient Patch Node"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->classId, row.classId);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Post-FX::Generators");
        Core::Ref<FXBase::Node> node(CreateNodeType(row.index), Core::AdoptRef);
        ASSERT_NE(node, nullptr);
        // Any index other than 372 is expected to be the patch, so a row added to the table needs
        // a branch of its own.
        if (row.index == 372)
            EXPECT_NE(dynamic_cast<FwdGradient2DNode*>(node.Get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<FwdGradientBezierNode*>(node.Get()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
