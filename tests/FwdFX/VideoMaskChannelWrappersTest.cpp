/*
 * Checks seven video wrappers, created by class id, against tables that pair a wrapper property
 * with the engine field it drives. Keyed floats are tested as envelopes, while switches, choices,
 * counts and colours are tested as values copied when the engine node is written. Further tests
 * pass other engine nodes to UpdateEngineNode to see which node is written and forced. The helpers
 * in VideoWrapperTables run the table rows, and As() gives the row lambdas typed access to engine
 * fields. A round trip through a project document closes the set.
 */
#include "FwdFX/Video/FwdVideoMaskChannelNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoRefineMaskSegmentationNode.h"
#include "Fwd/Video/VideoSegmentationNodes.h"
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "VideoWrapperTables.h"

// The key colour and region masks, mask refinement, aggregation by
// segment, the channel swizzle, the mirror and the range remap: their rows
// and tables, bindings, answers, targets and a project round trip.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoMaskChannelWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;
using VideoWrapperTables::Text;

// Each id selects the wrapper to create, and in the binding tables it also decides which engine
// type the row's lambda may cast to.
constexpr const char* kKeyColourMask = "EE074F32-4A3C-48D9-AD55-7845ACA759B4";
constexpr const char* kRegionMask = "7C01B52C-BD0B-4945-932F-1F5D6C1ED552";
constexpr const char* kRefineMask = "F9A15F98-9191-4118-909C-AE8E834838AD";
constexpr const char* kAggregate = "4251639E-695F-4821-AFFD-0A2AABA9E4D4";
constexpr const char* kSwizzle = "84EF84C2-81CE-41AC-8CFD-DC062B7A2D87";
constexpr const char* kMirror = "F3DEFD39-90BE-40D8-B32D-D195CA6A52F1";
constexpr const char* kRangeRemap = "1A29C868-064B-4D83-9994-B4C9CEFAEF2F";
// Groups are part of a property's address: "Hardness" and "Colour Difference" are in "Attributes"
// on the key colour mask but in "Mask Erosion" on the region mask.
constexpr const char* kErosion = "Mask Erosion";
constexpr const char* kSwizzleGroup = "Swizzle Channels";
constexpr const char* kTransform = "Transform";

// Gives typed access to an engine node. The cast is not checked at run time, so the caller must
// pair the type with the class id the node came from; a wrong pair is undefined behaviour and not
// a failed test.
template <typename Engine>
Engine& As(Scenegraph::BaseNode& node)
{
    return static_cast<Engine&>(node);
}

TEST(VideoMaskChannelWrappersTest, RowsAndDeclarations)
{
    // Each property is spelt as group, name and default value. The defaults matter beyond this
    // test, because the tables further down pick values that differ from them. The texts of a row
    // are not always alike, as "Mirror" and "Video Mirror" show, so one cannot be copied into
    // every place.
    const VideoWrapperTables::Declaration cases[] = {
        {kKeyColourMask,
         "Key Colour Mask",
         "Key Colour Mask",
         "Deprecated",
         "Key Colour Mask",
         "Key Colour Mask",
         {"Attributes / Output Mask Only = 0", "Attributes / Invert Mask = 0", "Attributes / Blend Mode = 0",
          "Attributes / Colour Difference = 0", "Attributes / Key Colour = 0,0,0,0", "Attributes / Hardness = 1"}},
        {kRegionMask,
         "Region Mask",
         "Region Mask",
         "Video Processing::Image Processing",
         "Video Region Mask",
         "Video Region Mask",
         {"Attributes / Output Mask Only = 0", "Attributes / Invert Mask = 0", "Attributes / Blend Mode = 0",
          "Mask Erosion / Erosion Active = 0", "Mask Erosion / Distance From Mask Edge = 0",
          "Mask Erosion / Colour Difference = 0", "Mask Erosion / Background Colour = 0,0,0,0",
          "Mask Erosion / Foreground Colour = 1,1,1,1", "Mask Erosion / Hardness = 20"}},
        {kRefineMask,
         "Refine Mask By Segmentation",
         "Refine Mask By Segmentation",
         "Video Processing::Image Processing",
         "Video Refine Mask By Segmentation",
         "Video Refine Mask By Segmentation",
         {"Attributes / Edge Sharpness = 2", "Attributes / Num Iterations = 8",
          "Attributes / Num Downsample Levels = 4", "Attributes / Output Mode = 0"}},
        {kAggregate,
         "Aggregate By Segment",
         "Video Aggregate By Segment",
         "Video Processing::Segmentation",
         "Video Aggregate By Segment",
         "Video Aggregate By Segment",
         {"Attributes / Ignore 0-Alpha Pixels = 0"}},
        {kSwizzle,
         "Channel Boolean",
         "Channel Boolean",
         "Deprecated",
         "Video Channel Boolean",
         "Video Channel Boolean",
         {"Swizzle Channels / Red Source = 0", "Swizzle Channels / Green Source = 1",
          "Swizzle Channels / Blue Source = 2", "Swizzle Channels / Alpha Source = 3"}},
        {kMirror,
         "Mirror",
         "Video Mirror",
         "Video Processing::Image Processing",
         "Video Mirror",
         "Video Mirror",
         {"Transform / Position X = 0", "Transform / Position Y = 0", "Transform / Rotation = 0"}},
        {kRangeRemap,
         "Range Remap",
         "Range Remap",
         "Deprecated",
         "Range Remap",
         "Range Remap",
         {"Attributes / In Min = 0", "Attributes / In Max = 1", "Attributes / Out Min = 0", "Attributes / Out Max = 1",
          "Attributes / Clamp Range = 0"}},
    };
    // A plain loop over the table: a new wrapper needs one more row and no new test code.
    for (const auto& c : cases)
        VideoWrapperTables::ExpectDeclaration(c);
}

TEST(VideoMaskChannelWrappersTest, KeyedFloatsShareTheirKeysWithTheEngineEnvelopes)
{
    using Key = Fwd::VideoKeyColourMaskNode;
    using Region = Fwd::VideoRegionMaskNode;
    using Range = Fwd::VideoRangeRemapNode;
    // The return type of each lambda is spelt out as a reference because a deduced one would
    // return a copy of the envelope, and the helper would then look at an object the engine node
    // does not own. The lambdas capture nothing; the node is handed in on each call, so a row
    // holds no pointer to a particular node.
    const VideoWrapperTables::EnvelopeBinding cases[] = {
        {kKeyColourMask, kAttributes, "Colour Difference",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Key>(n).m_colourDifference; }},
        {kKeyColourMask, kAttributes, "Hardness",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Key>(n).m_hardness; }},
        {kRegionMask, kErosion, "Distance From Mask Edge",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Region>(n).m_distanceFromMaskEdge; }},
        {kRegionMask, kErosion, "Colour Difference",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Region>(n).m_colourDifference; }},
        {kRegionMask, kErosion, "Hardness",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Region>(n).m_hardness; }},
        {kRefineMask, kAttributes, "Edge Sharpness",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& {
             return As<Fwd::VideoRefineMaskSegmentationNode>(n).m_edgeSharpness;
         }},
        {kMirror, kTransform, "Position X",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Fwd::VideoMirrorNode>(n).m_positionX; }},
        {kMirror, kTransform, "Position Y",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Fwd::VideoMirrorNode>(n).m_positionY; }},
        {kMirror, kTransform, "Rotation",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Fwd::VideoMirrorNode>(n).m_rotation; }},
        {kRangeRemap, kAttributes, "In Min",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Range>(n).m_inMin; }},
        {kRangeRemap, kAttributes, "In Max",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Range>(n).m_inMax; }},
        {kRangeRemap, kAttributes, "Out Min",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Range>(n).m_outMin; }},
        {kRangeRemap, kAttributes, "Out Max",
         [](Scenegraph::BaseNode& n) -> Core::Envelope& { return As<Range>(n).m_outMax; }},
    };
    for (const auto& c : cases)
        VideoWrapperTables::ExpectEnvelopeFollowsKeys(c);
}

// Every copied row, written once into the wrapper's own node and once
// with a foreign video node given as the target: the own node gets it.
TEST(VideoMaskChannelWrappersTest, CopiedValuesReachTheOwnNodeAtUpdateEngineNodeOnly)
{
    using Key = Fwd::VideoKeyColourMaskNode;
    using Region = Fwd::VideoRegionMaskNode;
    using Refine = Fwd::VideoRefineMaskSegmentationNode;
    using Swizzle = Fwd::VideoSwizzleNode;
    // Each row gives the text to load, a lambda that reads the engine field back as text, and the
    // text expected. No loaded value equals its declared default, so a field that is never copied
    // cannot pass by chance: "Num Iterations" goes from 8 to 12 and "Alpha Source" from 3 to 0.
    // The four swizzle sources get 6, 5, 4 and 0, all different, so two crossed channels would
    // show up as well.
    const VideoWrapperTables::CopiedBinding cases[] = {
        {kKeyColourMask, kAttributes, "Output Mask Only", "1",
         [](Scenegraph::BaseNode& n) { return Text(As<Key>(n).m_outputMaskOnly); }, "1"},
        {kKeyColourMask, kAttributes, "Invert Mask", "1",
         [](Scenegraph::BaseNode& n) { return Text(As<Key>(n).m_invertMask); }, "1"},
        {kKeyColourMask, kAttributes, "Blend Mode", "4",
         [](Scenegraph::BaseNode& n) { return Text(As<Key>(n).m_maskBlendMode); }, "4"},
        {kKeyColourMask, kAttributes, "Key Colour", "0.25,0.5,0.75,1",
         [](Scenegraph::BaseNode& n) { return Text(As<Key>(n).m_keyColour); }, "0.25,0.5,0.75,1"},
        {kRegionMask, kAttributes, "Output Mask Only", "1",
         [](Scenegraph::BaseNode& n) { return Text(As<Region>(n).m_outputMaskOnly); }, "1"},
        {kRegionMask, kAttributes, "Invert Mask", "1",
         [](Scenegraph::BaseNode& n) { return Text(As<Region>(n).m_invertMask); }, "1"},
        {kRegionMask, kAttributes, "Blend Mode", "3",
         [](Scenegraph::BaseNode& n) { return Text(As<Region>(n).m_maskBlendMode); }, "3"},
        {kRegionMask, kErosion, "Erosion Active", "1",
         [](Scenegraph::BaseNode& n) { return Text(As<Region>(n).m_erosionActive); }, "1"},
        {kRegionMask, kErosion, "Background Colour", "0.5,0,0,1",
         [](Scenegraph::BaseNode& n) { return Text(As<Region>(n).m_backgroundColour); }, "0.5,0,0,1"},
        {kRegionMask, kErosion, "Foreground Colour", "0,0.5,0,0.25",
         [](Scenegraph::BaseNode& n) { return Text(As<Region>(n).m_foregroundColour); }, "0,0.5,0,0.25"},
        {kRefineMask, kAttributes, "Num Iterations", "12",
         [](Scenegraph::BaseNode& n) { return Text(As<Refine>(n).m_iterations); }, "12"},
        {kRefineMask, kAttributes, "Num Downsample Levels", "6",
         [](Scenegraph::BaseNode& n) { return Text(As<Refine>(n).m_downsampleLevels); }, "6"},
        {kRefineMask, kAttributes, "Output Mode", "2",
         [](Scenegraph::BaseNode& n) { return Text(As<Refine>(n).m_outputMode); }, "2"},
        {kAggregate, kAttributes, "Ignore 0-Alpha Pixels", "1",
         [](Scenegraph::BaseNode& n) {
             return Text(As<Fwd::VideoAggregateBySegmentNode>(n).m_ignoreTransparentPixels);
         },
         "1"},
        {kSwizzle, kSwizzleGroup, "Red Source", "6",
         [](Scenegraph::BaseNode& n) { return Text(As<Swizzle>(n).m_redSource); }, "6"},
        {kSwizzle, kSwizzleGroup, "Green Source", "5",
         [](Scenegraph::BaseNode& n) { return Text(As<Swizzle>(n).m_greenSource); }, "5"},
        {kSwizzle, kSwizzleGroup, "Blue Source", "4",
         [](Scenegraph::BaseNode& n) { return Text(As<Swizzle>(n).m_blueSource); }, "4"},
        {kSwizzle, kSwizzleGroup, "Alpha Source", "0",
         [](Scenegraph::BaseNode& n) { return Text(As<Swizzle>(n).m_alphaSource); }, "0"},
        {kRangeRemap, kAttributes, "Clamp Range", "1",
         [](Scenegraph::BaseNode& n) { return Text(As<Fwd::VideoRangeRemapNode>(n).m_clampRange); }, "1"},
    };
    // A node of the plain base type, which is none of the engine types the lambdas cast to. It is
    // declared outside the loop and shared by all rows, so it has to outlive each call that
    // receives it.
    Fwd::VideoProcessingBaseNode foreign;
    for (const auto& c : cases)
    {
        VideoWrapperTables::ExpectCopiedAtUpdateOnly(c, nullptr);
        VideoWrapperTables::ExpectCopiedAtUpdateOnly(c, &foreign);
    }
}

