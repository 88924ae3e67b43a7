/*
 * Checks the stereo, headset and tracking camera wrappers, from their property lists down to the
 * values held by their engine cameras. The first cases build a wrapper directly, initialise it,
 * read the defaults after an envelope update, then edit properties and look at the engine node. A
 * table check confirms that the node types are registered and marked as built. The fixture cases
 * go through the project reader instead: one loads each camera from XML and gives it a shader
 * resource, the other loads a whole layer, evaluates its scene and sets up the stereo views.
 */
#include "FwdFX/Cameras/FwdHMDCamera.h"
#include "FwdFX/Cameras/FwdNCAMCamera.h"
#include "FwdFX/Cameras/FwdStereoCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// The wrapper's properties as "group/name", in their display order.
std::vector<std::string> PropertyNames(const FXBase::PropertyManager& wrapper)
{
    // CollectProperties fills the vector with plain pointers into the wrapper, so only the copied
    // names leave this function.
    std::vector<FXBase::Property*> properties;
    wrapper.CollectProperties(properties);
    std::vector<std::string> names;
    for (const FXBase::Property* property : properties)
    {
        // A property without a group gets an empty prefix, so its name would read "/Zoom" rather
        // than fail on a null group.
        const FXBase::PropertyGroup* group = property->GetParentGroup();
        names.push_back((group ? group->GetName() : std::string()) + "/" + property->GetName());
    }
    return names;
}

// The names of the properties after the transform group, without groups.
std::vector<std::string> OwnProperties(const FXBase::PropertyManager& wrapper, const char* firstOwn)
{
    // Finds where the wrapper's own properties begin by looking for a label, which makes it
    // independent of how many inherited ones come first. The returned entries keep the
    // "group/name" form from PropertyNames. If the label is not found the result is empty, and the
    // comparison in the calling test then fails.
    std::vector<std::string> names = PropertyNames(wrapper);
    std::vector<std::string> own;
    bool started = false;
    for (const std::string& name : names)
    {
        // Once set, the flag stays set, so later names are kept whatever they contain. The match
        // is on part of the string: "Stereo Output Mode" is found in "Attributes/Stereo Output
        // Mode". A label that also occurs in an earlier property would start the list too soon.
        started = started || name.find(firstOwn) != std::string::npos;
        if (started)
            own.push_back(name);
    }
    return own;
}

TEST(StereoCameraWrapperTest, PropertiesModesAndBindingsReachTheEngineCamera)
{
    FwdStereoCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "Stereo Camera");
    EXPECT_STREQ(camera.GetNodeTypeName(), "Stereo Camera");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    const std::vector<std::string> expected = {
        "Attributes/Stereo Output Mode", "Attributes/Interoccular Distance", "Attributes/Convergence Distance",
        "Attributes/Zoom", "Attributes/Field Of View Y", "Attributes/Use Field Of View Y",
        "Attributes/Use Field Of View Y As X", "Attributes/Focal Plane Distance", "Attributes/Focal Range",
        "Attributes/Focal Bluriness", "Attributes/Near Clip", "Attributes/Far Clip", "Attributes/Priority",
        "Attributes/Display Head Index", "Attributes/Orthographic", "Attributes/Lock Aspect Ratio",
        "Attributes/Aspect Ratio", "Attributes/Film Offset X", "Attributes/Film Offset Y", "Attributes/Shader"};
    // Order matters here, since the list is compared unsorted and stands for the display order.
    EXPECT_EQ(OwnProperties(camera, "Stereo Output Mode"), expected);

    Fwd::StereoCameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    // The envelopes are evaluated before their current values are read, and once more after the
    // edits below for the same reason.
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(engine.m_interoccularDistance.m_currentValue, 0.05f);
    EXPECT_FLOAT_EQ(engine.m_convergenceDistance.m_currentValue, 10.0f);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 300.0f);
    EXPECT_EQ(engine.m_outputMode, 0);
    EXPECT_EQ(engine.m_shader, nullptr);
    // Both edits move away from the defaults just checked: the mode from 0 to 3 and the
    // convergence distance from 10 to 4.
    Edit(camera, kAttributes, "Stereo Output Mode", 3.0f);
    Edit(camera, kAttributes, "Convergence Distance", 4.0f);
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(engine.m_outputMode, 3);
    EXPECT_FLOAT_EQ(engine.m_convergenceDistance.m_currentValue, 4.0f);

    const FXBase::PropertyQuery modes = Ask(camera, FXBase::kQueryOptions, kAttributes, "Stereo Output Mode");
    // The count is asserted, not just expected, because the lines below index entries 3 and 4 and
    // would read past the end of a shorter list.
    ASSERT_EQ(modes.m_options.size(), 5u);
    EXPECT_EQ(modes.m_options[3].label, "Anaglyph");
    EXPECT_EQ(modes.m_options[4].label, "Checkerboard");
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Stereo Output Mode").m_widget, 3);
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Orthographic").m_widget, 7);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip").m_max, 100000.0f);
    const FXBase::PropertyQuery shader = Ask(camera, FXBase::kQueryResourceClasses, kAttributes, "Shader");
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Zoom").m_kind12Flag);
}

TEST(HMDCameraWrapperTest, PropertiesReachTheHeadsetCamera)
{
    FwdHMDCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "VR Headset Camera");
    // The type name is plain "Camera" although the node's own name is "VR Headset Camera"; the
    // other two wrappers use one text for both.
    EXPECT_STREQ(camera.GetNodeTypeName(), "Camera");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    const std::vector<std::string> expected = {
        "Attributes/Focal Plane Distance", "Attributes/Focal Range", "Attributes/Focal Bluriness",
        "Attributes/Near Clip", "Attributes/Far Clip", "Attributes/Priority",
        "Dynamic Resolution/Use Dynamic Resolution Scaling", "Dynamic Resolution/Dynamic Min Scale",
        "Dynamic Resolution/Dynamic Max Scale", "Attributes/Recentre Headset X To 0",
        "Attributes/Recentre Headset Y To 0", "Attributes/Recentre Headset Z To 0", "Attributes/Shader"};
    // Both lists are sorted before they are compared, so this case checks which properties exist
    // and how often, not their order. Order still counts in one way: OwnProperties drops whatever
    // comes before "Focal Plane Distance", so the expected properties must all follow it.
    std::vector<std::string> own = OwnProperties(camera, "Focal Plane Distance");
    std::sort(own.begin(), own.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(own, sorted);

    Fwd::HMDCameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(engine.m_dynamicMinScale.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_dynamicMaxScale.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 300.0f);
    // The wrapper's default name has to arrive on the engine camera as well, without any edit.
    EXPECT_EQ(engine.m_name, "VR Headset Camera");
    Edit(camera, "Dynamic Resolution", "Use Dynamic Resolution Scaling", 1.0f);
    // Only the Y switch is turned on. X must still read 0 below, which catches a label wired to
    // the wrong axis.
    Edit(camera, kAttributes, "Recentre Headset Y To 0", 1.0f);
    EXPECT_EQ(engine.m_useDynamicResolution, 1);
    EXPECT_EQ(engine.m_recentreX, 0);
    EXPECT_EQ(engine.m_recentreY, 1);
    for (const char* name : {"Recentre Headset X To 0", "Recentre Headset Z To 0"})
        EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, "Dynamic Resolution", "Use Dynamic Resolution Scaling").m_widget, 7);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Near Clip").m_max, 10000.0f);
    EXPECT_EQ(Ask(camera, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds.size(), 1u);
}

TEST(NCAMCameraWrapperTest, DefaultsSwitchTheLiveDataOffAndLockTheAspect)
{
    FwdNCAMCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "Hardware Tracking Camera");
    EXPECT_STREQ(camera.GetNodeTypeName(), "Hardware Tracking Camera");
    const std::vector<std::string> expected = {
        "NCAM Properties/NCAM Position X", "NCAM Properties/NCAM Position Y", "NCAM Properties/NCAM Position Z",
        "Attributes/Focal Plane Distance", "Attributes/Focal Range", "Attributes/Focal Bluriness",
        "Attributes/Near Clip", "Attributes/Far Clip", "Attributes/Priority", "Attributes/Field Of View",
        "Attributes/FOV Offset", "Attributes/Display Head Index", "Attributes/Use Colour Data",
        "Attributes/Use Depth Data", "Attributes/Use Distort Data", "Attributes/Override FOV",
        "Attributes/Lock Aspect Ratio", "Attributes/Aspect Ratio", "Attributes/Shader"};
    // The list starts in the "NCAM Properties" group and runs on into "Attributes", so the
    // position outputs have to come before the lens settings.
    EXPECT_EQ(OwnProperties(camera, "NCAM Position X"), expected);

    Fwd::NCAMCameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    engine.UpdateEnvelopes(state, 0.0f, 0);
    // The three data inputs must be off by default; the depth switch is turned on further down to
    // show that it can be changed.
    EXPECT_EQ(engine.m_useColourData, 0);
    EXPECT_EQ(engine.m_useDepthData, 0);
    EXPECT_EQ(engine.m_useDistortData, 0);
    EXPECT_TRUE(engine.m_lockAspectRatio);
    // The default is the short 1.777, not 16/9. The float comparison allows only a few units in
    // the last place, so 1.7778 would fail.
    EXPECT_FLOAT_EQ(engine.m_aspectRatio.m_currentValue, 1.777f);
    EXPECT_FLOAT_EQ(engine.m_fieldOfView.m_currentValue, 60.0f);
    EXPECT_FLOAT_EQ(engine.GetNearClip(), 0.1f);
    // This camera sees out to 10000 by default, against 300 for the stereo and headset cameras
    // above.
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 10000.0f);
    EXPECT_FALSE(engine.IsOrthographic());
    Edit(camera, kAttributes, "Override FOV", 1.0f);
    Edit(camera, kAttributes, "Use Depth Data", 1.0f);
    EXPECT_TRUE(engine.m_overrideFieldOfView);
    EXPECT_EQ(engine.m_useDepthData, 1);

    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Aspect Ratio").m_kind12Flag);
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Use Distort Data").m_widget, 7);
    // The position properties are outputs filled in by the wrapper, and this query is how it marks
    // them as computed.
    EXPECT_TRUE(Ask(camera, FXBase::kQueryComputedValue, "NCAM Properties", "NCAM Position Y").m_kind13Flag);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip").m_max, 100000.0f);
}

TEST(NCAMCameraWrapperTest, ThePositionOutputsShowTheTrackedPlaceNotTheNodes)
{
    FwdNCAMCamera camera;
    ASSERT_TRUE(camera.Initialise());
    Fwd::NCAMCameraNode& engine = camera.GetNode();
    // The tracked place and the node's own X position get different values on purpose. If the
    // outputs were taken from the node, X would read 9 instead of 1.5.
    engine.m_trackedTransform.SetTranslation(1.5f, -2.0f, 3.25f);
    engine.m_transform[Scenegraph::Node::PositionX].m_currentValue = 9.0f;
    // The outputs are read after an Update, which is the step that has to copy the tracked
    // position into the properties.
    camera.Update(FXBase::UpdateContext{});
    // The values are compared as text with six decimals. 1.5, -2 and 3.25 are exact in binary, so
    // rounding cannot disturb the strings.
    EXPECT_EQ(camera.FindProperty("NCAM Properties", "NCAM Position X")->GetValueString(), "1.500000");
    EXPECT_EQ(camera.FindProperty("NCAM Properties", "NCAM Position Y")->GetValueString(), "-2.000000");
    EXPECT_EQ(camera.FindProperty("NCAM Properties", "NCAM Position Z")->GetValueString(), "3.250000");
}

TEST(EyeCameraWrapperTest, TheNodeTableCreatesTheThreeWrappers)
{
    for (const char* name : {"Stereo Camera", "VR Headset Camera", "Hardware Tracking Camera"})
    {
        SCOPED_TRACE(name);
        // Reset for each name, so one wrapper that is found cannot hide another that is missing.
        bool found = false;
        for (int32_t i = 0; i < kNumNodeTypes; ++i)
        {
            const NodeTypeRow* row = GetNodeTypeRow(i);
            // Turning the row's name into a std::string compares the characters; two plain char
            // pointers would compare addresses.
            if (std::string(row->name) != name)
                continue;
            // The scan goes on after a match, so if a name stood in several rows each of them
            // would have to be marked as built.
            found = true;
            EXPECT_TRUE(row->built);
        }
        EXPECT_TRUE(found);
    }
}

using EyeCameraProjectTest = Testing::ProjectFixture;

// The project reader makes the three wrappers from their class ids; their
// stored values and a "Shader" resource reach the engine cameras.
TEST_F(EyeCameraProjectTest, ProjectNodesBecomeTheCamerasAndTakeTheirShader)
{
    // The resource and its shader instance are set up once and shared by the three cameras. The
    // local Ref to the instance also gives the pointer that each engine camera's m_shader is
    // compared with.
    Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    shader->SetShaderInstance(instance.Get());
    // This id is what the "Shader" property refers to further down as the text "3"; the two have
    // to stay the same. The resource joins the manager before a node looks for it.
    shader->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));
    // One camera to load: the class id the reader creates it from, a name for the failure trace,
    // and the group and label of the property stored in the XML as 1.
    struct Case
    {
        const char* classId;
        const char* name;
        const char* group;
        const char* property;
    };
    const Case cases[] = {
        {"F03DE7AC-FDCA-FDC1-A68A-1E615BC58929", "Stereo Camera", "Attributes", "Stereo Output Mode"},
        {"E0032913-1C75-653D-93BE-ABFA892DE6FD", "VR Headset Camera", "Dynamic Resolution",
         "Use Dynamic Resolution Scaling"},
        {"76F0C3A1-E587-B03C-660F-9C0AD0F8CCED", "Hardware Tracking Camera", "Attributes", "Use Colour Data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Builds the smallest effect element the test needs, with one stored property. The value 1
        // differs from the default 0 of the stereo mode and of the colour data switch, so it shows
        // that the stored value was read. The name "Seen" likewise differs from the wrappers'
        // default names.
        const std::string text = std::string("<Effect classId=\"") + c.classId + "\" name=\"Seen\" guid=\"G-1\" " +
                                 "rect=\"0 0 130 22\">\n<PropertyManager><GRP name=\"" + c.group +
                                 "\" expand=\"1\">\n<PRP name=\"" + c.property +
                                 "\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" "
                                 "groupVisible=\"0\"></PRP>\n</GRP></PropertyManager>\n</Effect>\n";
        Core::Ref<FXBase::Node> node = FXBase::Testing::ReadNode(m_document.get(), text);
        ASSERT_NE(node, nullptr);
        FXBase::Property* property = node->FindProperty(kAttributes, "Shader");
        // Asserted because the property is used through the pointer right after, and a missing one
        // would crash the test instead of failing it.
        ASSERT_NE(property, nullptr);
        // The shader is given as the resource id in text form. OnPropertyChanged is then called by
        // hand, so the wrapper hears of the change and can turn the id into the shader instance.
        property->SetValueText("3");
        node->OnPropertyChanged(property);
        // The node's real type selects which engine fields to look at, as the three cameras keep
        // the stored value in different members.
        if (auto* stereo = dynamic_cast<FwdStereoCamera*>(node.Get()))
        {
            // The stored 1 has to mean the left view, which ties the numbers in project files to
            // the engine's enumeration; renumbering it would change what saved projects show.
            EXPECT_EQ(stereo->GetNode().m_outputMode, Fwd::StereoCameraNode::kViewLeft);
            EXPECT_EQ(stereo->GetNode().m_shader, instance.Get());
            EXPECT_EQ(stereo->GetNode().m_name, "Seen");
        }
        else if (auto* headset = dynamic_cast<FwdHMDCamera*>(node.Get()))
        {
            EXPECT_EQ(headset->GetNode().m_useDynamicResolution, 1);
            EXPECT_EQ(headset->GetNode().m_shader, instance.Get());
            EXPECT_EQ(headset->GetNode().m_name, "Seen");
        }
        else if (auto* tracking = dynamic_cast<FwdNCAMCamera*>(node.Get()))
        {
            EXPECT_EQ(tracking->GetNode().m_useColourData, 1);
            EXPECT_EQ(tracking->GetNode().m_shader, instance.Get());
            EXPECT_EQ(tracking->GetNode().m_name, "Seen");
        }
        else
        {
            // Reached when the reader made some other node type. The failure is recorded without
            // leaving the loop, so the remaining cameras are still checked.
            ADD_FAILURE() << "not the camera's wrapper";
        }
    }
}

// A loaded 3D layer's stereo camera is the scene's camera and sets the two
// eye views the layer renders in one pass.
TEST_F(EyeCameraProjectTest, ALoadedStereoCameraIsTheScenesCameraAndSetsItsEyes)
{
    // A layer with two effects: the root and a stereo camera. The root's child link names guid
    // "C-1", which is the camera's guid, and that link puts the camera under the root. Changing
    // one guid without the other would leave the camera out of the tree.
    const std::string layer =
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n"
        "<Effect classId=\"F03DE7AC-FDCA-FDC1-A68A-1E615BC58929\" name=\"Eyes\" guid=\"C-1\" rect=\"0 30 130 52\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"Interoccular Distance\" propertyType=\"0\" numChannels=\"1\" value=\"0.5\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "</GRP></PropertyManager>\n"
        "</Effect>\n"
        "</Layer>\n";
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    // The scene belongs to the root wrapper, so the cast has to succeed before the scene can be
    // reached.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    // The time and output size are filled in before the scene is evaluated, since the same context
    // is handed to each of the following steps.
    Fwd::RenderContext ctx;
    ctx.m_time = 1.0f;
    ctx.m_outputWidth = 320;
    ctx.m_outputHeight = 180;
    // The order matters: the hierarchy is evaluated first, then SetupCamera picks the camera and
    // leaves it in the context, where the next lines read it.
    scene.m_root.EvaluateHierarchy(nullptr, ctx);
    scene.SetupCamera(16.0f / 9.0f, ctx);
    // The context holds the camera by a more general type; the cast shows that the loaded stereo
    // camera was picked and not some other one.
    auto* camera = dynamic_cast<Fwd::StereoCameraNode*>(ctx.m_camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_name, "Eyes");
    // The stored 0.5 has replaced the default of 0.05 checked in the first case.
    EXPECT_FLOAT_EQ(camera->m_interoccularDistance.m_currentValue, 0.5f);
    camera->SetUpViews(ctx);
    // Two views are expected, each as wide as the whole 320 pixel output rather than half of it.
    // The offset checked last is half the eye distance: 0.5 / 2 = 0.25. With the default distance
    // it would be 0.025, well outside the tolerance of 0.001.
    EXPECT_EQ(ctx.m_cameraViewSet.m_viewCount, 2);
    EXPECT_EQ(ctx.m_cameraViewSet.m_tileWidth, 320);
    EXPECT_EQ(ctx.m_cameraViewSet.m_eyeIndices[1], 1);
    // The eyes sit a quarter unit to each side of the camera.
    EXPECT_NEAR(ctx.m_cameraViewSet.m_views[0].m[3][0], 0.25f, 1e-3f);
}

} // namespace
} // namespace Halvenmark::FwdFX
