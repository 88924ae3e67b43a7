/*
 * Seven video wrappers are tested from two ends: the document properties a new wrapper exposes,
 * and the values that arrive in its engine node after Initialise and an edit. Float properties are
 * expected to arrive through envelopes, while the integers are expected only after
 * OnPropertyChanged, so the two paths have separate checks. Each test builds its own wrappers and
 * passes no state to the next. Names, groups and default texts are compared as exact strings, so
 * renaming or reordering a property in a wrapper means changing the tables here as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdLevelOperationPostProcess.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the threshold, range remap, channel routing,
// recolour and normal map: what each wrapper declares, the envelopes its
// numbers drive, the integers copied on a change, the lists and switches
// it answers and the registry rows that make it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::LevelOperationWrappersTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Gives the different wrapper types one common signature, so that the table below can store
// Make<X> as an ordinary value. The new object goes straight into the Ref, which owns it from then
// on.
template <typename Wrapper>
Core::Ref<FwdBaseVideoProcessingNode> Make()
{
    return Core::Ref<FwdBaseVideoProcessingNode>(new Wrapper, Core::AdoptRef);
}

// One expected wrapper type. The class id is looked up in the registry and must give the row,
// while make builds the type without the registry, so the test can hold both ways of creating it
// against the same texts.
struct Declared
{
    const char* classId;
    int32_t row;
    const char* typeName;
    // Entries read "Group / Name = default". The whole vector is compared, so order and number
    // count as much as the texts.
    std::vector<std::string> properties;
    std::function<Core::Ref<FwdBaseVideoProcessingNode>()> make;
};

TEST(LevelOperationWrappersTest, EachWrapperDeclaresItsPropertiesAndRowMakesIt)
{
    // The row numbers are positions in the registry, so a type that moves there needs its number
    // changed here too.
    const std::vector<Declared> wrappers = {
        {"D0ECD505-BD7C-42EC-B4E0-5B4D73E6B15A", 429, "Video Bit Crush", {"Attributes / Active = 1",
         "Attributes / Level Count = 8"}, Make<FwdBitCrushPostProcessNode>},
        {"DBFEC257-3BC5-41DD-9189-3309A84FEE37", 441, "Video Histogram Normalise",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Min Level = 0", "Attributes / Max Level = 1"},
         Make<FwdHistogramNormalisePostProcessNode>},
        {"0532B725-D8D1-4A0D-8F33-9B64EDE7AF6A", 440, "Threshold",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Threshold = 0.5", "Attributes / Falloff Range = 0", "Attributes / Falloff Power = 2",
          "Attributes / Mode = 1", "Attributes / Output Mode = 0"},
         Make<FwdThresholdPostProcessNode>},
        {"16D677A2-96A9-4CFA-AAFF-694C57C5BB2F", 438, "Range Remap",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / In Min = 0", "Attributes / In Max = 1", "Attributes / Out Min = 0", "Attributes / Out Max = 1",
          "Attributes / Clamp Range = 0"},
         Make<FwdRangeRemapPostProcessNode>},
        {"2945F3E8-8E47-43C8-B83D-9E8A374FA367", 439, "Channel Boolean",
         {"Attributes / Active = 1", "Swizzle Channels / Red Source = 0", "Swizzle Channels / Green Source = 1",
          "Swizzle Channels / Blue Source = 2", "Swizzle Channels / Alpha Source = 3"},
         Make<FwdSwizzlePostProcessNode>},
        {"BBEF4819-161E-4037-90E8-7338434CCFEF", 365, "Recolour",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Blend Mode (Alpha) = 1", "Attributes / Colour Image = 0", "Attributes / Input Scale = 1",
          "Attributes / Input Offset = 0", "Affected Channels / Red = 1", "Affected Channels / Green = 1",
          "Affected Channels / Blue = 1", "Affected Channels / Alpha = 0"},
         Make<FwdRecolourPostProcessNode>},
        {"FFBF3599-A9D0-440C-9FB3-6891C8DD4D27", 434, "Generate Normal Map",
         {"Attributes / Active = 1", "Attributes / Depth Scale = 0.05", "Attributes / Invert Normal X = 0",
          "Attributes / Invert Normal Y = 0", "Attributes / Invert Normal Z = 0"},
         Make<FwdGenerateNormalMapPostProcessNode>},
    };
    for (const Declared& d : wrappers)
    {
        SCOPED_TRACE(d.typeName);
        // No Initialise call follows, so the properties and the name have to be in place after
        // construction alone.
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = d.make();
        EXPECT_EQ(Testing::DeclaredProperties(*wrapper), d.properties);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), d.typeName);
        // A new wrapper of these types starts out with its type name as its own name.
        EXPECT_EQ(wrapper->GetName(), d.typeName);
        // This has to stop the test on a mismatch, because the next line dereferences the row
        // found under that number.
        ASSERT_EQ(Testing::RowIndexOf(d.classId), d.row);
        EXPECT_TRUE(GetNodeTypeRow(d.row)->built);
        Core::Ref<FXBase::Node> made = Testing::CreateRowOf(d.classId);
        // The registry hands back the general node type. The cast shows that the row makes a video
        // processing wrapper, and the null check protects the call after it.
        auto* fromRow = dynamic_cast<FwdBaseVideoProcessingNode*>(made.Get());
        ASSERT_NE(fromRow, nullptr);
        // The cast would accept another class of the same family, so the type name is what ties
        // the row to this entry.
        EXPECT_STREQ(fromRow->GetNodeTypeName(), d.typeName);
    }
}

// Each table row gives a property, the value to enter and the envelope that must receive it. The
// entered values all differ from the declared defaults, so an envelope that is not bound cannot
// pass by already holding the right number.
TEST(LevelOperationWrappersTest, NumbersDriveTheEngineEnvelopes)
{
    Core::Ref<FwdThresholdPostProcessNode> threshold = Core::MakeRefAdopted(new FwdThresholdPostProcessNode);
    ASSERT_TRUE(threshold->Initialise());
    Fwd::ThresholdPostProcessNode& t = threshold->GetNode();
    // Read before the first edit: the declared default of 2 must already be in the envelope after
    // Initialise.
    EXPECT_FLOAT_EQ(t.m_falloffPower.GetValue(), 2.0f);
    Testing::ExpectEditsReachEnvelopes(*threshold, kAttributes,
                                       {{"Threshold", 0.25f, &t.m_threshold},
                                        {"Falloff Range", 0.125f, &t.m_falloffRange},
                                        {"Falloff Power", 3.0f, &t.m_falloffPower}});
    Core::Ref<FwdRangeRemapPostProcessNode> remap = Core::MakeRefAdopted(new FwdRangeRemapPostProcessNode);
    ASSERT_TRUE(remap->Initialise());
    Fwd::RangeRemapPostEffectNode& r = remap->GetNode();
    EXPECT_FLOAT_EQ(r.m_inMax.GetValue(), 1.0f);
    // Out Min 1 with Out Max 0 is an inverted output range. Both numbers must arrive as entered,
    // neither swapped nor limited by the other.
    Testing::ExpectEditsReachEnvelopes(*remap, kAttributes,
                                       {{"In Min", 0.1f, &r.m_inMin},
                                        {"In Max", 0.9f, &r.m_inMax},
                                        {"Out Min", 1.0f, &r.m_outMin},
                                        {"Out Max", 0.0f, &r.m_outMax}});
    Core::Ref<FwdRecolourPostProcessNode> recolour = Core::MakeRefAdopted(new FwdRecolourPostProcessNode);
    ASSERT_TRUE(recolour->Initialise());
    Fwd::RecolourPostProcessingNode& c = recolour->GetNode();
    Testing::ExpectEditsReachEnvelopes(
        *recolour, kAttributes, {{"Input Scale", 2.0f, &c.m_inputScale}, {"Input Offset", 0.5f, &c.m_inputOffset}});
    // Colour Image still has its default here, so the engine must not have a palette yet.
    EXPECT_EQ(c.m_paletteTexture, nullptr);
    Core::Ref<FwdBitCrushPostProcessNode> crush = Core::MakeRefAdopted(new FwdBitCrushPostProcessNode);
    ASSERT_TRUE(crush->Initialise());
    // Level Count has a whole number as its default but is driven by an envelope, which is why it
    // is tested here and not with the integers.
    Testing::ExpectEditsReachEnvelopes(*crush, kAttributes, {{"Level Count", 3.0f, &crush->GetNode().m_levelCount}});
    Core::Ref<FwdHistogramNormalisePostProcessNode> histogram =
        Core::MakeRefAdopted(new FwdHistogramNormalisePostProcessNode);
    ASSERT_TRUE(histogram->Initialise());
    EXPECT_FLOAT_EQ(histogram->GetNode().m_maxLevel.GetValue(), 1.0f);
    Testing::ExpectEditsReachEnvelopes(*histogram, kAttributes,
                                       {{"Min Level", 0.25f, &histogram->GetNode().m_minLevel},
                                        {"Max Level", 0.75f, &histogram->GetNode().m_maxLevel}});
    Core::Ref<FwdGenerateNormalMapPostProcessNode> normals =
        Core::MakeRefAdopted(new FwdGenerateNormalMapPostProcessNode);
    ASSERT_TRUE(normals->Initialise());
    Testing::ExpectEditsReachEnvelopes(*normals, kAttributes,
                                       {{"Depth Scale", 0.5f, &normals->GetNode().m_depthScale}});
}

// An integer property reaches the engine when it changes, never through the
// per-frame update.
template <typename Wrapper, typename Read>
void ExpectCopiedOnChange(const char* group, const char* name, const char* value, Read read, int32_t initial,
                          int32_t want)
{
    // Several calls share these lines, so the trace names the property that failed.
    SCOPED_TRACE(name);
    Core::Ref<Wrapper> wrapper = Core::MakeRefAdopted(new Wrapper);
    // A failed ASSERT returns from this helper only. The calling test carries on with its next
    // property.
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(read(wrapper->GetNode()), initial);
    FXBase::Property* property = wrapper->FindProperty(group, name);
    ASSERT_NE(property, nullptr);
    // The edit is made on the property alone. OnPropertyChanged is held back until a frame update
    // has been tried.
    property->SetValueString(value);
    property->Update(0.0f, true);
    FXBase::UpdateContext frame;
    wrapper->Update(frame);
    // A frame has run and the engine must still hold the old value: for Mode that is 1, although
    // the property has been set to 2.
    EXPECT_EQ(read(wrapper->GetNode()), initial);
    // This call has to do the copying. Code that sets one of these integers without it leaves the
    // engine on the old value.
    wrapper->OnPropertyChanged(property);
    EXPECT_EQ(read(wrapper->GetNode()), want);
}

// Each lambda reads one engine member, which keeps the helper free of node types. The last two
// numbers are the value after Initialise and the value after the change; they always differ, so a
// copy that does nothing fails.
TEST(LevelOperationWrappersTest, IntegersReachTheEngineOnAChange)
{
    ExpectCopiedOnChange<FwdThresholdPostProcessNode>(
        kAttributes, "Mode", "2", [](const Fwd::ThresholdPostProcessNode& n) { return n.m_mode; }, 1, 2);
    ExpectCopiedOnChange<FwdThresholdPostProcessNode>(
        kAttributes, "Output Mode", "1", [](const Fwd::ThresholdPostProcessNode& n) { return n.m_outputMode; }, 0,
        1);
    ExpectCopiedOnChange<FwdRangeRemapPostProcessNode>(
        kAttributes, "Clamp Range", "1", [](const Fwd::RangeRemapPostEffectNode& n) { return n.m_clampRange; }, 0,
        1);
    // Alpha Source is kept at index 3 of the array. Its default of 3 stands for Alpha in the
    // option list, and 5 stands for One.
    ExpectCopiedOnChange<FwdSwizzlePostProcessNode>(
        "Swizzle Channels", "Alpha Source", "5",
        [](const Fwd::SwizzlePostProcessNode& n) { return n.m_channelSources[3]; }, 3, 5);
    // The invert switches share one set of bits: Y alone gives 2 and Z alone gives 4. The helper
    // makes a new wrapper for each call; with a shared one, the Z check would start from 2 and not
    // from 0.
    ExpectCopiedOnChange<FwdGenerateNormalMapPostProcessNode>(
        kAttributes, "Invert Normal Y", "1",
        [](const Fwd::GenerateNormalMapPostProcessNode& n) { return n.m_invertFlags; }, 0, 2);
    ExpectCopiedOnChange<FwdGenerateNormalMapPostProcessNode>(
        kAttributes, "Invert Normal Z", "1",
        [](const Fwd::GenerateNormalMapPostProcessNode& n) { return n.m_invertFlags; }, 0, 4);
}

// The wrappers are not initialised here, so lists, widgets and resource classes must be answered
// straight after construction.
TEST(LevelOperationWrappersTest, ListsSwitchesAndTheImageResourceAnswerTheirQueries)
{
    Core::Ref<FwdThresholdPostProcessNode> threshold = Core::MakeRefAdopted(new FwdThresholdPostProcessNode);
    // Options come back as value:label pairs joined by bars, so one comparison covers numbers,
    // labels and order. The declared default Mode = 1 therefore means Above.
    EXPECT_EQ(Testing::Options(*threshold, kAttributes, "Mode"), "0:Below|1:Above|2:Band");
    EXPECT_EQ(Testing::Options(*threshold, kAttributes, "Output Mode"), "0:Colour|1:Mask");
    Core::Ref<FwdSwizzlePostProcessNode> swizzle = Core::MakeRefAdopted(new FwdSwizzlePostProcessNode);
    // All four sources must offer the same seven choices, including the three that are not colour
    // channels.
    for (const char* name : {"Red Source", "Green Source", "Blue Source", "Alpha Source"})
        EXPECT_EQ(Testing::Options(*swizzle, "Swizzle Channels", name),
                  "0:Red|1:Green|2:Blue|3:Alpha|4:Luminance|5:One|6:Zero")
            << name;
    Core::Ref<FwdRangeRemapPostProcessNode> remap = Core::MakeRefAdopted(new FwdRangeRemapPostProcessNode);
    EXPECT_EQ(Ask(*remap, FXBase::kQueryWidget, kAttributes, "Clamp Range").m_widget, WrapperQueries::kWidgetSwitch);
    Core::Ref<FwdGenerateNormalMapPostProcessNode> normals =
        Core::MakeRefAdopted(new FwdGenerateNormalMapPostProcessNode);
    EXPECT_EQ(Ask(*normals, FXBase::kQueryWidget, kAttributes, "Invert Normal X").m_widget,
              WrapperQueries::kWidgetSwitch);
    Core::Ref<FwdRecolourPostProcessNode> recolour = Core::MakeRefAdopted(new FwdRecolourPostProcessNode);
    // The comparison is with the complete list, so an additional accepted class would fail as
    // well.
    EXPECT_EQ(Ask(*recolour, FXBase::kQueryResourceClasses, kAttributes, "Colour Image").m_resourceClassIds,
              std::vector<std::string>{FXBase::kImageResourceClassId});
}

} // namespace
} // namespace Halvenmark::FwdFX::LevelOperationWrappersTests