// A foreign target leaves each wrapper writing, and forcing, its own node.
TEST(VideoMaskChannelWrappersTest, AForeignTargetMakesEachWrapperWriteItsOwnNode)
{
    for (const char* classId : {kKeyColourMask, kRegionMask, kRefineMask, kAggregate, kSwizzle, kMirror, kRangeRemap})
    {
        SCOPED_TRACE(classId);
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = VideoWrapperTables::MakeWrapper(classId);
        ASSERT_TRUE(wrapper);
        // Every engine node in this list is a video processing node, so the cast to the common
        // base holds for all seven ids.
        auto& own = As<Fwd::VideoProcessingBaseNode>(*wrapper->GetEngineNode());
        // Made anew for each wrapper, so a flag set during one pass cannot be mistaken for the
        // result of the next.
        Fwd::VideoProcessingBaseNode foreign;
        // Making the wrapper may already have forced its node, so the flag is cleared to let only
        // the call below set it.
        own.m_forcedUpdate = false;
        wrapper->UpdateEngineNode(&foreign);
        EXPECT_TRUE(own.m_forcedUpdate);
        EXPECT_FALSE(foreign.m_forcedUpdate);
    }
}

// The refinement wrapper takes a given refinement node, the mirror any
// given mirror.
TEST(VideoMaskChannelWrappersTest, TargetsOfTheTestedKindAreWritten)
{
    Core::Ref<FwdBaseVideoProcessingNode> refine = VideoWrapperTables::MakeWrapper(kRefineMask);
    ASSERT_TRUE(refine);
    // 5 differs from the declared default of 8, so finding it in the target shows that the loaded
    // value was written there.
    Testing::Load(*refine, "Num Iterations", "5");
    Fwd::VideoRefineMaskSegmentationNode refineTarget;
    // Asserted before the update, so a target that does not answer to this kind stops the test
    // here and is not reported as a missing iteration count.
    ASSERT_TRUE(refineTarget.IsAKindOf(2237));
    refine->UpdateEngineNode(&refineTarget);
    EXPECT_EQ(refineTarget.m_iterations, 5);
    EXPECT_TRUE(refineTarget.m_forcedUpdate);

    Core::Ref<FwdBaseVideoProcessingNode> mirror = VideoWrapperTables::MakeWrapper(kMirror);
    ASSERT_TRUE(mirror);
    Testing::Edit(*mirror, kTransform, "Rotation", 45.0f);
    Fwd::VideoMirrorNode mirrorTarget;
    mirror->UpdateEngineNode(&mirrorTarget);
    // The rotation is read through an envelope, so the envelopes are evaluated after the target is
    // bound and before GetValue. The iteration count above is a plain copy and is read straight
    // after UpdateEngineNode.
    mirror->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(mirrorTarget.m_rotation.GetValue(), 45.0f);
    EXPECT_TRUE(mirrorTarget.m_forcedUpdate);
}

TEST(VideoMaskChannelWrappersTest, ListsAndWidgets)
{
    Core::Ref<FwdBaseVideoProcessingNode> key = VideoWrapperTables::MakeWrapper(kKeyColourMask);
    Core::Ref<FwdBaseVideoProcessingNode> region = VideoWrapperTables::MakeWrapper(kRegionMask);
    Core::Ref<FwdBaseVideoProcessingNode> refine = VideoWrapperTables::MakeWrapper(kRefineMask);
    Core::Ref<FwdBaseVideoProcessingNode> swizzle = VideoWrapperTables::MakeWrapper(kSwizzle);
    ASSERT_TRUE(key && region && refine && swizzle);
    // Options are written as value and label, joined by bars. Both masks are held to this one
    // string, so a blend mode added to one has to be added to the other.
    const std::string blendModes = "0:Multiply|1:Add|2:Subtract|3:Max|4:Min";
    EXPECT_EQ(Testing::Options(*key, kAttributes, "Blend Mode"), blendModes);
    EXPECT_EQ(Testing::Options(*region, kAttributes, "Blend Mode"), blendModes);
    EXPECT_EQ(Testing::Options(*refine, kAttributes, "Output Mode"), "0:Mask|1:Colour RGB / Mask Alpha|2:Velocity");
    for (const char* source : {"Red Source", "Green Source", "Blue Source", "Alpha Source"})
        EXPECT_EQ(Testing::Options(*swizzle, kSwizzleGroup, source),
                  "0:Red|1:Green|2:Blue|3:Alpha|4:Luminance|5:One|6:Zero");

    // One expected editor widget. The node pointer is borrowed from the Refs above, which must
    // stay alive until the loop over the table has ended.
    struct Widget
    {
        FXBase::PropertyManager* node;
        const char* group;
        const char* property;
        int32_t widget;
    };
    const Widget widgets[] = {
        {key.Get(), kAttributes, "Blend Mode", FXBase::kWidgetChoice},
        {key.Get(), kAttributes, "Output Mask Only", WrapperQueries::kWidgetSwitch},
        {key.Get(), kAttributes, "Invert Mask", WrapperQueries::kWidgetSwitch},
        {key.Get(), kAttributes, "Key Colour", FXBase::kWidgetColour},
        {region.Get(), kErosion, "Erosion Active", WrapperQueries::kWidgetSwitch},
        {region.Get(), kErosion, "Background Colour", FXBase::kWidgetColour},
        {region.Get(), kErosion, "Foreground Colour", FXBase::kWidgetColour},
        {refine.Get(), kAttributes, "Output Mode", FXBase::kWidgetChoice},
        {swizzle.Get(), kSwizzleGroup, "Alpha Source", FXBase::kWidgetChoice},
    };
    // The property name is added to the message because the rows share one check and would
    // otherwise fail without saying which row it was.
    for (const Widget& w : widgets)
        EXPECT_EQ(Ask(*w.node, FXBase::kQueryWidget, w.group, w.property).m_widget, w.widget) << w.property;

    // A loaded 4 shows "Min" and reaches the engine as 4.
    Testing::Load(*key, "Blend Mode", "4");
    // Read without a frame update in between: loading the property is enough to write this engine
    // field.
    EXPECT_EQ(As<Fwd::VideoKeyColourMaskNode>(*key->GetEngineNode()).m_maskBlendMode, 4);
    const FXBase::PropertyQuery items = Ask(*key, FXBase::kQueryOptions, kAttributes, "Blend Mode");
    // Fatal, because the lines below index element 4, which exists only if the list has all five
    // entries.
    ASSERT_EQ(items.m_options.size(), 5u);
    EXPECT_EQ(items.m_options[4].value, 4);
    EXPECT_EQ(items.m_options[4].label, "Min");

    // All four sources at "Zero".
    for (const char* source : {"Red Source", "Green Source", "Blue Source", "Alpha Source"})
        Testing::Load(*swizzle, kSwizzleGroup, source, "6");
    // A reference to the live engine node, taken after the loads.
    const auto& channels = As<Fwd::VideoSwizzleNode>(*swizzle->GetEngineNode());
    // The four values are joined so that one comparison covers them and still shows which is
    // wrong: a green source left at its default of 1 would read "6166".
    EXPECT_EQ(Text(channels.m_redSource) + Text(channels.m_greenSource) + Text(channels.m_blueSource) +
                  Text(channels.m_alphaSource),
              "6666");
}

// Colours are taken as they are when the engine node is written: a keyed
// key colour does not animate in the engine.
TEST(VideoMaskChannelWrappersTest, AKeyedKeyColourHoldsItsValueFromTheLastUpdate)
{
    Core::Ref<FwdBaseVideoProcessingNode> key = VideoWrapperTables::MakeWrapper(kKeyColourMask);
    ASSERT_TRUE(key);
    FXBase::PropertyNumber* colour = Testing::Number(*key, kAttributes, "Key Colour");
    ASSERT_NE(colour, nullptr);
    ASSERT_TRUE(colour->CreateKeyframes(false));
    // Two keys with different reds, 0.2 at 0 s and 0.8 at 2 s, so the value read later tells which
    // time it was taken from.
    for (const auto& [time, red] : {std::pair{0.0f, 0.2f}, std::pair{2.0f, 0.8f}})
    {
        Core::KeyframeKey* k = colour->GetKeyframes()->NewKey();
        k->SetTime(time);
        // Channel 0 is red and channel 3 is alpha, as the checks on r and a below confirm. Alpha
        // is keyed to 1 because the declared default is 0, which makes its arrival in the engine
        // visible.
        k->SetValue(0, red);
        k->SetValue(3, 1.0f);
        colour->GetKeyframes()->AddKey(k);
    }
    // The keys were added straight to the keyframe object, so the wrapper is told of the change by
    // hand. This call writes the colour to the engine, with the red of the first key.
    key->OnPropertyChanged(colour);
    auto& engine = As<Fwd::VideoKeyColourMaskNode>(*key->GetEngineNode());
    EXPECT_FLOAT_EQ(engine.m_keyColour.r, 0.2f);
    // Frames at 2 s evaluate the keys in the document but leave the engine.
    for (int32_t frame = 0; frame < 3; ++frame)
        key->Update(VideoWrapperTables::AtTime(2.0));
    // Shows that the frames at 2 s really evaluated the keys. Without it, the unchanged 0.2 in the
    // engine would prove nothing, as it would also be seen if no evaluation had taken place.
    EXPECT_FLOAT_EQ(Testing::Number(*key, kAttributes, "Key Colour")->GetChannelValue(0), 0.8f);
    EXPECT_FLOAT_EQ(engine.m_keyColour.r, 0.2f);
    EXPECT_FLOAT_EQ(engine.m_keyColour.a, 1.0f);
}

// With erosion off the envelopes are still bound and both colours copied.
TEST(VideoMaskChannelWrappersTest, RegionMaskWithErosionOffStillBindsAndCopies)
{
    Core::Ref<FwdBaseVideoProcessingNode> region = VideoWrapperTables::MakeWrapper(kRegionMask);
    ASSERT_TRUE(region);
    auto& engine = As<Fwd::VideoRegionMaskNode>(*region->GetEngineNode());
    // Set by hand to the opposite of the property's default of 0. Finding 0 at the end then proves
    // that the wrapper wrote the field, and that the bindings and copies were made with erosion
    // off.
    engine.m_erosionActive = 1;
    Testing::Load(*region, kErosion, "Background Colour", "0.1,0.2,0.3,0.4");
    // Each entry names a property, the value to edit in and the envelope expected to follow it.
    // All three values differ from the declared defaults of 0, 0 and 20.
    Testing::ExpectEditsReachEnvelopes(*region, kErosion,
                                       {{"Distance From Mask Edge", 3.0f, &engine.m_distanceFromMaskEdge},
                                        {"Colour Difference", 0.5f, &engine.m_colourDifference},
                                        {"Hardness", 12.0f, &engine.m_hardness}});
    EXPECT_EQ(engine.m_erosionActive, 0);
    EXPECT_EQ(Text(engine.m_backgroundColour), "0.1,0.2,0.3,0.4");
    // The foreground colour is never edited here, so this is its declared default arriving in the
    // engine.
    EXPECT_EQ(Text(engine.m_foregroundColour), "1,1,1,1");
}

// Adds nothing to the project fixture but a suite name of its own. GoogleTest does not allow TEST
// and TEST_F in the same suite, so the round trip cannot join the tests above.
class VideoMaskChannelProjectTest : public Testing::ProjectFixture
{
};

TEST_F(VideoMaskChannelProjectTest, OneOfEachSavesAndReloadsUnchanged)
{
    // The edits are chosen so that each of the seven classes declares at least one of them, and
    // none equals its default: "Hardness" is 7 instead of 20 and "Out Max" 2 instead of 1. A value
    // dropped on the way would come back as the default and be noticed. "Blend Mode" in
    // "Attributes" is declared by both masks.
    VideoWrapperTables::ExpectRoundTrip(m_document.get(),
                                        {kKeyColourMask, kRegionMask, kRefineMask, kAggregate, kSwizzle, kMirror,
                                         kRangeRemap},
                                        {{kAttributes, "Blend Mode", "4"},
                                         {kAttributes, "Key Colour", "0.25,0.5,0.75,1"},
                                         {kErosion, "Hardness", "7"},
                                         {kAttributes, "Num Iterations", "3"},
                                         {kAttributes, "Ignore 0-Alpha Pixels", "1"},
                                         {kSwizzleGroup, "Green Source", "6"},
                                         {kTransform, "Rotation", "30"},
                                         {kAttributes, "Out Max", "2"}});
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoMaskChannelWrapperTests
