/*
 * Drives the video wrappers through tables of cases keyed by class id. A typical case makes a
 * wrapper from its registry row, initialises it, changes a property and reads the matching field
 * of the engine node. Keyframed properties are bound once and then share their keys, while plain
 * values are copied when OnPropertyChanged or UpdateEngineNode runs, so the order of edit,
 * notification and reading matters. The last two tests also need a document from the project
 * fixture, for its resource manager and its reader.
 */
#include "FwdFX/Video/FwdVideoDepthNodes.h"
#include "FwdFX/Video/FwdVideoFrameNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/BaseNode.h"

// The depth, stereo, frame, timing and size wrappers of the video family:
// their tables and rows, what reaches the engine and when, the count
// limits, the engine node each writes, the resize node's source rule, the
// stereo shader and a project round trip.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoDepthFrameWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The ids are the keys for RowIndexOf and CreateRowOf, and they also stand as classId in the
// project text of the last test. Each must therefore match its registry row exactly.
constexpr const char* kKinectColourKeyId = "BD1B6E28-7085-4E76-A9CE-33104B66FCB4";
constexpr const char* kLuminanceDepthId = "DC960FE7-8ECE-4B57-B481-929E59736F90";
constexpr const char* kSurfaceMaskId = "E5284F31-0DA2-4153-AE29-7CD7199A43AB";
constexpr const char* kDepthFromStereoId = "160F2366-A5F0-45AE-989F-EF85DA671DB0";
constexpr const char* kRectificationId = "392D7CC8-13C2-434A-AC75-CB0E5F615964";
constexpr const char* kNormalMapId = "43876D76-01EB-4AC0-BCB8-23F8F3068541";
constexpr const char* kRaycastLightingId = "2278D83B-40FD-43BE-8298-32D24A6A1B9C";
constexpr const char* kFrameBufferId = "A7BB2250-B77A-45EE-A7C0-E4C86CD893C4";
constexpr const char* kFrameDelayFrameId = "C4F22BEE-EFC5-4B8B-8322-1D368C2D97B2";
constexpr const char* kMotionBlurId = "8A4CBD4A-0009-4664-8048-2AFA702DEF21";
constexpr const char* kResizeId = "18B5CB3A-315F-4EB0-BD85-3594EDF7AD07";
constexpr const char* kNullId = "C000BE51-F270-4B69-8D26-736D99A05788";

// The order is part of the last test: node i of the loaded layer is compared with a wrapper made
// from entry i. A new id has to go in at the same place as its element in that test's text, and
// kCount there has to grow with it.
constexpr const char* kAllIds[] = {kKinectColourKeyId, kLuminanceDepthId, kSurfaceMaskId,  kDepthFromStereoId,
                                   kRectificationId,   kNormalMapId,      kRaycastLightingId, kFrameBufferId,
                                   kFrameDelayFrameId, kMotionBlurId,     kResizeId,          kNullId};

// These category paths are compared as whole strings with the registry rows, with "::" between the
// levels.
constexpr const char* kDepthProcessing = "Video Processing::Depth Processing";
constexpr const char* kImageProcessing = "Video Processing::Image Processing";

// The wrapper a row makes, initialised as the loader leaves it.
Core::Ref<FXBase::Node> MakeInitialised(const char* classId)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(classId);
    // ASSERT macros return without a value and so cannot be used in a function that returns one.
    // The failure is recorded here, and callers that use the node check it again with ASSERT_NE.
    EXPECT_NE(node.Get(), nullptr) << classId;
    if (node)
    {
        EXPECT_TRUE(node->Initialise()) << classId;
    }
    return node;
}

// Gives the engine node as the common video base, where m_forcedUpdate can be reached. The result
// of AsKind is dereferenced without a check, so this is for wrappers of the video family; the
// table test below checks that the conversion succeeds for each of the rows.
Fwd::VideoProcessingBaseNode& EngineOf(FXBase::Node& node)
{
    return *Fwd::AsKind<Fwd::VideoProcessingBaseNode>(node.GetEngineNode());
}

// The cast is not checked at run time. The class id of a case and the Engine type named in its
// getter must belong together, since a wrong pair would read memory as the wrong class instead of
// failing the test.
template <typename Engine>
Engine& EngineAs(Scenegraph::BaseNode& node)
{
    return static_cast<Engine&>(node);
}

// Compares each registry row with the wrapper it makes. Row name, description, type name and
// default node name are listed separately because they can differ: the resize row is called
// "Resize", while its wrapper gives "Video Resize" for both type and node name.
TEST(VideoDepthFrameWrappersTest, RowsMakeWrappersDeclaringTheirTables)
{
    struct Case
    {
        const char* classId;
        const char* uiName;
        const char* description;
        const char* category;
        const char* typeName;
        const char* defaultName;
        // Holds just the properties a wrapper adds to the two shared previews, in the order in
        // which they must be listed. It is empty for the null node, which adds none.
        std::vector<std::string> own;
    };
    // Default values are compared as text, so their spelling counts: "0.0" for Near Clip and "0"
    // for Near Plane are different expectations, although the numbers are equal.
    const Case cases[] = {
        {kKinectColourKeyId,
         "Kinect Colour Key",
         "Video Kinect Colour Key",
         kDepthProcessing,
         "Video Kinect Colour Key",
         "Video Kinect Colour Key",
         {"Attributes / Near Plane = 0", "Attributes / Far Plane = 1", "Attributes / Falloff = 10",
          "Attributes / Output Mask Only = 0", "Attributes / Clamp Depth Channel = 0"}},
        {kLuminanceDepthId,
         "Luminance From Depth",
         "Video Luminance From Depth",
         kDepthProcessing,
         "Video Luminance From Depth",
         "Video Luminance From Depth",
         {"Attributes / Near Plane = 0", "Attributes / Far Plane = 1", "Attributes / Falloff = 10",
          "Attributes / Invert = 0"}},
        {kSurfaceMaskId,
         "Kinect Surface Mask",
         "Video Kinect Surface Mask",
         kDepthProcessing,
         "Kinect Surface Mask",
         "Kinect Surface Mask",
         {"Attributes / Surface Heading = 0", "Attributes / Surface Pitch = 1", "Attributes / Falloff = 10"}},
        {kDepthFromStereoId,
         "Depth From Stereo Pair",
         "Video Depth From Stereo Pair",
         kDepthProcessing,
         "Depth From Stereo Pair",
         "Depth From Stereo Pair",
         {"Attributes / Max Separation = 0.1", "Attributes / Segmentation Edge Threshold = 0.1",
          "Attributes / Back Plane Bias = 0.1", "Attributes / Near Clip = 0.0", "Attributes / Far Clip = 1.0",
          "Attributes / Output Mask = 0", "Attributes / Num Disparity Levels = 16",
          "Attributes / Visualise Disparities = 0", "Attributes / Show Right Eye = 0", "Attributes / Shader = 0",
          "Luma Mask / Luma Mask Hardness = 5.0", "Luma Mask / Luma Mask Threshold = 0.1",
          "Luma Mask / Luma Mask Apply Threshold = 0.8", "Luma Mask / Luma Mask Apply Range = 0.8",
          "Luma Mask / Show Luma Mask = 0", "Luma Mask / Apply Luma Mask = 0",
          "Luma Mask / Num Blur Iterations = 15"}},
        {kRectificationId,
         "Stereo Image Rectification",
         "Video Stereo Image Rectification",
         kDepthProcessing,
         "Video Stereo Image Rectification",
         "Video Stereo Image Rectification",
         {"Attributes / Show Lineup = 0", "Transform / Position X = 0", "Transform / Position Y = 0",
          "Transform / Rotation = 0", "Transform / Scale X = 1", "Transform / Scale Y = 1"}},
        {kNormalMapId,
         "Generate Normal Map",
         "Generate Normal Map",
         "Deprecated",
         "Generate Normal Map",
         "Generate Normal Map",
         {"Attributes / Depth Scale = 0.05"}},
        {kRaycastLightingId,
         "Raycast Lighting",
         "Video Raycast Lighting",
         kImageProcessing,
         "Video Raycast Lighting",
         "Video Raycast Lighting",
         {"Attributes / Max Ray Distance = 0.1", "Attributes / Absorb = 0.5",
          "Attributes / Luminance Depth Scale = 0.5", "Attributes / Absorb Red = 1", "Attributes / Absorb Green = 1",
          "Attributes / Absorb Blue = 1"}},
        {kFrameBufferId,
         "Frame Buffer",
         "Video Frame Buffer",
         kImageProcessing,
         "Video Frame Buffer",
         "Video Frame Buffer",
         {"Attributes / Frame Grab Active = 1", "Attributes / Frame Grab Rate = 0"}},
        {kFrameDelayFrameId,
         "Frame Delay Frame",
         "Key Colour Mask",
         kImageProcessing,
         "Frame Delay Frame",
         "Video Frame Buffer",
         {"Attributes / Frame Index = 0"}},
        {kMotionBlurId,
         "Video Motion Blur",
         "Video Motion Blur",
         "Video Processing::Motion Processing",
         "Video Motion Blur",
         "Video Motion Blur",
         {"Attributes / Motion Blur Amount = 1"}},
        {kResizeId,
         "Resize",
         "Resize",
         kImageProcessing,
         "Video Resize",
         "Video Resize",
         {"Source / Use Source Image Dimensions = 0", "Source / Source X = 0", "Source / Source Y = 0",
          "Source / Source Width = 1280", "Source / Source Height = 720", "Destination / Destination Width = 1280",
          "Destination / Destination Height = 720"}},
        {kNullId, "Video Null", "Video Null", "Video Processing", "Video Null", "Video Null", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uiName);
        // The class id is first turned into a row index, because GetNodeTypeRow takes an index. A
        // null row ends the test here, before the fields are read.
        const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(c.classId));
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.uiName);
        EXPECT_STREQ(row->description, c.description);
        EXPECT_STREQ(row->category, c.category);
        // One colour is expected for the whole family, so it is not a column of the table.
        EXPECT_EQ(row->colour, 0xD5CA97u);
        EXPECT_TRUE(row->built);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(c.classId);
        // The cast proves that the row makes a wrapper derived from the shared video base, and not
        // merely some node.
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), c.typeName);
        std::string name;
        EXPECT_EQ(wrapper->GetName(name), c.defaultName);
        // Each wrapper is expected to list the two previews first, so the expected list starts
        // with them and the case's own entries follow. For the null node these two are the
        // complete list.
        std::vector<std::string> declared = {"Attributes / Preview In Viewport = 0",
                                             "Attributes / Preview Alpha In Viewport = 0"};
        declared.insert(declared.end(), c.own.begin(), c.own.end());
        // Groups list in the order of their first use and the previews
        // open "Attributes", so "Shader" and "Show Lineup" list with the
        // other "Attributes" of their nodes.
        EXPECT_EQ(Testing::DeclaredProperties(*wrapper), declared);
        // EngineOf relies on this conversion succeeding, so a row that failed here would make the
        // later tests dereference null.
        EXPECT_NE(Fwd::AsKind<Fwd::VideoProcessingBaseNode>(wrapper->GetEngineNode()), nullptr);
    }
}

// Every keyframed row shares the property's keys with its engine envelope
// (of the engine's own name): a key set after the binding shows in the
// engine at its time with no further update.
TEST(VideoDepthFrameWrappersTest, EnvelopeRowsShareThePropertysKeyframes)
{
    using Getter = Core::Envelope* (*)(Scenegraph::BaseNode&);
    // One row pairs a property, found by group and name, with the envelope it must drive. The
    // class id decides which engine type the getter may cast to.
    struct Case
    {
        const char* classId;
        const char* group;
        const char* property;
        // The name the engine gives its envelope, kept apart from the property name because they
        // can differ: "Position X" drives "Translate X", and "Absorb" drives "Absorbtion".
        const char* envelope;
        // A lambda without captures converts to this pointer type. The return type is spelled out
        // in each lambda, so the conversion also works where the field is of a class derived from
        // Core::Envelope. The pointer it gives points into the engine node and is good only while
        // that node lives.
        Getter get;
    };
    // clang-format off
    const Case cases[] = {
        {kKinectColourKeyId, kAttributes, "Near Plane", "Near Plane", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectColourKeyNode>(n).m_nearPlane; }},
        {kKinectColourKeyId, kAttributes, "Far Plane", "Far Plane", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectColourKeyNode>(n).m_farPlane; }},
        {kKinectColourKeyId, kAttributes, "Falloff", "Falloff", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectColourKeyNode>(n).m_falloff; }},
        {kLuminanceDepthId, kAttributes, "Near Plane", "Near Plane", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectLuminanceDepthNode>(n).m_nearPlane; }},
        {kLuminanceDepthId, kAttributes, "Far Plane", "Far Plane", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectLuminanceDepthNode>(n).m_farPlane; }},
        {kLuminanceDepthId, kAttributes, "Falloff", "Falloff", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectLuminanceDepthNode>(n).m_falloff; }},
        {kSurfaceMaskId, kAttributes, "Surface Heading", "Surface Heading", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectSurfaceMaskNode>(n).m_surfaceHeading; }},
        {kSurfaceMaskId, kAttributes, "Surface Pitch", "Surface Pitch", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectSurfaceMaskNode>(n).m_surfacePitch; }},
        {kSurfaceMaskId, kAttributes, "Falloff", "Falloff", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoKinectSurfaceMaskNode>(n).m_falloff; }},
        {kDepthFromStereoId, kAttributes, "Max Separation", "Max Separation", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_maxSeparation; }},
        {kDepthFromStereoId, kAttributes, "Segmentation Edge Threshold", "Segmentation Edge Threshold", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_segmentationEdgeThreshold; }},
        {kDepthFromStereoId, kAttributes, "Back Plane Bias", "Back Plane Bias", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_backPlaneBias; }},
        {kDepthFromStereoId, kAttributes, "Near Clip", "Near Clip", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_nearClip; }},
        {kDepthFromStereoId, kAttributes, "Far Clip", "Far Clip", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_farClip; }},
        {kDepthFromStereoId, "Luma Mask", "Luma Mask Hardness", "Luma Mask Hardness", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_lumaMaskHardness; }},
        {kDepthFromStereoId, "Luma Mask", "Luma Mask Threshold", "Luma Mask Threshold", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_lumaMaskThreshold; }},
        {kDepthFromStereoId, "Luma Mask", "Luma Mask Apply Threshold", "Luma Mask Apply Threshold", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_lumaMaskApplyThreshold; }},
        {kDepthFromStereoId, "Luma Mask", "Luma Mask Apply Range", "Luma Mask Apply Range", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_lumaMaskApplyRange; }},
        {kRectificationId, "Transform", "Position X", "Translate X", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoStereoRectificationNode>(n).m_translateX; }},
        {kRectificationId, "Transform", "Position Y", "Translate Y", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoStereoRectificationNode>(n).m_translateY; }},
        {kRectificationId, "Transform", "Rotation", "Rotate", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoStereoRectificationNode>(n).m_rotate; }},
        {kRectificationId, "Transform", "Scale X", "Scale X", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoStereoRectificationNode>(n).m_scaleX; }},
        {kRectificationId, "Transform", "Scale Y", "Scale Y", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoStereoRectificationNode>(n).m_scaleY; }},
        {kNormalMapId, kAttributes, "Depth Scale", "Depth Scale", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoGenerateNormalMapNode>(n).m_depthScale; }},
        {kRaycastLightingId, kAttributes, "Max Ray Distance", "Max Ray Distance", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoRaymarchLightingNode>(n).m_maxRayDistance; }},
        {kRaycastLightingId, kAttributes, "Absorb", "Absorbtion", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoRaymarchLightingNode>(n).m_absorbtion; }},
        {kRaycastLightingId, kAttributes, "Luminance Depth Scale", "Luminance Depth Scale", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoRaymarchLightingNode>(n).m_luminanceDepthScale; }},
        {kRaycastLightingId, kAttributes, "Absorb Red", "Absorbtion Red", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoRaymarchLightingNode>(n).m_absorbtionRed; }},
        {kRaycastLightingId, kAttributes, "Absorb Green", "Absorbtion Green", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoRaymarchLightingNode>(n).m_absorbtionGreen; }},
        {kRaycastLightingId, kAttributes, "Absorb Blue", "Absorbtion Blue", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoRaymarchLightingNode>(n).m_absorbtionBlue; }},
        {kFrameBufferId, kAttributes, "Frame Grab Rate", "Frame Grab Rate", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoFrameBufferNode>(n).m_frameGrabRate; }},
        {kFrameDelayFrameId, kAttributes, "Frame Index", "Frame Index", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::FrameDelayFrameNode>(n).m_frameIndex; }},
        {kMotionBlurId, kAttributes, "Motion Blur Amount", "Motion Blur Amount", [](Scenegraph::BaseNode& n) -> Core::Envelope* { return &EngineAs<Fwd::VideoMotionBlurNode>(n).m_motionBlurAmount; }},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.classId) + " " + c.property);
        // A new wrapper for each case keeps the keys of one row from showing up in the next, even
        // where several rows use the same class.
        Core::Ref<FXBase::Node> node = MakeInitialised(c.classId);
        ASSERT_NE(node.Get(), nullptr);
        Core::Envelope* envelope = c.get(*node->GetEngineNode());
        // Besides checking the name, this catches a getter that picks the wrong field, such as the
        // far plane for the near plane.
        EXPECT_STREQ(envelope->m_name, c.envelope);
        FXBase::PropertyNumber* property = Testing::Number(*node, c.group, c.property);
        ASSERT_NE(property, nullptr);
        // The keyframe track has to exist before keys can be made from it and added to it, hence
        // the ASSERT.
        ASSERT_TRUE(property->CreateKeyframes(false));
        Core::KeyframeKey* first = property->GetKeyframes()->NewKey();
        first->SetTime(0.0f);
        first->SetValue(0, 0.25f);
        property->GetKeyframes()->AddKey(first);
        // This is the one notification in the case. It comes after the first key and before the
        // second, so whatever the engine learns about the second key has to come through the
        // shared track.
        node->OnPropertyChanged(property);
        // The wrapper is told nothing about this key. If the binding had copied the track, the
        // envelope would know just the key at time 0 with 0.25 and could not give 7.5 at time 2.
        Core::KeyframeKey* later = property->GetKeyframes()->NewKey();
        later->SetTime(2.0f);
        later->SetValue(0, 7.5f);
        property->GetKeyframes()->AddKey(later);
        // The envelope is evaluated directly, without going through the wrapper, so a pass cannot
        // come from a late hand-over of values.
        envelope->Update(2.0f);
        EXPECT_FLOAT_EQ(envelope->GetCurrentValue(), 7.5f);
        // Going back to time 0 shows that the first key is still there, and that 7.5 came from
        // evaluating the track at time 2 and not from a constant that replaced it.
        envelope->Update(0.0f);
        EXPECT_FLOAT_EQ(envelope->GetCurrentValue(), 0.25f);
    }
}

// Plain values reach the engine when UpdateEngineNode runs (an edit), never
// through the per-frame update. The counts reach it limited to their
// ranges while the property keeps the typed text.
TEST(VideoDepthFrameWrappersTest, CopiedRowsReachTheEngineOnEditsOnlyWithCountsLimited)
{
    using Getter = int32_t (*)(Scenegraph::BaseNode&);
    // One row types a text into a property and names the integer that must arrive in the engine. A
    // property may appear more than once, to try values inside and outside its range.
    struct Case
    {
        const char* classId;
        const char* group;
        const char* property;
        // The text as typed, which the property must still return at the end, even when the engine
        // got a limited value.
        const char* text;
        // What the engine must hold after the edit. Disparity levels are limited to 1 to 16, so
        // "-3" and "0" give 1, "7" stays 7 and "40" gives 16. Blur iterations are limited to 1 to
        // 30, so "100" gives 30 and the bound "30" itself passes unchanged.
        int32_t want;
        // The lambdas for this table state no return type, so it is deduced from the field. A
        // field must be an int32_t itself for its lambda to convert to this pointer; a bool or a
        // float field would not compile.
        Getter get;
    };
    // clang-format off
    const Case cases[] = {
        {kKinectColourKeyId, kAttributes, "Output Mask Only", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoKinectColourKeyNode>(n).m_mode; }},
        {kKinectColourKeyId, kAttributes, "Clamp Depth Channel", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoKinectColourKeyNode>(n).m_useAlpha; }},
        {kLuminanceDepthId, kAttributes, "Invert", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoKinectLuminanceDepthNode>(n).m_mode; }},
        {kDepthFromStereoId, kAttributes, "Output Mask", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_generateMask; }},
        {kDepthFromStereoId, kAttributes, "Visualise Disparities", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_showDisparities; }},
        {kDepthFromStereoId, kAttributes, "Show Right Eye", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_useRightView; }},
        {kDepthFromStereoId, "Luma Mask", "Show Luma Mask", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_outputLumaMask; }},
        {kDepthFromStereoId, "Luma Mask", "Apply Luma Mask", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_combineLumaMask; }},
        {kDepthFromStereoId, kAttributes, "Num Disparity Levels", "0", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_disparityLevelCount; }},
        {kDepthFromStereoId, kAttributes, "Num Disparity Levels", "-3", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_disparityLevelCount; }},
        {kDepthFromStereoId, kAttributes, "Num Disparity Levels", "40", 16, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_disparityLevelCount; }},
        {kDepthFromStereoId, kAttributes, "Num Disparity Levels", "7", 7, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_disparityLevelCount; }},
        {kDepthFromStereoId, "Luma Mask", "Num Blur Iterations", "0", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_blurIterationCount; }},
        {kDepthFromStereoId, "Luma Mask", "Num Blur Iterations", "100", 30, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_blurIterationCount; }},
        {kDepthFromStereoId, "Luma Mask", "Num Blur Iterations", "30", 30, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoDepthFromStereoNode>(n).m_blurIterationCount; }},
        {kRectificationId, kAttributes, "Show Lineup", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoStereoRectificationNode>(n).m_showDifference; }},
        {kFrameBufferId, kAttributes, "Frame Grab Active", "0", 0, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoFrameBufferNode>(n).m_frameGrabActive; }},
        {kResizeId, "Source", "Use Source Image Dimensions", "1", 1, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoResizeNode>(n).m_useSourceImageDimensions; }},
        {kResizeId, "Source", "Source X", "12", 12, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoResizeNode>(n).m_sourceX; }},
        {kResizeId, "Source", "Source Y", "13", 13, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoResizeNode>(n).m_sourceY; }},
        {kResizeId, "Source", "Source Width", "640", 640, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoResizeNode>(n).m_sourceWidth; }},
        {kResizeId, "Source", "Source Height", "360", 360, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoResizeNode>(n).m_sourceHeight; }},
        {kResizeId, "Destination", "Destination Width", "320", 320, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoResizeNode>(n).m_destinationWidth; }},
        {kResizeId, "Destination", "Destination Height", "180", 180, [](Scenegraph::BaseNode& n) { return EngineAs<Fwd::VideoResizeNode>(n).m_destinationHeight; }},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.property) + " = " + c.text);
        Core::Ref<FXBase::Node> node = MakeInitialised(c.classId);
        ASSERT_NE(node.Get(), nullptr);
        Scenegraph::BaseNode& engine = *node->GetEngineNode();
        FXBase::Property* property = node->FindProperty(c.group, c.property);
        ASSERT_NE(property, nullptr);
        // The starting value is read and not assumed, so the check for "unchanged" holds whatever
        // the engine begins with.
        const int32_t before = c.get(engine);
        // The new text is set and evaluated, and then the per-frame update runs, all without
        // OnPropertyChanged. The engine must still show the old value, which proves that the frame
        // update does not copy plain values.
        property->SetValueString(c.text);
        property->Update(0.0f, true);
        node->Update(FXBase::UpdateContext());
        EXPECT_EQ(c.get(engine), before);
        // The notification is what carries the value over. From here the engine must hold the
        // limited number.
        node->OnPropertyChanged(property);
        EXPECT_EQ(c.get(engine), c.want);
        // The limit applies to the copy in the engine and not to the property: after "40" the
        // engine has 16 while the property still says "40", so what was typed can be saved.
        EXPECT_EQ(property->GetValueString(), c.text);
    }
}

// Given a node of another family, or a video node of another class, every
// wrapper writes its own engine node; given one of its own class, all but
// the resize node write that one.
TEST(VideoDepthFrameWrappersTest, ForeignTargetsFallBackToTheOwnNodeAndResizeAlwaysWritesItsOwn)
{
    // Goes through all the class ids, so a new wrapper added to kAllIds is held to the same rule
    // without further code.
    for (const char* classId : kAllIds)
    {
        SCOPED_TRACE(classId);
        Core::Ref<FXBase::Node> node = MakeInitialised(classId);
        ASSERT_NE(node.Get(), nullptr);
        // The flag m_forcedUpdate serves as the trace of a write: UpdateEngineNode sets it on the
        // node it writes to. Clearing it beforehand and reading it afterwards tells which node was
        // chosen.
        Fwd::VideoProcessingBaseNode& own = EngineOf(*node);

        // The two foreign targets test different ways to be wrong: one is no video node at all,
        // the other is of the video base class but not of the class the wrapper expects.
        Scenegraph::BaseNode plain;
        Fwd::VideoProcessingBaseNode otherVideo;
        // The list needs one element type, so both addresses are cast to the base pointer.
        for (Scenegraph::BaseNode* foreign : {static_cast<Scenegraph::BaseNode*>(&plain),
                                              static_cast<Scenegraph::BaseNode*>(&otherVideo)})
        {
            // The flag has to be cleared in each round, or the write of the first round would make
            // the second one pass.
            own.m_forcedUpdate = false;
            node->UpdateEngineNode(foreign);
            EXPECT_TRUE(own.m_forcedUpdate);
        }
        // Shows that the fallback wrote to the own node instead of the foreign one, not in
        // addition to it. The plain node has no such check because the flag belongs to the video
        // base class.
        EXPECT_FALSE(otherVideo.m_forcedUpdate);

        // A second wrapper from the same row supplies an engine node of exactly the right class
        // that is not the wrapper's own.
        Core::Ref<FXBase::Node> sibling = Testing::CreateRowOf(classId);
        Fwd::VideoProcessingBaseNode& same = EngineOf(*sibling);
        same.m_forcedUpdate = false;
        own.m_forcedUpdate = false;
        node->UpdateEngineNode(&same);
        // Comparing through std::string compares the characters; two const char pointers would
        // compare addresses.
        const bool isResize = std::string(classId) == kResizeId;
        // The two expectations are opposites, so exactly one of the two nodes is written: the
        // given one for most wrappers, the own one for resize.
        EXPECT_EQ(same.m_forcedUpdate, !isResize);
        EXPECT_EQ(own.m_forcedUpdate, isResize);
    }

    // The resize values reach only the own node.
    Core::Ref<FXBase::Node> resize = MakeInitialised(kResizeId);
    Core::Ref<FXBase::Node> other = Testing::CreateRowOf(kResizeId);
    // 99 differs from the default of 1280, so the two checks below can tell the written node from
    // the untouched one.
    Testing::Load(*resize, "Destination", "Destination Width", "99");
    resize->UpdateEngineNode(other->GetEngineNode());
    EXPECT_EQ(EngineAs<Fwd::VideoResizeNode>(*resize->GetEngineNode()).m_destinationWidth, 99);
    EXPECT_EQ(EngineAs<Fwd::VideoResizeNode>(*other->GetEngineNode()).m_destinationWidth, 1280);
}

// Covers the source rectangle in both states of the switch, together with which fields can be
// edited in each. The steps build on one another: the fields typed in the middle are the ones the
// last check expects to find kept.
TEST(VideoDepthFrameWrappersTest, ResizeGreysTheSourceFieldsAndHandsTheEdgesOn)
{
    // The engine's own start.
    Fwd::VideoResizeNode fresh;
    // With the switch off the input size of 64 by 64 plays no part. The rectangle comes from the
    // fields alone, here 0 + 1280 and 0 + 720, even though it is larger than the input.
    const Fwd::VisionRect start = fresh.SourceRect(64, 64);
    EXPECT_EQ(fresh.m_useSourceImageDimensions, 0);
    EXPECT_EQ(start.left, 0);
    EXPECT_EQ(start.top, 0);
    EXPECT_EQ(start.right, 1280);
    EXPECT_EQ(start.bottom, 720);
    EXPECT_EQ(fresh.m_destinationWidth, 1280);
    EXPECT_EQ(fresh.m_destinationHeight, 720);

    Core::Ref<FwdVideoResizeNode> node = Core::MakeRefAdopted(new FwdVideoResizeNode());
    ASSERT_TRUE(node->Initialise());
    struct Case
    {
        const char* group;
        const char* name;
        // The expected answer while the switch is "1". With the switch at "0" each field listed
        // must be enabled, so no second column is needed.
        bool enabledWhileSet;
    };
    const Case cases[] = {
        {"Source", "Use Source Image Dimensions", true}, {"Source", "Source X", false},
        {"Source", "Source Y", false},                   {"Source", "Source Width", false},
        {"Source", "Source Height", false},              {"Destination", "Destination Width", true},
        {"Destination", "Destination Height", true},     {kAttributes, "Preview In Viewport", true},
    };
    // The order matters beyond this loop. Ending with "0" leaves the switch off, which the
    // rectangle check further down needs for the typed fields to be used.
    for (const char* set : {"1", "0"})
    {
        Testing::Load(*node, "Source", "Use Source Image Dimensions", set);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " with the switch " + set);
            const bool want = std::string(set) == "1" ? c.enabledWhileSet : true;
            // The editable state is reported through m_kind12Flag in the answer to this query. It
            // is asked again after each change of the switch, so the answer has to follow the
            // current value.
            EXPECT_EQ(Ask(*node, FXBase::kQueryFlag12, c.group, c.name).m_kind12Flag, want);
        }
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, "Source", "Use Source Image Dimensions").m_widget,
              WrapperQueries::kWidgetSwitch);

    // The fields hold a corner and a size, but the engine rectangle holds edges. X 100 with width
    // 200 gives a right edge of 300, and Y 20 with height 50 gives a bottom edge of 70.
    Testing::Load(*node, "Source", "Source X", "100");
    Testing::Load(*node, "Source", "Source Y", "20");
    Testing::Load(*node, "Source", "Source Width", "200");
    Testing::Load(*node, "Source", "Source Height", "50");
    const Fwd::VisionRect edges = node->GetNode().SourceRect(64, 64);
    EXPECT_EQ(edges.left, 100);
    EXPECT_EQ(edges.top, 20);
    EXPECT_EQ(edges.right, 300);
    EXPECT_EQ(edges.bottom, 70);
    // With the switch set the whole input is read, the typed fields kept.
    Testing::Load(*node, "Source", "Use Source Image Dimensions", "1");
    // Width and height differ here, so swapping them would be noticed. The rectangle now follows
    // the input: 0 to 64 across and down to 48.
    const Fwd::VisionRect whole = node->GetNode().SourceRect(64, 48);
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.right, 64);
    EXPECT_EQ(whole.bottom, 48);
    // The typed X is still in the engine node, so the switch changes how the rectangle is worked
    // out and does not clear the fields.
    EXPECT_EQ(node->GetNode().m_sourceX, 100);
}

// On and off properties must ask for the switch widget, or they would be offered like any other
// number. The resize node's switch is checked in its own test.
TEST(VideoDepthFrameWrappersTest, SwitchesAnswerTheCheckBox)
{
    struct Case
    {
        const char* classId;
        const char* group;
        const char* name;
    };
    const Case cases[] = {
        {kKinectColourKeyId, kAttributes, "Output Mask Only"},  {kKinectColourKeyId, kAttributes, "Clamp Depth Channel"},
        {kLuminanceDepthId, kAttributes, "Invert"},             {kDepthFromStereoId, kAttributes, "Output Mask"},
        {kDepthFromStereoId, kAttributes, "Visualise Disparities"}, {kDepthFromStereoId, kAttributes, "Show Right Eye"},
        {kDepthFromStereoId, "Luma Mask", "Show Luma Mask"},    {kDepthFromStereoId, "Luma Mask", "Apply Luma Mask"},
        {kRectificationId, kAttributes, "Show Lineup"},         {kFrameBufferId, kAttributes, "Frame Grab Active"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The wrapper is not initialised here: the widget is answered from the declaration alone.
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(c.classId);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, c.group, c.name).m_widget, WrapperQueries::kWidgetSwitch);
    }
    // The counts are plain numbers.
    Core::Ref<FXBase::Node> stereo = Testing::CreateRowOf(kDepthFromStereoId);
    // The counter-check keeps the test from passing if the switch were simply the answer for every
    // integer property.
    EXPECT_NE(Ask(*stereo, FXBase::kQueryWidget, kAttributes, "Num Disparity Levels").m_widget,
              WrapperQueries::kWidgetSwitch);
}

using VideoDepthFrameProjectTest = Testing::ProjectFixture;

// "Shader" takes shader resources only: a loaded one hands its effect on,
// one of another class or none hands none on, and clearing the property
// takes the effect away again.
TEST_F(VideoDepthFrameProjectTest, StereoShaderTakesShaderResourcesOnly)
{
    // Sets up three resources with their own ids: 3 is a shader with an effect, 4 a shader without
    // one, and 5 a screen resource, which is of the wrong class. The property refers to a resource
    // by writing its id as text.
    Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> effect = Core::MakeRefAdopted(new Fwd::BaseShader());
    shader->SetShaderInstance(effect.Get());
    shader->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));
    Core::Ref<ShaderResource> unloaded = Core::MakeRefAdopted(new ShaderResource());
    unloaded->SetId(4);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(unloaded.Get()));
    Core::Ref<FwdScreenResource> target = Core::MakeRefAdopted(new FwdScreenResource(nullptr));
    target->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(target.Get()));

    Core::Ref<FwdVideoDepthFromStereoNode> node = Core::MakeRefAdopted(new FwdVideoDepthFromStereoNode());
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // A const reference is enough, since the test changes the engine through the property and only
    // reads it here.
    const Fwd::VideoDepthFromStereoNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_shader.Get(), nullptr);
    struct Case
    {
        const char* id;
        Fwd::BaseShader* want;
    };
    // Each case that expects null follows one that set the effect. The null therefore shows that
    // the old effect was taken away, and not that none had been there. "0" stands for no resource
    // chosen, "5" for the wrong class and "4" for a shader with nothing loaded.
    const Case cases[] = {{"3", effect.Get()}, {"0", nullptr}, {"3", effect.Get()}, {"5", nullptr},
                          {"3", effect.Get()}, {"4", nullptr}};
    // The same node is used for the whole sequence on purpose, since each case relies on the state
    // the one before it left.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        Testing::Load(*node, "Shader", c.id);
        EXPECT_EQ(engine.m_shader.Get(), c.want);
    }
}

// One node of each type, read by the project reader, saved and read again
// to the same text, with non-default values in every group.
TEST_F(VideoDepthFrameProjectTest, OneOfEachSavesAndReloadsUnchanged)
{
    // Builds one element with a single property group. The guid is the name with "-1" added, so
    // "Key" gives "Key-1", and names must differ from one another for the guids to differ. An
    // empty property text leaves an empty group, and the wrapper's properties keep their defaults.
    const auto effect = [](const char* classId, const char* name, const char* group, const std::string& properties) {
        return std::string("<Effect classId=\"") + classId + "\" name=\"" + name + "\" guid=\"" + name +
               "-1\" rect=\"0 0 130 22\">\n<PropertyManager><GRP name=\"" + group + "\" expand=\"1\">\n" +
               properties + "</GRP></PropertyManager>\n</Effect>\n";
    };
    const auto intProperty = Testing::IntPropertyElement;
    std::string text;
    // The elements must follow the order of kAllIds, because the loop after loading matches them
    // by index.
    text += effect(kKinectColourKeyId, "Key", kAttributes, intProperty("Output Mask Only", "1"));
    text += effect(kLuminanceDepthId, "Luma", kAttributes, intProperty("Invert", "1"));
    text += effect(kSurfaceMaskId, "Surface", kAttributes, "");
    // 40 is above the engine's limit of 16 on purpose. It lets the test follow both the limited
    // value into the engine and the typed value into the saved text.
    text += effect(kDepthFromStereoId, "Stereo", kAttributes,
                   intProperty("Num Disparity Levels", "40") + intProperty("Show Right Eye", "1"));
    text += effect(kRectificationId, "Rectify", kAttributes, intProperty("Show Lineup", "1"));
    text += effect(kNormalMapId, "Normals", kAttributes, "");
    text += effect(kRaycastLightingId, "Lighting", kAttributes, "");
    text += effect(kFrameBufferId, "Buffer", kAttributes, intProperty("Frame Grab Active", "0"));
    text += effect(kFrameDelayFrameId, "Delay", kAttributes, "");
    text += effect(kMotionBlurId, "Blur", kAttributes, "");
    text += effect(kResizeId, "Resize", "Source", intProperty("Source X", "100") + intProperty("Source Width", "200"));
    text += effect(kNullId, "Null", kAttributes, "");
    // Must equal the number of elements above and the number of entries in kAllIds. The loop uses
    // it as an index into that array, so a larger count would read past its end.
    constexpr int32_t kCount = 12;

    // Saves the layer and keeps just the text from the first opening Effect tag to the last
    // closing one, so that it can be read back the way the built text was. The 9 is the length of
    // the closing tag, which keeps the tag itself in the result. If no element is found the result
    // is empty.
    const auto saveNodes = [](FXBase::Layer& layer) {
        const std::string saved =
            FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer.Save(context); });
        const size_t start = saved.find("<Effect ");
        const size_t end = saved.rfind("</Effect>");
        return start == std::string::npos || end == std::string::npos ? std::string()
                                                                       : saved.substr(start, end + 9 - start);
    };
    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    // A wrong count must stop the test at the next check, since the loop below fetches nodes by
    // index up to kCount.
    ASSERT_TRUE(FXBase::Testing::ReadIntoLayer(m_document.get(), layer.Get(), text));
    ASSERT_EQ(layer->GetNumNodes(), kCount);
    for (int32_t i = 0; i < kCount; ++i)
    {
        // The nodes come from the reader uninitialised. Initialise is the only step between
        // loading and the engine checks below, so it has to bring the loaded values into the
        // engine.
        ASSERT_TRUE(layer->GetNode(i)->Initialise());
        // The type names of the twelve wrappers all differ, so equal names mean that element i
        // became the wrapper its class id asks for. The node made for the comparison lives just
        // until the end of this statement.
        EXPECT_STREQ(dynamic_cast<FwdBaseVideoProcessingNode*>(layer->GetNode(i))->GetNodeTypeName(),
                     dynamic_cast<FwdBaseVideoProcessingNode*>(Testing::CreateRowOf(kAllIds[i]).Get())
                         ->GetNodeTypeName());
    }
    // Positions 3 and 10 are those of the stereo and resize elements in the text above, and they
    // move if an element is put in before them.
    auto* stereo = dynamic_cast<FwdVideoDepthFromStereoNode*>(layer->GetNode(3));
    auto* resize = dynamic_cast<FwdVideoResizeNode*>(layer->GetNode(10));
    ASSERT_TRUE(stereo && resize);
    // The loaded 40 arrives limited to 16, so the range applies to values from a project as well
    // as to typed ones.
    EXPECT_EQ(stereo->GetNode().m_disparityLevelCount, 16);
    EXPECT_EQ(stereo->GetNode().m_useRightView, 1);
    // Source X 100 plus source width 200 gives 300. The element leaves the switch at its default
    // of 0, so the 64 by 64 input is not used.
    EXPECT_EQ(resize->GetNode().SourceRect(64, 64).right, 300);

    const std::string saved = saveNodes(*layer);
    // Without this check two failed saves would both be empty and the comparison at the end would
    // pass.
    ASSERT_FALSE(saved.empty());
    // The save writes the property's text and not the engine's limited 16, so loading and saving
    // does not change what was typed.
    EXPECT_NE(saved.find("value=\"40\""), std::string::npos);
    Core::Ref<FXBase::Layer> again = Core::MakeRefAdopted(new FXBase::Layer());
    // The second layer is filled from the saved text alone. The cut ended at the closing tag, so
    // the newline that followed each element in the built text is added again.
    ASSERT_TRUE(FXBase::Testing::ReadIntoLayer(m_document.get(), again.Get(), saved + "\n"));
    ASSERT_EQ(again->GetNumNodes(), kCount);
    // The second set is initialised just like the first, so that both saves are taken from nodes
    // in the same state.
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(again->GetNode(i)->Initialise());
    // Comparing the whole text covers the names, rectangles, groups and values of all the nodes at
    // once. The comparison is with the first save and not with the built text, because a save may
    // write more than the built text gave.
    EXPECT_EQ(saveNodes(*again), saved);
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoDepthFrameWrapperTests
