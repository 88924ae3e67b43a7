/*
 * Checks fourteen video wrappers against the engine nodes they drive, from their declared
 * properties to a save and reload. Table rows pair a class id and a property with a function that
 * reads the engine side, and shared helpers run the rows. Values take different paths: keyed
 * floats share their keys with engine envelopes and are read after UpdateEnvelopes, while plain
 * values are copied by UpdateEngineNode or an edit. Calls with a target rest on one rule: a target
 * of the wrapper's own kind is written, and a plain video node is passed over for the wrapper's
 * own node. Tests that need a project document use the two fixtures.
 */
#include "FwdFX/Video/FwdVideoCompositeMotionNodes.h"
#include "FwdFX/Video/FwdVideoMaskKeyNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "VideoWrapperTables.h"

// The foreground mask, colour replacement, threshold, frame difference,
// background subtraction, flood fill, segmentation, ray-cast fill, edge
// density, composite, transform, retime, optical flow and feature
// wrappers: rows and tables, bindings, clamps, per-frame values, answers,
// targets and a project round trip.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoMaskKeyMotionWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;
using VideoWrapperTables::Text;

// These class ids are what the tests hand to MakeWrapper and put first in each table row. A row's
// id also settles which engine type its reader casts to, so the two must be changed together.
constexpr const char* kForegroundMask = "D65D78DC-BFE8-4d44-A3B1-291F7E28D3CD";
constexpr const char* kColourKey = "D63C4925-4F8A-4CF8-BC96-96FBC4AC321A";
constexpr const char* kThreshold = "CB1AFE56-E71F-45B8-ACA0-D0E22C0DC635";
constexpr const char* kFrameDifference = "D222F75F-437A-4ECB-AE0A-3345534DF8FB";
constexpr const char* kBackgroundSubtract = "448B0613-F180-471F-A272-EB8B2FA4F076";
constexpr const char* kFloodFill = "FB1FCB1A-0CA8-4a6c-8253-6B2435DE92AA";
constexpr const char* kSegmentation = "260215BE-32EA-4212-BE51-605E242F9058";
constexpr const char* kRaycastFill = "4241A519-E210-45E6-AF71-32D5F10C39B7";
constexpr const char* kEdgeDensity = "29A07F14-08F9-454B-8CF3-B5E64AB5DAA9";
constexpr const char* kComposite = "13901B25-597F-4ea1-9CB9-B98800B92D8E";
constexpr const char* kTransform = "B6425DC7-7371-4400-9646-61FDEF869288";
constexpr const char* kRetime = "9FE99524-A669-4737-9BA0-D46B8A4EAC93";
constexpr const char* kOpticalFlow = "B3503387-EF5C-463d-8946-446EC9E36FF4";
constexpr const char* kFindFeatures = "8067B079-A78F-44f1-9D4E-20AEF98E83FF";
constexpr const char* kTransformGroup = "Transform";

// The foreign-target test and the project round trip walk this list, so a type left out of it is
// skipped by both without any failure. The tables in the other tests name their types row by row
// and don't read it.
const std::vector<const char*> kAllTypes = {kForegroundMask, kColourKey,   kThreshold,    kFrameDifference,
                                            kBackgroundSubtract, kFloodFill, kSegmentation, kRaycastFill,
                                            kEdgeDensity, kComposite,   kTransform,    kRetime,
                                            kOpticalFlow, kFindFeatures};

// The cast is unchecked: the caller must name the engine type that belongs to the class id the
// wrapper was made from. A wrong pairing is undefined behaviour and not a clean test failure, so
// look here first when a new row reads odd values.
template <typename Engine>
Engine& As(Scenegraph::BaseNode& node)
{
    return static_cast<Engine&>(node);
}

// Gives a property one key per (time, value) pair. The value goes to index 0 and index 3 is set to
// 1, while indexes 1 and 2 stay as NewKey made them. For a colour that means the red channel
// carries the animation, which is why the tests that use this compare red.
void AddKeys(FXBase::PropertyNumber& property, std::initializer_list<std::pair<float, float>> keys)
{
    // The keyframes must exist before GetKeyframes is used in the loop. A failed ASSERT returns
    // from this helper alone, so the calling test still runs on, with a property that has no keys.
    ASSERT_TRUE(property.CreateKeyframes(false));
    for (const auto& [time, value] : keys)
    {
        // The key is filled in completely before AddKey, so the keyframes receive it with its
        // final time and can place it by that time.
        Core::KeyframeKey* key = property.GetKeyframes()->NewKey();
        key->SetTime(time);
        key->SetValue(0, value);
        key->SetValue(3, 1.0f);
        property.GetKeyframes()->AddKey(key);
    }
}

