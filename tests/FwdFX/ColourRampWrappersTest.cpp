/*
 * Property edits on the ramp wrappers are followed to three places: the wrapper's own property
 * groups, the plain members of the engine ramp and the current values of its envelopes. Plain
 * members can be read straight after an edit, while the envelopes' current values are read after
 * UpdateEnvelopes. Further tests cover the answers given to the editor, the exclusive preview
 * among the ramps of one layer, and the palette image built from raw colours.
 */
#include "FwdFX/FwdColourRamps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/Layer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The colour ramp wrappers: control points, the one preview of a layer, the
// editor's answers, and what reaches the engine ramp.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kColours = "Colours";

// Returns the names in group order, or an empty list if the ramp has no such group, since the loop
// condition tests the pointer first.
std::vector<std::string> ColourNames(FwdColourRamp& ramp)
{
    std::vector<std::string> names;
    FXBase::PropertyGroup* group = ramp.FindGroup(kColours);
    for (int32_t i = 0; group && i < group->GetNumProperties(); ++i)
        names.push_back(group->GetProperty(i)->GetName());
    return names;
}

TEST(ColourRampWrappersTest, ControlPointsAddAndRemoveColourProperties)
{
    FwdColourRamp ramp;
    EXPECT_EQ(ramp.GetName(), "Colour Ramp");
    EXPECT_EQ(ramp.GetColour(), 0xE6DC8Au);
    ASSERT_TRUE(ramp.Initialise());
    EXPECT_EQ(ColourNames(ramp), (std::vector<std::string>{"Colour 0", "Colour 1"}));
    struct Case
    {
        float value;
        uint32_t count;
    };
    // The count is held within 1 to 16, so 0 gives 1 and 40 gives 16. The cases run on one ramp in
    // sequence, which covers growing, shrinking and, with 0 followed by 1, an edit that leaves the
    // count as it was.
    const Case cases[] = {{3, 3}, {0, 1}, {1, 1}, {40, 16}, {2, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        Edit(ramp, kAttributes, "Num Control Points", c.value);
        EXPECT_EQ(ColourNames(ramp).size(), c.count);
        EXPECT_EQ(ramp.GetNode().m_colourCount, c.count);
        // Names are numbered from 0 without gaps, so 16 colours end with "Colour 15". This shows
        // that properties are added and removed at the end of the group.
        EXPECT_EQ(ColourNames(ramp).back(), "Colour " + std::to_string(c.count - 1));
    }
}

TEST(ColourRampWrappersTest, ColoursAndSettingsReachTheEngineRamp)
{
    FwdColourRamp ramp;
    ASSERT_TRUE(ramp.Initialise());
    Edit(ramp, kAttributes, "Num Control Points", 3);
    Edit(ramp, kColours, "Colour 2", 0.25f, 1);
    Edit(ramp, kAttributes, "Selection Mode", 3);
    Edit(ramp, kAttributes, "Single Colour Index", 2);
    Fwd::ColourRampNode& node = ramp.GetNode();
    EXPECT_EQ(node.m_selectionMode, 3);
    // The edit reaches the stored colour at once, before any envelope update; component 1 is y.
    EXPECT_FLOAT_EQ(node.m_colours[2].y, 0.25f);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    // Each colour has four consecutive envelopes, one a component, so the green of colour 2 sits
    // at 2 * 4 + 1 = 9.
    EXPECT_FLOAT_EQ(node.m_colourEnvelopes[2 * 4 + 1].m_currentValue, 0.25f);
    EXPECT_FLOAT_EQ(node.m_singleColourIndex.m_currentValue, 2.0f);
    // A new colour property starts from its stored colour.
    Edit(ramp, kAttributes, "Num Control Points", 2);
    // Going down to two points removes "Colour 2" and going back to three makes a new property.
    // The eight characters compared are its first component, red, which no edit has touched.
    Edit(ramp, kAttributes, "Num Control Points", 3);
    EXPECT_EQ(ramp.FindProperty(kColours, "Colour 2")->GetValueString().substr(0, 8), "1.000000");
}

TEST(ColourRampWrappersTest, EditorAnswers)
{
    FwdColourRamp ramp;
    // The questions are asked without a prior call to Initialise, so the answers must not depend
    // on it.
    EXPECT_EQ(Ask(ramp, FXBase::kQueryWidget, kColours, "Colour 1").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(ramp, FXBase::kQueryWidget, kAttributes, "Selection Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(ramp, FXBase::kQueryWidget, kAttributes, "Preview In Viewport").m_widget, 7);
    const FXBase::PropertyQuery modes = Ask(ramp, FXBase::kQueryOptions, kAttributes, "Selection Mode");
    ASSERT_EQ(modes.m_options.size(), 3u);
    // An option's value is not its position in the list: the third entry, at index 2, carries the
    // value 3.
    EXPECT_EQ(modes.m_options[2].value, 3);
    EXPECT_EQ(modes.m_options[2].label, "Single Colour Index");
    std::vector<std::string> actions;
    ramp.GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Export Palette As Image", "Export Gradient As Image"}));

    FwdColourTextureRamp imageRamp;
    EXPECT_EQ(imageRamp.GetName(), "Colour Image Ramp");
    EXPECT_EQ(Ask(imageRamp, FXBase::kQueryResourceClasses, kAttributes, "Colour Image").m_resourceClassIds,
              std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"});
    ASSERT_TRUE(imageRamp.Initialise());
    Edit(imageRamp, kAttributes, "Colour Selection Position", 0.5f);
    Scenegraph::TransformState state;
    imageRamp.GetNode().UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(imageRamp.GetNode().m_colourSelectionPosition.m_currentValue, 0.5f);
    EXPECT_EQ(imageRamp.GetNode().m_colourImage, nullptr);
}

// Switching on either kind of preview clears the previews of the other ramps in the layer as well
// as the other kind on the same ramp.
TEST(ColourRampWrappersTest, OneRampOfALayerPreviewsAtATime)
{
    Core::Ref<FXBase::Layer> layer(new FXBase::Layer(), Core::AdoptRef);
    auto* first = new FwdColourRamp();
    auto* second = new FwdColourRamp();
    ASSERT_TRUE(layer->AddNode(first));
    ASSERT_TRUE(layer->AddNode(second));
    // The layer keeps its own reference to each node, so the test gives up the ones from new. Both
    // pointers are used below and stay valid only while the layer holds the nodes.
    first->Release();
    second->Release();
    ASSERT_TRUE(first->Initialise());
    ASSERT_TRUE(second->Initialise());

    Edit(*first, kAttributes, "Preview In Viewport", 1);
    EXPECT_EQ(first->GetNode().m_previewInViewport, 1);
    Edit(*second, kAttributes, "Preview Alpha In Viewport", 1);
    EXPECT_EQ(second->GetNode().m_previewAlphaInViewport, 1);
    // A colour preview on one ramp is ended by an alpha preview on another. The engine value and
    // the property text are both checked, so that the editor cannot show a preview the engine has
    // dropped.
    EXPECT_EQ(first->GetNode().m_previewInViewport, 0);
    EXPECT_EQ(first->FindProperty(kAttributes, "Preview In Viewport")->GetValueString(), "0");
    // The two previews of one ramp exclude each other.
    Edit(*second, kAttributes, "Preview In Viewport", 1);
    EXPECT_EQ(second->GetNode().m_previewInViewport, 1);
    EXPECT_EQ(second->GetNode().m_previewAlphaInViewport, 0);
}

TEST(ColourRampWrappersTest, ThePaletteImageHasABlockAControlPoint)
{
    // The values are chosen for the conversion to bytes: 2.0 is clamped to 255, -1.0 to 0, and 0.5
    // * 255 = 127.5 is cut to 127, not rounded up. The alphas 0.2 and 0.0 are ignored, as the
    // palette is written opaque.
    const Core::Vector4 colours[3] = {{1.0f, 0.0f, 0.0f, 0.2f}, {0.0f, 2.0f, -1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.0f}};
    const std::vector<uint8_t> image = FwdColourRamp::BuildPaletteImage(colours, 3);
    ASSERT_EQ(image.size(), size_t(48 * 16 * 4));
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &image[(size_t(y) * 48 + x) * 4];
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    // The samples sit on block edges: (15, 15) is the last pixel of block 0, x = 16 the first
    // column of block 1 and x = 47 the last column of block 2.
    EXPECT_EQ(pixel(15, 15), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(16, 3), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(47, 8), (std::vector<uint8_t>{127, 127, 127, 255}));
}

} // namespace
} // namespace Halvenmark::FwdFX