// Pins down what each wrapper declares: its names, its menu category and its properties with their
// defaults. A property is written as "group / name = default", and the defaults here are the
// starting point that the later tests move away from.
TEST(VideoMaskKeyMotionWrappersTest, RowsAndDeclarations)
{
    const char* kSeg = "Video Processing::Segmentation";
    const char* kImage = "Video Processing::Image Processing";
    const char* kMotion = "Video Processing::Motion Processing";
    // The order inside a property list matters as well as its content, as the transform row shows:
    // its wrap modes come before the position although the group called Transform is the type's
    // main one. A new property has to be entered at the place where the wrapper lists it.
    const VideoWrapperTables::Declaration cases[] = {
        {kForegroundMask, "Video Mask", "Video Mask", kSeg, "Video Mask", "Video Mask",
         {"Attributes / Video = 0", "Attributes / Shader = 0"}},
        {kColourKey, "Replace Colour", "Replace Colour", "Deprecated", "Replace Colour", "Replace Colour",
         {"Attributes / Colour = 0,0,0,1", "Attributes / Replace Colour = 0,0,0,0", "Attributes / Threshold = 0.05",
          "Attributes / Falloff = 10", "Attributes / Output Mask Only = 0"}},
        // The threshold keeps its older type name; new nodes are named for
        // what they do.
        {kThreshold, "Threshold", "Video Threshold", "Deprecated", "Video Colour Key", "Video Threshold",
         {"Attributes / Threshold = 0.5", "Attributes / Falloff Range = 0.1", "Attributes / Falloff Power = 2",
          "Attributes / Mode = 0", "Attributes / Output Mode = 0"}},
        {kFrameDifference, "Frame Difference", "Video Frame Difference", "Deprecated", "Video Frame Difference",
         "Video Frame Difference",
         {"Attributes / Intensity Scale = 1.0", "Attributes / Num Frames = 1",
          "Attributes / Use Absolute Difference = 1"}},
        {kBackgroundSubtract, "Background Subtract", "Video Background Subtract", kSeg, "Video Background Subtract",
         "Video Background Subtract",
         {"Attributes / Difference Tolerance = 0.05", "Attributes / History Update Rate = 0.01",
          "Attributes / Visualise History Buffer = 0", "Attributes / Shader = 0"}},
        {kFloodFill, "Flood Fill", "Video Flood Fill", kImage, "Video Flood Fill", "Video Flood Fill",
         {"Attributes / Edge Threshold = 0.05", "Attributes / Area = 30"}},
        {kSegmentation, "Segmentation", "Video Segmentation", kSeg, "Video Segmentation", "Video Segmentation",
         {"Attributes / Edge Threshold = 0.05", "Attributes / Area = 30"}},
        {kRaycastFill, "Raycast Fill", "Video Raycast Fill", kImage, "Video Raycast Fill", "Video Raycast Fill",
         {"Attributes / Max Ray Distance = 0.1", "Attributes / Is Interior Threshold = 0.5",
          "Attributes / Ray Density = 0.5"}},
        {kEdgeDensity, "Calculate Edge Density", "Video Calculate Edge Density", kImage,
         "Video Calculate Edge Density", "Video Calculate Edge Density",
         {"Attributes / Threshold = 0.05", "Attributes / Scale = 10.0", "Attributes / Area Scale = 1.0"}},
        {kComposite, "Composite Sources", "Video Composite", kImage, "Video Composite", "Video Composite",
         {"Attributes / Blend Amount = 1.0", "Attributes / Use Alpha Channel = 1",
          "Attributes / Copy To Alpha Channel = 0", "Attributes / Blend Mode = 0", "Attributes / Colour 0 = 1,1,1,1",
          "Attributes / Colour 1 = 1,1,1,1"}},
        {kTransform, "Transform", "Video Transform", "Deprecated", "Video Transform", "Video Transform",
         // Listed group by group: the wrap modes join the previews' group.
         {"Attributes / Wrap Mode X = 0", "Attributes / Wrap Mode Y = 0", "Transform / Position X = 0",
          "Transform / Position Y = 0", "Transform / Rotation = 0", "Transform / Scale X = 1",
          "Transform / Scale Y = 1"}},
        {kRetime, "Retime", "Video Retime", kMotion, "Video Retime", "Video Retime",
         {"Attributes / Frame Rate = 15", "Attributes / Motion Blur Amount = 1"}},
        {kOpticalFlow, "Optical Flow", "Video Optical Flow", kMotion, "Video Optical Flow", "Video Optical Flow",
         {"Attributes / Previous Frame Blend = 0", "Attributes / Previous Frame Directional Dependence = 1",
          "Attributes / Num Levels = 3", "Attributes / Optical Flow Mode = 0",
          "Attributes / Output Velocity Magnitudes = 0", "Attributes / Output Velocity Angle And Magnitude = 0",
          "Attributes / Optical Flow Scale = 1", "Attributes / Num Dilate Passes = 8", "Attributes / Shader = 0"}},
        {kFindFeatures, "Find Features", "Video Find Features", "Video Processing::Feature Tracking",
         "Video Find Features", "Video Find Features",
         {"Attributes / Mode = 0", "Attributes / Feature Threshold = 0.001",
          "Attributes / Feature Minimum Distance = 5", "Attributes / Edge Junction Radius = 15",
          "Attributes / Edge Junction Angle Threshold = 15", "Attributes / Shader = 0"}},
    };
    for (const auto& c : cases)
        VideoWrapperTables::ExpectDeclaration(c);
}

TEST(VideoMaskKeyMotionWrappersTest, KeyedFloatsShareTheirKeysWithTheEngineEnvelopes)
{
    using Envelope = Core::Envelope&;
    using Node = Scenegraph::BaseNode;
    // Each row names a property and a function that finds the engine envelope meant to share its
    // keys. The return type is spelled out because it is a reference: a lambda left to deduce its
    // type would return a copy, and a check on the copy would say nothing about the node. Property
    // and member names don't always match, for example "Previous Frame Directional Dependence"
    // goes with m_directionalDependence.
    const VideoWrapperTables::EnvelopeBinding cases[] = {
        {kColourKey, kAttributes, "Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoColourKeyNode>(n).m_threshold; }},
        {kColourKey, kAttributes, "Falloff",
         [](Node& n) -> Envelope { return As<Fwd::VideoColourKeyNode>(n).m_falloff; }},
        {kThreshold, kAttributes, "Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoThresholdNode>(n).m_threshold; }},
        {kThreshold, kAttributes, "Falloff Range",
         [](Node& n) -> Envelope { return As<Fwd::VideoThresholdNode>(n).m_falloffRange; }},
        {kThreshold, kAttributes, "Falloff Power",
         [](Node& n) -> Envelope { return As<Fwd::VideoThresholdNode>(n).m_falloffPower; }},
        {kFrameDifference, kAttributes, "Intensity Scale",
         [](Node& n) -> Envelope { return As<Fwd::VideoFrameDifferenceNode>(n).m_intensityScale; }},
        {kBackgroundSubtract, kAttributes, "Difference Tolerance",
         [](Node& n) -> Envelope { return As<Fwd::VideoBackgroundSubtractNode>(n).m_differenceTolerance; }},
        {kBackgroundSubtract, kAttributes, "History Update Rate",
         [](Node& n) -> Envelope { return As<Fwd::VideoBackgroundSubtractNode>(n).m_historyUpdateRate; }},
        {kFloodFill, kAttributes, "Edge Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoFloodFillNode>(n).m_edgeThreshold; }},
        {kSegmentation, kAttributes, "Edge Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoSegmentationNode>(n).m_edgeThreshold; }},
        {kRaycastFill, kAttributes, "Max Ray Distance",
         [](Node& n) -> Envelope { return As<Fwd::VideoRaycastFillNode>(n).m_maxRayDistance; }},
        {kRaycastFill, kAttributes, "Is Interior Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoRaycastFillNode>(n).m_isInteriorThreshold; }},
        {kRaycastFill, kAttributes, "Ray Density",
         [](Node& n) -> Envelope { return As<Fwd::VideoRaycastFillNode>(n).m_rayDensity; }},
        {kEdgeDensity, kAttributes, "Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoCalculateEdgeDensityNode>(n).m_threshold; }},
        {kEdgeDensity, kAttributes, "Scale",
         [](Node& n) -> Envelope { return As<Fwd::VideoCalculateEdgeDensityNode>(n).m_scale; }},
        {kEdgeDensity, kAttributes, "Area Scale",
         [](Node& n) -> Envelope { return As<Fwd::VideoCalculateEdgeDensityNode>(n).m_areaScale; }},
        {kComposite, kAttributes, "Blend Amount",
         [](Node& n) -> Envelope { return As<Fwd::VideoCompositeNode>(n).m_blendAmount; }},
        {kTransform, kTransformGroup, "Position X",
         [](Node& n) -> Envelope { return As<Fwd::VideoTransformNode>(n).m_positionX; }},
        {kTransform, kTransformGroup, "Position Y",
         [](Node& n) -> Envelope { return As<Fwd::VideoTransformNode>(n).m_positionY; }},
        {kTransform, kTransformGroup, "Rotation",
         [](Node& n) -> Envelope { return As<Fwd::VideoTransformNode>(n).m_rotation; }},
        {kTransform, kTransformGroup, "Scale X",
         [](Node& n) -> Envelope { return As<Fwd::VideoTransformNode>(n).m_scaleX; }},
        {kTransform, kTransformGroup, "Scale Y",
         [](Node& n) -> Envelope { return As<Fwd::VideoTransformNode>(n).m_scaleY; }},
        {kRetime, kAttributes, "Frame Rate",
         [](Node& n) -> Envelope { return As<Fwd::VideoRetimeNode>(n).m_frameRate; }},
        {kRetime, kAttributes, "Motion Blur Amount",
         [](Node& n) -> Envelope { return As<Fwd::VideoRetimeNode>(n).m_motionBlurAmount; }},
        {kOpticalFlow, kAttributes, "Previous Frame Blend",
         [](Node& n) -> Envelope { return As<Fwd::VideoOpticalFlowNode>(n).m_previousFrameBlend; }},
        {kOpticalFlow, kAttributes, "Previous Frame Directional Dependence",
         [](Node& n) -> Envelope { return As<Fwd::VideoOpticalFlowNode>(n).m_directionalDependence; }},
        {kOpticalFlow, kAttributes, "Optical Flow Scale",
         [](Node& n) -> Envelope { return As<Fwd::VideoOpticalFlowNode>(n).m_opticalFlowScale; }},
        {kFindFeatures, kAttributes, "Feature Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoFindFeaturesNode>(n).m_threshold; }},
        {kFindFeatures, kAttributes, "Feature Minimum Distance",
         [](Node& n) -> Envelope { return As<Fwd::VideoFindFeaturesNode>(n).m_minimumDistance; }},
        {kFindFeatures, kAttributes, "Edge Junction Radius",
         [](Node& n) -> Envelope { return As<Fwd::VideoFindFeaturesNode>(n).m_edgeJunctionRadius; }},
        {kFindFeatures, kAttributes, "Edge Junction Angle Threshold",
         [](Node& n) -> Envelope { return As<Fwd::VideoFindFeaturesNode>(n).m_edgeJunctionAngleThreshold; }},
    };
    for (const auto& c : cases)
        VideoWrapperTables::ExpectEnvelopeFollowsKeys(c);
}

// Every copied row, written into the own node and, with a foreign video
// node as the target, into the own node all the same.
TEST(VideoMaskKeyMotionWrappersTest, CopiedValuesReachTheOwnNodeAtUpdateEngineNodeOnly)
{
    using Node = Scenegraph::BaseNode;
    using Flow = Fwd::VideoOpticalFlowNode;
    using Composite = Fwd::VideoCompositeNode;
    // A row holds the text to load, a reader for the engine field and the text expected there.
    // Each value differs from the declared default, so a copy that never happens is noticed: "Num
    // Frames" goes from 1 to 3 and "Use Absolute Difference" from 1 to 0. An area of 45 and 4
    // levels lie inside the clamp ranges and so arrive unchanged. Some fields have other names
    // than their property, such as "Area", which is read from m_iterations.
    const VideoWrapperTables::CopiedBinding cases[] = {
        {kColourKey, kAttributes, "Colour", "0.5,0.25,0,1",
         [](Node& n) { return Text(As<Fwd::VideoColourKeyNode>(n).m_keyColour); }, "0.5,0.25,0,1"},
        {kColourKey, kAttributes, "Replace Colour", "0,0,1,0.5",
         [](Node& n) { return Text(As<Fwd::VideoColourKeyNode>(n).m_replaceColour); }, "0,0,1,0.5"},
        {kColourKey, kAttributes, "Output Mask Only", "1",
         [](Node& n) { return Text(As<Fwd::VideoColourKeyNode>(n).m_outputMaskOnly); }, "1"},
        {kThreshold, kAttributes, "Mode", "2",
         [](Node& n) { return Text(As<Fwd::VideoThresholdNode>(n).m_mode); }, "2"},
        {kThreshold, kAttributes, "Output Mode", "1",
         [](Node& n) { return Text(As<Fwd::VideoThresholdNode>(n).m_outputMode); }, "1"},
        {kFrameDifference, kAttributes, "Num Frames", "3",
         [](Node& n) { return Text(As<Fwd::VideoFrameDifferenceNode>(n).m_frameCount); }, "3"},
        {kFrameDifference, kAttributes, "Use Absolute Difference", "0",
         [](Node& n) { return Text(As<Fwd::VideoFrameDifferenceNode>(n).m_differenceMode); }, "0"},
        {kBackgroundSubtract, kAttributes, "Visualise History Buffer", "1",
         [](Node& n) { return Text(As<Fwd::VideoBackgroundSubtractNode>(n).m_visualise); }, "1"},
        {kFloodFill, kAttributes, "Area", "45",
         [](Node& n) { return Text(As<Fwd::VideoFloodFillNode>(n).m_iterations); }, "45"},
        {kSegmentation, kAttributes, "Area", "45",
         [](Node& n) { return Text(As<Fwd::VideoSegmentationNode>(n).m_iterations); }, "45"},
        {kComposite, kAttributes, "Use Alpha Channel", "0",
         [](Node& n) { return Text(As<Composite>(n).m_useAlphaChannel); }, "0"},
        {kComposite, kAttributes, "Copy To Alpha Channel", "1",
         [](Node& n) { return Text(As<Composite>(n).m_copyToAlphaChannel); }, "1"},
        {kComposite, kAttributes, "Blend Mode", "14",
         [](Node& n) { return Text(As<Composite>(n).m_blendMode); }, "14"},
        {kComposite, kAttributes, "Colour 0", "0.5,0.5,0,1",
         [](Node& n) { return Text(As<Composite>(n).m_colour0); }, "0.5,0.5,0,1"},
        {kComposite, kAttributes, "Colour 1", "0,0.25,1,1",
         [](Node& n) { return Text(As<Composite>(n).m_colour1); }, "0,0.25,1,1"},
        {kTransform, kAttributes, "Wrap Mode X", "1",
         [](Node& n) { return Text(As<Fwd::VideoTransformNode>(n).m_wrapModeX); }, "1"},
        {kTransform, kAttributes, "Wrap Mode Y", "2",
         [](Node& n) { return Text(As<Fwd::VideoTransformNode>(n).m_wrapModeY); }, "2"},
        {kOpticalFlow, kAttributes, "Num Levels", "4", [](Node& n) { return Text(As<Flow>(n).m_levels); }, "4"},
        {kOpticalFlow, kAttributes, "Optical Flow Mode", "2",
         [](Node& n) { return Text(As<Flow>(n).m_method); }, "2"},
        {kOpticalFlow, kAttributes, "Output Velocity Magnitudes", "1",
         [](Node& n) { return Text(As<Flow>(n).m_magnitudeOutput ? 1 : 0); }, "1"},
        {kOpticalFlow, kAttributes, "Output Velocity Angle And Magnitude", "1",
         [](Node& n) { return Text(As<Flow>(n).m_angleMagnitudeOutput ? 1 : 0); }, "1"},
        {kOpticalFlow, kAttributes, "Num Dilate Passes", "3",
         [](Node& n) { return Text(As<Flow>(n).m_dilateIterations); }, "3"},
        {kFindFeatures, kAttributes, "Mode", "2",
         [](Node& n) { return Text(As<Fwd::VideoFindFeaturesNode>(n).m_mode); }, "2"},
    };
    // One plain video node serves as the foreign target for the whole table. It is of the common
    // base type and none of the tested kinds, so a wrapper has no field of its own to write in it.
    Fwd::VideoProcessingBaseNode foreign;
    for (const auto& c : cases)
    {
        // The row runs twice, first without a target and then with the foreign one. Both runs
        // expect the same text, since in both cases the wrapper's own node is the one to be
        // written.
        VideoWrapperTables::ExpectCopiedAtUpdateOnly(c, nullptr);
        VideoWrapperTables::ExpectCopiedAtUpdateOnly(c, &foreign);
    }
}

// The engine takes the clamped value; the property keeps what was typed.
TEST(VideoMaskKeyMotionWrappersTest, AreaAndLevelCountsAreClamped)
{
    using Node = Scenegraph::BaseNode;
    // The readers are named once because several rows share them. Both area readers look at
    // m_iterations, but on two unrelated engine types, so they can't be swapped.
    const auto floodArea = [](Node& n) { return Text(As<Fwd::VideoFloodFillNode>(n).m_iterations); };
    const auto segmentArea = [](Node& n) { return Text(As<Fwd::VideoSegmentationNode>(n).m_iterations); };
    const auto levels = [](Node& n) { return Text(As<Fwd::VideoOpticalFlowNode>(n).m_levels); };
    // The last column is the engine's value after clamping. Areas run from 0 to 200, so 250
    // becomes 200 and -5 becomes 0; levels run from 1 to 5, so 0 becomes 1 and 9 becomes 5. Rows
    // that sit exactly on a limit, such as 200 or 1, show that the limits themselves are allowed.
    const VideoWrapperTables::CopiedBinding cases[] = {
        {kFloodFill, kAttributes, "Area", "250", floodArea, "200"},
        {kFloodFill, kAttributes, "Area", "-5", floodArea, "0"},
        {kFloodFill, kAttributes, "Area", "0", floodArea, "0"},
        {kFloodFill, kAttributes, "Area", "200", floodArea, "200"},
        {kSegmentation, kAttributes, "Area", "250", segmentArea, "200"},
        {kSegmentation, kAttributes, "Area", "-5", segmentArea, "0"},
        {kOpticalFlow, kAttributes, "Num Levels", "0", levels, "1"},
        {kOpticalFlow, kAttributes, "Num Levels", "9", levels, "5"},
        {kOpticalFlow, kAttributes, "Num Levels", "5", levels, "5"},
        {kOpticalFlow, kAttributes, "Num Levels", "1", levels, "1"},
    };
    for (const auto& c : cases)
        VideoWrapperTables::ExpectCopiedAtUpdateOnly(c, nullptr);
    // The defaults pass unchanged: an area of 30 and three levels.
    EXPECT_EQ(As<Fwd::VideoFloodFillNode>(*VideoWrapperTables::MakeWrapper(kFloodFill)->GetEngineNode()).m_iterations,
              30);
    // The wrapper is a temporary that lives until the end of the full expression, so its engine
    // node is read before the wrapper is let go. Keeping a reference to the node past this
    // statement would need a named Ref, as the other tests have.
    EXPECT_EQ(
        As<Fwd::VideoSegmentationNode>(*VideoWrapperTables::MakeWrapper(kSegmentation)->GetEngineNode()).m_iterations,
        30);
    EXPECT_EQ(As<Fwd::VideoOpticalFlowNode>(*VideoWrapperTables::MakeWrapper(kOpticalFlow)->GetEngineNode()).m_levels,
              3);
}

// Guards against a wrapper that leaves its engine node as constructed. The engine's own default
// differs from the declared one for these three properties, so a missing first write would show as
// 2 frames, a blend of 0.4 or a threshold of 0.005.
TEST(VideoMaskKeyMotionWrappersTest, InitialisationReplacesTheEngineDefaults)
{
    // The engine starts at two frames and a blend of 0.4 and a threshold of
    // 0.005; the wrappers' defaults win.
    EXPECT_EQ(Fwd::VideoFrameDifferenceNode().m_frameCount, 2);
    // No property is edited and no update is called here, so the 1 read on the next line must have
    // been written while the wrapper was being made.
    Core::Ref<FwdBaseVideoProcessingNode> difference = VideoWrapperTables::MakeWrapper(kFrameDifference);
    EXPECT_EQ(As<Fwd::VideoFrameDifferenceNode>(*difference->GetEngineNode()).m_frameCount, 1);
    Core::Ref<FwdBaseVideoProcessingNode> flow = VideoWrapperTables::MakeWrapper(kOpticalFlow);
    // The blend lives in an envelope and not in a plain field, so the envelopes are brought up to
    // date before GetValue is read. The frame count above needs no such step.
    flow->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(As<Fwd::VideoOpticalFlowNode>(*flow->GetEngineNode()).m_previousFrameBlend.GetValue(), 0.0f);
    Core::Ref<FwdBaseVideoProcessingNode> features = VideoWrapperTables::MakeWrapper(kFindFeatures);
    features->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(As<Fwd::VideoFindFeaturesNode>(*features->GetEngineNode()).m_threshold.GetValue(), 0.001f);
}

// The colour key's colours are edit-only; the composite's follow their
// keys every frame, into its own engine node only.
TEST(VideoMaskKeyMotionWrappersTest, KeyedColoursReachTheEngineAtEditsOrEveryFrame)
{
    Core::Ref<FwdBaseVideoProcessingNode> key = VideoWrapperTables::MakeWrapper(kColourKey);
    FXBase::PropertyNumber* colour = Testing::Number(*key, kAttributes, "Colour");
    // Red runs from 0.2 at time 0 to 0.8 at time 2. The two ends are far enough apart that it is
    // clear which moment a value in the engine was taken from.
    AddKeys(*colour, {{0.0f, 0.2f}, {2.0f, 0.8f}});
    // The keys were added behind the wrapper's back, so it has to be told of the edit. This call
    // is what carries the red of 0.2 into the engine node.
    key->OnPropertyChanged(colour);
    auto& keyEngine = As<Fwd::VideoColourKeyNode>(*key->GetEngineNode());
    EXPECT_FLOAT_EQ(keyEngine.m_keyColour.r, 0.2f);
    // Three updates at time 2 move the property itself to 0.8, which the next check confirms. The
    // engine still holds 0.2 afterwards, so the unchanged colour is not just a sign that time
    // stood still, and a copy made a frame late would be caught too.
    for (int32_t frame = 0; frame < 3; ++frame)
        key->Update(VideoWrapperTables::AtTime(2.0));
    EXPECT_FLOAT_EQ(Testing::Number(*key, kAttributes, "Colour")->GetChannelValue(0), 0.8f);
    EXPECT_FLOAT_EQ(keyEngine.m_keyColour.r, 0.2f);

    Core::Ref<FwdBaseVideoProcessingNode> composite = VideoWrapperTables::MakeWrapper(kComposite);
    FXBase::PropertyNumber* colour0 = Testing::Number(*composite, kAttributes, "Colour 0");
    AddKeys(*colour0, {{0.0f, 0.2f}, {2.0f, 0.8f}});
    composite->OnPropertyChanged(colour0);
    auto& own = As<Fwd::VideoCompositeNode>(*composite->GetEngineNode());
    // This target is a composite node, so UpdateEngineNode writes to it, unlike a foreign one. It
    // receives the red of 0.2 once and is then left alone, which makes it the witness that the
    // per-frame updates below go to the wrapper's own node.
    Fwd::VideoCompositeNode other;
    composite->UpdateEngineNode(&other);
    EXPECT_FLOAT_EQ(other.m_colour0.r, 0.2f);
    // No edit between the frames: the colour follows its keys anyway.
    composite->Update(VideoWrapperTables::AtTime(2.0));
    EXPECT_FLOAT_EQ(own.m_colour0.r, 0.8f);
    // "Colour 1" has no keys, so the per-frame write must leave it at its default of 1 while
    // "Colour 0" moves.
    EXPECT_FLOAT_EQ(own.m_colour1.r, 1.0f);
    EXPECT_FLOAT_EQ(other.m_colour0.r, 0.2f);
    // Time is moved back to show that the colour follows the keys in both directions. The expected
    // red is read from the property instead of being written as a number, so the check doesn't
    // depend on how the keys are interpolated; the next one makes sure that it really left 0.8.
    composite->Update(VideoWrapperTables::AtTime(1.0));
    EXPECT_FLOAT_EQ(own.m_colour0.r, colour0->GetChannelValue(0));
    EXPECT_LT(own.m_colour0.r, 0.8f);
    EXPECT_FLOAT_EQ(other.m_colour0.r, 0.2f);
}

TEST(VideoMaskKeyMotionWrappersTest, ListsAnglesAndWidgets)
{
    // These five wrappers are held for the whole test, because the engine references and the raw
    // pointers in the widget table below are valid no longer than they are.
    Core::Ref<FwdBaseVideoProcessingNode> flow = VideoWrapperTables::MakeWrapper(kOpticalFlow);
    Core::Ref<FwdBaseVideoProcessingNode> composite = VideoWrapperTables::MakeWrapper(kComposite);
    Core::Ref<FwdBaseVideoProcessingNode> transform = VideoWrapperTables::MakeWrapper(kTransform);
    Core::Ref<FwdBaseVideoProcessingNode> threshold = VideoWrapperTables::MakeWrapper(kThreshold);
    Core::Ref<FwdBaseVideoProcessingNode> features = VideoWrapperTables::MakeWrapper(kFindFeatures);

    // The expected text lists the options in display order as "value:label". "High Speed" has the
    // value 1 but stands third, which makes this list suited to telling a stored value from a
    // stored position.
    EXPECT_EQ(Testing::Options(*flow, kAttributes, "Optical Flow Mode"),
              "0:High Quality|2:Motion Vector Estimate|1:High Speed");
    // Choosing an item stores its value, not its place in the list.
    const FXBase::PropertyQuery flowModes = Ask(*flow, FXBase::kQueryOptions, kAttributes, "Optical Flow Mode");
    for (const FXBase::PropertyOption& option : flowModes.m_options)
    {
        // Each value is loaded as text, the way a stored property would be, and must arrive
        // unchanged in m_method. If the position were used, "High Speed" would give 2 where 1 is
        // expected.
        Testing::Load(*flow, "Optical Flow Mode", std::to_string(option.value).c_str());
        EXPECT_EQ(As<Fwd::VideoOpticalFlowNode>(*flow->GetEngineNode()).m_method, option.value) << option.label;
        if (option.label == "High Speed")
        {
            // The property's own text is checked as well as the engine field, since it is the
            // property and not the engine node that is saved.
            EXPECT_EQ(flow->FindProperty(kAttributes, "Optical Flow Mode")->GetValueString(), "1");
        }
    }
    const FXBase::PropertyQuery modes = Ask(*composite, FXBase::kQueryOptions, kAttributes, "Blend Mode");
    // This has to be an ASSERT: front and back below are undefined on an empty list. Fifteen
    // options ending in the value 14 fit a list numbered from 0, and 14 is also the blend mode
    // used in the table of copied values.
    ASSERT_EQ(modes.m_options.size(), 15u);
    EXPECT_EQ(modes.m_options.front().label, "Composite");
    EXPECT_EQ(modes.m_options.back().label, "Overlay");
    EXPECT_EQ(modes.m_options.back().value, 14);
    EXPECT_EQ(Testing::Options(*composite, kAttributes, "Use Alpha Channel"), "0:No|1:Yes");
    EXPECT_EQ(Testing::Options(*transform, kAttributes, "Wrap Mode Y"), "0:Clamp|1:Repeat|2:Clip");
    EXPECT_EQ(Testing::Options(*threshold, kAttributes, "Mode"), "0:Below|1:Above|2:Band");
    EXPECT_EQ(Testing::Options(*threshold, kAttributes, "Output Mode"), "0:Colour|1:Mask");
    EXPECT_EQ(Testing::Options(*features, kAttributes, "Mode"), "0:Corners|1:Edge Junctions|2:Edges");

    // "Rotation" is shown as an angle and stored as entered.
    const FXBase::PropertyQuery angle = Ask(*transform, FXBase::kQueryIsAngle, kTransformGroup, "Rotation");
    // The kind is checked alongside the flag, so the answer is known to belong to the angle
    // question. "Position X", from the same group, is the counterexample that shows the flag is
    // not set for the whole group.
    EXPECT_EQ(angle.m_kind, FXBase::kQueryIsAngle);
    EXPECT_TRUE(angle.m_isAngle);
    EXPECT_FALSE(Ask(*transform, FXBase::kQueryIsAngle, kTransformGroup, "Position X").m_isAngle);
    // An entry of 90 must still read 90 in the property and in the engine envelope. Any conversion
    // on the way, for instance to radians, would turn it into about 1.57 and fail one of the two
    // checks.
    Testing::Edit(*transform, kTransformGroup, "Rotation", 90.0f);
    transform->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(Testing::Number(*transform, kTransformGroup, "Rotation")->GetChannelValue(0), 90.0f);
    EXPECT_FLOAT_EQ(As<Fwd::VideoTransformNode>(*transform->GetEngineNode()).m_rotation.GetValue(), 90.0f);
    EXPECT_EQ(transform->GetTransformMode(), 2);

    // A row for the widget checks. The node pointer is borrowed from a Ref held by the test, and
    // there is no group column because the loop asks in kAttributes for every row.
    struct Widget
    {
        FwdBaseVideoProcessingNode* node;
        const char* property;
        int32_t widget;
    };
    // Two-way choices aren't all shown alike: the composite's alpha settings expect a switch,
    // while the threshold's "Output Mode", which also has two options, expects a choice list. The
    // number of options therefore doesn't decide the widget.
    const Widget widgets[] = {
        {composite.Get(), "Use Alpha Channel", WrapperQueries::kWidgetSwitch},
        {composite.Get(), "Copy To Alpha Channel", WrapperQueries::kWidgetSwitch},
        {composite.Get(), "Blend Mode", FXBase::kWidgetChoice},
        {composite.Get(), "Colour 0", FXBase::kWidgetColour},
        {composite.Get(), "Colour 1", FXBase::kWidgetColour},
        {flow.Get(), "Optical Flow Mode", FXBase::kWidgetChoice},
        {flow.Get(), "Output Velocity Magnitudes", WrapperQueries::kWidgetSwitch},
        {flow.Get(), "Output Velocity Angle And Magnitude", WrapperQueries::kWidgetSwitch},
        {threshold.Get(), "Mode", FXBase::kWidgetChoice},
        {threshold.Get(), "Output Mode", FXBase::kWidgetChoice},
        {features.Get(), "Mode", FXBase::kWidgetChoice},
        {transform.Get(), "Wrap Mode X", FXBase::kWidgetChoice},
    };
    for (const Widget& w : widgets)
        EXPECT_EQ(Ask(*w.node, FXBase::kQueryWidget, kAttributes, w.property).m_widget, w.widget) << w.property;
}

// A foreign target leaves each wrapper writing its own node; video nodes
// are forced to process, the foreground mask never is.
TEST(VideoMaskKeyMotionWrappersTest, AForeignTargetMakesEachWrapperWriteItsOwnNode)
{
    // Each type gets a new wrapper and a new foreign node, so a flag set by one type can't hide a
    // fault in the next. The trace adds the class id to any failure message.
    for (const char* classId : kAllTypes)
    {
        SCOPED_TRACE(classId);
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = VideoWrapperTables::MakeWrapper(classId);
        ASSERT_TRUE(wrapper);
        Fwd::VideoProcessingBaseNode foreign;
        // AsKind gives null when the node is not a video processing node. The foreground mask is
        // the one type here for which that happens, so the uses of own below must stay behind a
        // null check.
        auto* own = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(wrapper->GetEngineNode());
        // The flag may already be set from the making of the wrapper. Clearing it first means that
        // a true value afterwards can come only from the UpdateEngineNode call under test.
        if (own)
            own->m_forcedUpdate = false;
        wrapper->UpdateEngineNode(&foreign);
        if (own)
        {
            EXPECT_TRUE(own->m_forcedUpdate);
        }
        EXPECT_FALSE(foreign.m_forcedUpdate);
        // Ties the null case to the foreground mask in both directions: no other type may lack a
        // video processing node, and the mask may not have one. The std::string makes this a
        // comparison of characters, where two plain pointers would be compared by address.
        EXPECT_EQ(own == nullptr, classId == std::string(kForegroundMask));
    }
}

// Adds one shader resource and one video resource to the project document, so that a resource
// property can be loaded with an id of the right kind, an id of the wrong kind, or none.
class VideoMaskKeyMotionResourceTest : public Testing::ProjectFixture
{
protected:
    // The two ids must differ from each other and from 0, which the tests load to clear a
    // property.
    static constexpr uint32_t kShaderId = 12;
    static constexpr uint32_t kVideoId = 13;

    void SetUp() override
    {
        // The base SetUp has to run first, since m_document is used further down to reach the
        // resource manager.
        Testing::ProjectFixture::SetUp();
        m_effect = Core::MakeRefAdopted(new Fwd::BaseShader());
        m_shader = Core::MakeRefAdopted(new ShaderResource());
        // The resource gets its shader and its id before it is added, so the manager never holds
        // it half set up. The id is the number that the tests later load as text into "Shader".
        m_shader->SetShaderInstance(m_effect.Get());
        m_shader->SetId(kShaderId);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_shader.Get()));
        m_video = Core::MakeRefAdopted(new VideoResource(nullptr));
        m_video->SetId(kVideoId);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_video.Get()));
    }

    // Kept so that the tests can compare the engine's shader pointer with this very object.
    // Members are released in reverse order, so the fixture lets go of the shader resource before
    // the shader it was given.
    Core::Ref<Fwd::BaseShader> m_effect;
    Core::Ref<ShaderResource> m_shader;
    Core::Ref<VideoResource> m_video;
};

// Each "Shader" takes shader resources only; a shader reaches the engine
// and clearing it leaves none.
TEST_F(VideoMaskKeyMotionResourceTest, ShadersReachTheEngineAndClearingLeavesNone)
{
    using ShaderOf = Fwd::BaseShader* (*)(Scenegraph::BaseNode&);
    // The reader differs by type: the foreground mask keeps the shader in a field of its own,
    // while the other three keep it in the vision utilities of their common base. That is why
    // those three cast to the base type and not to their own.
    const struct
    {
        const char* classId;
        ShaderOf shader;
    } cases[] = {
        {kForegroundMask, [](Scenegraph::BaseNode& n) { return As<Fwd::VideoForegroundMaskNode>(n).m_activeEffect; }},
        {kBackgroundSubtract,
         [](Scenegraph::BaseNode& n) {
             return As<Fwd::VideoProcessingBaseNode>(n).m_visionUtils.GetSelectedShader();
         }},
        {kOpticalFlow,
         [](Scenegraph::BaseNode& n) {
             return As<Fwd::VideoProcessingBaseNode>(n).m_visionUtils.GetSelectedShader();
         }},
        {kFindFeatures,
         [](Scenegraph::BaseNode& n) {
             return As<Fwd::VideoProcessingBaseNode>(n).m_visionUtils.GetSelectedShader();
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.classId);
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = VideoWrapperTables::MakeWrapper(c.classId);
        ASSERT_TRUE(wrapper);
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
        // The reference stays good for the rest of the pass because the wrapper is held above.
        // Each load below must therefore show up in this same node, not in a newly made one.
        Scenegraph::BaseNode& engine = *wrapper->GetEngineNode();
        Testing::Load(*wrapper, "Shader", std::to_string(kShaderId).c_str());
        EXPECT_EQ(c.shader(engine), m_effect.Get());
        // A resource of another kind counts as none.
        Testing::Load(*wrapper, "Shader", std::to_string(kVideoId).c_str());
        EXPECT_EQ(c.shader(engine), nullptr);
        // The shader is set again before it is cleared. The video id has just left the engine with
        // no shader, so without this line the last check would pass even if loading 0 did nothing.
        Testing::Load(*wrapper, "Shader", std::to_string(kShaderId).c_str());
        Testing::Load(*wrapper, "Shader", "0");
        EXPECT_EQ(c.shader(engine), nullptr);
    }
}

// The foreground mask takes only the stream-or-movie kind, which no
// resource here has: a video resource leaves its movie empty.
TEST_F(VideoMaskKeyMotionResourceTest, ForegroundMaskTakesOnlyTheStreamOrMovieKind)
{
    Core::Ref<FwdBaseVideoProcessingNode> mask = VideoWrapperTables::MakeWrapper(kForegroundMask);
    ASSERT_TRUE(mask);
    EXPECT_EQ(Ask(*mask, FXBase::kQueryResourceClasses, kAttributes, "Video").m_resourceClassIds,
              (std::vector<std::string>{FwdBaseVideoProcessingNode::kStreamOrMovieClass}));
    // The id belongs to a resource that is present in the document. The empty movie is therefore
    // due to the resource's kind and not to a lookup that found nothing.
    Testing::Load(*mask, "Video", std::to_string(kVideoId).c_str());
    EXPECT_EQ(As<Fwd::VideoForegroundMaskNode>(*mask->GetEngineNode()).m_video, nullptr);
}

// Engine nodes of the tested kinds given as targets are written.
TEST(VideoMaskKeyMotionWrappersTest, TargetsOfTheTestedKindsAreWritten)
{
    Core::Ref<FwdBaseVideoProcessingNode> segmentation = VideoWrapperTables::MakeWrapper(kSegmentation);
    Testing::Load(*segmentation, "Area", "12");
    Fwd::VideoSegmentationNode segmentTarget;
    // The kind is asserted before the update because a target of another kind would be passed over
    // and the wrapper's own node written instead. The value check would then fail without showing
    // that the target was the cause.
    ASSERT_TRUE(segmentTarget.IsAKindOf(1613));
    segmentation->UpdateEngineNode(&segmentTarget);
    EXPECT_EQ(segmentTarget.m_iterations, 12);
    // The force flag goes to the node that was written, so here it is the target that must carry
    // it. The foreign-target test shows the other half, where the flag lands on the wrapper's own
    // node.
    EXPECT_TRUE(segmentTarget.m_forcedUpdate);

    Core::Ref<FwdBaseVideoProcessingNode> flow = VideoWrapperTables::MakeWrapper(kOpticalFlow);
    // Two levels lie inside the range of 1 to 5, so the clamp doesn't act and the target must show
    // exactly the number loaded.
    Testing::Load(*flow, "Num Levels", "2");
    Fwd::VideoOpticalFlowNode flowTarget;
    ASSERT_TRUE(flowTarget.IsAKindOf(587));
    flow->UpdateEngineNode(&flowTarget);
    EXPECT_EQ(flowTarget.m_levels, 2);

    Core::Ref<FwdBaseVideoProcessingNode> features = VideoWrapperTables::MakeWrapper(kFindFeatures);
    Testing::Load(*features, "Mode", "1");
    Fwd::VideoFindFeaturesNode featureTarget;
    ASSERT_TRUE(featureTarget.IsAKindOf(2383));
    features->UpdateEngineNode(&featureTarget);
    EXPECT_EQ(featureTarget.m_mode, 1);

    Core::Ref<FwdBaseVideoProcessingNode> mask = VideoWrapperTables::MakeWrapper(kForegroundMask);
    Fwd::VideoForegroundMaskNode maskTarget;
    ASSERT_TRUE(maskTarget.IsAKindOf(571));
    // The field is given a non-null marker first, because the wrapper has no shader and is
    // expected to write null. On a target whose field was already empty, the check would pass even
    // if the update never touched it.
    maskTarget.m_activeEffect = reinterpret_cast<Fwd::BaseShader*>(&maskTarget);
    mask->UpdateEngineNode(&maskTarget);
    EXPECT_EQ(maskTarget.m_activeEffect, nullptr);

    Core::Ref<FwdBaseVideoProcessingNode> composite = VideoWrapperTables::MakeWrapper(kComposite);
    // Mode 7 lies inside the list of 0 to 14 and differs from the default of 0, so finding it in
    // the target proves that the update wrote there.
    Testing::Load(*composite, "Blend Mode", "7");
    Fwd::VideoCompositeNode compositeTarget;
    composite->UpdateEngineNode(&compositeTarget);
    EXPECT_EQ(compositeTarget.m_blendMode, 7);
}

// The foreground mask keeps its background model through out-of-range and
// reset events and is never forced to process.
TEST(VideoMaskKeyMotionWrappersTest, ForegroundMaskIsNotResetByEvents)
{
    Core::Ref<FwdBaseVideoProcessingNode> mask = VideoWrapperTables::MakeWrapper(kForegroundMask);
    ASSERT_TRUE(mask);
    auto& engine = As<Fwd::VideoForegroundMaskNode>(*mask->GetEngineNode());
    // Two different non-zero counts are planted, so a reset to zero would show, and so would a
    // mix-up of the two fields.
    engine.m_slotsFilled = 5;
    engine.m_framesSinceUpdate = 7;
    // Both events go to the same mask without the counts being set again, so the second pass also
    // shows that the first left nothing behind. The event type is added to the failure message to
    // tell the two apart.
    for (int32_t type : {FXBase::Event::kOutOfRange, FXBase::Event::kResetState})
    {
        Testing::TestEvent event(type, 0.0);
        mask->HandleEvent(&event);
        EXPECT_EQ(engine.m_slotsFilled, 5u) << type;
        EXPECT_EQ(engine.m_framesSinceUpdate, 7u) << type;
    }
}

// Adds nothing to the project fixture but a suite name of its own. GoogleTest requires all tests
// of a suite to share one fixture class, so this test can't join the plain TEST suite above, and
// it has no use for the shader and video resources of the other fixture.
class VideoMaskKeyMotionProjectTest : public Testing::ProjectFixture
{
};

TEST_F(VideoMaskKeyMotionProjectTest, OneOfEachSavesAndReloadsUnchanged)
{
    // The edits are given by group and property name, not by type, and some names occur on more
    // than one type: "Area" belongs to flood fill and segmentation, "Mode" to threshold and find
    // features. An area of 250 and 9 levels are beyond what the engine accepts, on purpose: the
    // property keeps the typed value, so a file holding 200 or 5 would mean that the clamped
    // number had leaked back into the document.
    VideoWrapperTables::ExpectRoundTrip(m_document.get(), kAllTypes,
                                        {{kAttributes, "Colour", "0.5,0.25,0,1"},
                                         {kAttributes, "Mode", "2"},
                                         {kAttributes, "Num Frames", "3"},
                                         {kAttributes, "Area", "250"},
                                         {kAttributes, "Ray Density", "0.75"},
                                         {kAttributes, "Blend Mode", "9"},
                                         {kTransformGroup, "Rotation", "45"},
                                         {kAttributes, "Wrap Mode Y", "1"},
                                         {kAttributes, "Num Levels", "9"},
                                         {kAttributes, "Optical Flow Mode", "1"},
                                         {kAttributes, "Edge Junction Radius", "20"}});
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoMaskKeyMotionWrapperTests
