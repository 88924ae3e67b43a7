/*
 * Checks the panorama, fisheye and cylindrical camera wrappers, first alone and then as read from
 * project text. Edits by property name go to each wrapper's engine camera, where plain settings
 * can be read at once and envelopes need UpdateEnvelopes first. The resolution limits, the
 * editor's answers and the choice of target camera are covered on their own. The project tests use
 * the fixture's document: one resolves a shader resource by its id, the other follows a loaded
 * layer through its scene to the camera views that are rendered.
 */
#include "FwdFX/Cameras/FwdCylindricalCamera.h"
#include "FwdFX/Cameras/FwdFishEyeCamera.h"
#include "FwdFX/Cameras/FwdPanoramaCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Document/Layer.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Returns those of the given names that the node declares, in the order given. Missing names are
// left out without an error, so a caller can compare the size to learn how many exist.
std::vector<std::string> PropertyNames(FXBase::PropertyManager& node, std::initializer_list<const char*> names)
{
    std::vector<std::string> found;
    for (const char* name : names)
        if (node.FindProperty(kAttributes, name))
            found.push_back(name);
    return found;
}

// The wrapper's defaults, not the engine's, reach the camera: convergence
// 10, mask angle 100, Invert X on, far clip 300.
TEST(MultiViewCameraWrappersTest, PanoramaDefaultsReachTheEngineCamera)
{
    FwdPanoramaCamera camera;
    EXPECT_EQ(camera.GetName(), "VR 360 Camera");
    EXPECT_STREQ(camera.GetNodeTypeName(), "VR 360 Camera");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    ASSERT_TRUE(camera.Initialise());
    Fwd::PanoramaCameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    // The distances and the mask angle are envelopes and are read after this call; the flags,
    // resolution and name are plain members.
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(engine.m_convergenceDistance.m_currentValue, 10.0f);
    EXPECT_FLOAT_EQ(engine.m_vr180MaskAngle.m_currentValue, 100.0f);
    EXPECT_FLOAT_EQ(engine.m_interoccularDistance.m_currentValue, 0.05f);
    EXPECT_EQ(engine.m_invertX, 1);
    EXPECT_EQ(engine.m_invertY, 0);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 300.0f);
    EXPECT_FLOAT_EQ(engine.GetNearClip(), 0.01f);
    EXPECT_EQ(engine.m_cubeFaceResolution, 1024);
    EXPECT_EQ(engine.m_name, "VR 360 Camera");
    // No shader resource has been chosen, so the camera starts without one.
    EXPECT_EQ(engine.m_shader, nullptr);

    Edit(camera, kAttributes, "Projection Mode", 5.0f);
    Edit(camera, kAttributes, "Stereoscopic", 1.0f);
    Edit(camera, kAttributes, "Stereo Layout", 1.0f);
    Edit(camera, kAttributes, "VR180 Zoom", 1.0f);
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(engine.m_projectionMode, 5);
    EXPECT_EQ(engine.m_stereoscopic, 1);
    EXPECT_EQ(engine.m_stereoLayout, 1);
    // The resolve does not receive the property as it stands: a "VR180 Zoom" of 1 arrives as 0.5.
    // The envelope update just above is what brings the edited zoom in.
    EXPECT_FLOAT_EQ(engine.GetResolveParameters().m_zoom, 0.5f);
}

TEST(MultiViewCameraWrappersTest, CubeFaceResolutionsAreClampedTo64Through2048)
{
    struct Case
    {
        float given;
        int32_t kept;
    };
    // Values outside the range move to the nearer end: 10 and 32 become 64, and 3000 and 4096
    // become 2048. 512 lies inside and is kept.
    for (const Case& c : {Case{10, 64}, Case{4096, 2048}, Case{32, 64}, Case{3000, 2048}, Case{512, 512}})
    {
        SCOPED_TRACE(c.given);
        // Both cameras are made anew for each case, so a result can't be left over from the
        // previous edit.
        FwdPanoramaCamera panorama;
        ASSERT_TRUE(panorama.Initialise());
        Edit(panorama, kAttributes, "Cube Face Resolution", c.given);
        EXPECT_EQ(panorama.GetNode().m_cubeFaceResolution, c.kept);
        FwdFishEyeCamera fisheye;
        ASSERT_TRUE(fisheye.Initialise());
        Edit(fisheye, kAttributes, "Cube Face Resolution", c.given);
        EXPECT_EQ(fisheye.GetNode().m_cubeFaceResolution, c.kept);
    }
}

TEST(MultiViewCameraWrappersTest, PanoramaQueriesListItemsSwitchesAndWhenPropertiesApply)
{
    FwdPanoramaCamera camera;
    ASSERT_TRUE(camera.Initialise());
    const FXBase::PropertyQuery modes = Ask(camera, FXBase::kQueryOptions, kAttributes, "Projection Mode");
    // The size is required to match before the last entry is read by its index.
    ASSERT_EQ(modes.m_options.size(), 8u);
    EXPECT_EQ(modes.m_options[0].label, "360 (Equirectangular)");
    EXPECT_EQ(modes.m_options[7].label, "Camera Object (Uvs)");
    // An option's value equals its position, and this is the number that the edits below give to
    // "Projection Mode".
    EXPECT_EQ(modes.m_options[7].value, 7);
    const FXBase::PropertyQuery layouts = Ask(camera, FXBase::kQueryOptions, kAttributes, "Stereo Layout");
    ASSERT_EQ(layouts.m_options.size(), 2u);
    EXPECT_EQ(layouts.m_options[1].label, "Side by Side");
    for (const char* name : {"Stereoscopic", "Invert X", "Invert Y"})
        EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    for (const char* name : {"Stereo Layout", "Projection Mode"})
        EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, name).m_widget, 3) << name;
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip").m_max, 100000.0f);
    const FXBase::PropertyQuery shader = Ask(camera, FXBase::kQueryResourceClasses, kAttributes, "Shader");
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");

    // The camera is captured by reference, so each call gives the answer for its settings at that
    // moment, including edits made since the last call.
    auto enabled = [&](const char* name) { return Ask(camera, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag; };
    EXPECT_FALSE(enabled("Interoccular Distance"));
    EXPECT_FALSE(enabled("Stereo Layout"));
    EXPECT_FALSE(enabled("VR180 Zoom"));
    EXPECT_FALSE(enabled("Mesh U Scale"));
    // Unlike the four properties above, this one is enabled with the default settings.
    EXPECT_TRUE(enabled("Max Near Separation"));
    Edit(camera, kAttributes, "Stereoscopic", 1.0f);
    // The stereo switch enables the stereo distances, and mode 5 enables the VR180 settings, while
    // the mesh scales still stay off.
    Edit(camera, kAttributes, "Projection Mode", 5.0f);
    EXPECT_TRUE(enabled("Convergence Distance"));
    EXPECT_TRUE(enabled("VR180 Mask Angle"));
    EXPECT_FALSE(enabled("Mesh V Scale"));
    // Mode 7 is the mesh mode "Camera Object (Uvs)", so the mesh scales are enabled and the VR180
    // settings are disabled again.
    Edit(camera, kAttributes, "Projection Mode", 7.0f);
    EXPECT_TRUE(enabled("Mesh V Scale"));
    EXPECT_FALSE(enabled("VR180 Warp Amount"));
}

TEST(MultiViewCameraWrappersTest, FisheyeAndCylinderDeclareTheirProperties)
{
    FwdFishEyeCamera fisheye;
    EXPECT_EQ(fisheye.GetName(), "Fisheye Camera");
    EXPECT_EQ(fisheye.GetColour(), 0xFFAAAAu);
    ASSERT_TRUE(fisheye.Initialise());
    Scenegraph::TransformState state;
    fisheye.GetNode().UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(fisheye.GetNode().m_angle.m_currentValue, 180.0f);
    Edit(fisheye, kAttributes, "Angle", 220.0f);
    fisheye.GetNode().UpdateEnvelopes(state, 0.0f, 0);
    // The property is in degrees and the camera answers in radians: 220 * pi / 180 is about
    // 3.8397.
    EXPECT_NEAR(fisheye.GetNode().GetFishEyeAngleRadians(), 3.8397f, 1e-4f);
    EXPECT_EQ(Ask(fisheye, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds.size(), 1u);

    FwdCylindricalCamera cylinder;
    EXPECT_EQ(cylinder.GetName(), "Cylindrical Camera");
    EXPECT_EQ(cylinder.GetColour(), 0xFFAAAAu);
    // Eight names are asked for and seven must be found. Only the number is compared, so the check
    // does not say which name is absent.
    EXPECT_EQ(PropertyNames(cylinder, {"Focal Plane Distance", "Near Clip", "Far Clip", "Priority",
                                       "Display Head Index", "Cube Face Resolution", "Shader", "Angle"})
                  .size(),
              7u);
    ASSERT_TRUE(cylinder.Initialise());
    Edit(cylinder, kAttributes, "Display Head Index", 1.0f);
    Edit(cylinder, kAttributes, "Cube Face Resolution", 4096.0f);
    EXPECT_EQ(cylinder.GetNode().m_displayHeadIndex, 1);
    // The cylinder keeps 4096, which the panorama and the fisheye would reduce to 2048.
    EXPECT_EQ(cylinder.GetNode().m_cubeFaceResolution, 4096);
    {
        // The capture is in a scope of its own, so it covers just the edit to 0.
        TestSupport::ReportCapture reports;
        Edit(cylinder, kAttributes, "Cube Face Resolution", 0.0f);
        // A resolution of 0 is raised to 1, the smallest the cylinder keeps, and the change is
        // reported instead of being made silently.
        EXPECT_EQ(cylinder.GetNode().m_cubeFaceResolution, 1);
        EXPECT_TRUE(reports.Contains("cube face resolution"));
    }
    EXPECT_FLOAT_EQ(Ask(cylinder, FXBase::kQueryRange, kAttributes, "Near Clip").m_max, 10000.0f);
}

// A panorama camera given to another panorama's wrapper is the one set; any
// other node leaves the owned camera as the target.
TEST(MultiViewCameraWrappersTest, UpdateWritesAGivenCameraOfItsKind)
{
    FwdPanoramaCamera wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Projection Mode", 3.0f);
    Fwd::PanoramaCameraNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_projectionMode, 3);
    // "Invert X" was not edited, yet the other camera receives the wrapper's default for it: the
    // update writes the settings as a whole, not just the changed one.
    EXPECT_EQ(other.m_invertX, 1);
    Fwd::FishEyeCameraNode stranger;
    Edit(wrapper, kAttributes, "Projection Mode", 4.0f);
    wrapper.UpdateEngineNode(&stranger);
    EXPECT_EQ(wrapper.GetNode().m_projectionMode, 4);
}

using MultiViewCameraProjectTest = Testing::ProjectFixture;

// The project reader makes the three wrappers from their class ids, and a
// "Shader" resource hands its effect to the camera.
TEST_F(MultiViewCameraProjectTest, ProjectNodesBecomeTheCamerasAndTakeTheirShader)
{
    // The resource gets its shader and its id before it is added to the document, because the
    // "Shader" property below refers to it by that id.
    Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
    // This reference is held until the test ends, so the pointer comparisons below refer to a
    // living object.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    shader->SetShaderInstance(instance.Get());
    shader->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));
    struct Case
    {
        const char* classId;
        const char* name;
    };
    const Case cases[] = {{"E8E17A53-5C5D-EDE7-DF15-45415C7040C7", "VR 360 Camera"},
                          {"8AC30721-5950-DB3F-ACCD-D4890F4FD6BC", "Fisheye Camera"},
                          {"3D5385B2-F288-4F42-D22B-EAD3101B6893", "Cylindrical Camera"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The text gives a name and one property; the rest keep the wrapper's defaults. The
        // resolution 256 lies within the limits of all three cameras, so the same number can be
        // expected from each.
        const std::string text = std::string("<Effect classId=\"") + c.classId + "\" name=\"Seen\" guid=\"G-1\" " +
                                 "rect=\"0 0 130 22\">\n"
                                 "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
                                 "<PRP name=\"Cube Face Resolution\" propertyType=\"1\" numChannels=\"1\" "
                                 "value=\"256\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
                                 "</GRP></PropertyManager>\n"
                                 "</Effect>\n";
        Core::Ref<FXBase::Node> node = FXBase::Testing::ReadNode(m_document.get(), text);
        ASSERT_NE(node, nullptr);
        FXBase::Property* property = node->FindProperty(kAttributes, "Shader");
        ASSERT_NE(property, nullptr);
        // The text is the id given to the shader resource above. The node is then told of the
        // change, and after that the engine camera must return the resource's shader instance.
        property->SetValueText("3");
        node->OnPropertyChanged(property);
        // GetNode is called on the concrete wrapper class, so the node is cast to each of the
        // three in turn. A node that is none of them fails the test at the end of the chain.
        if (auto* panorama = dynamic_cast<FwdPanoramaCamera*>(node.Get()))
        {
            EXPECT_EQ(panorama->GetNode().m_cubeFaceResolution, 256);
            EXPECT_EQ(panorama->GetNode().GetResolveShader(), instance.Get());
            // The name in the project text replaces the default "VR 360 Camera" on the engine
            // camera too.
            EXPECT_EQ(panorama->GetNode().m_name, "Seen");
        }
        else if (auto* fisheye = dynamic_cast<FwdFishEyeCamera*>(node.Get()))
        {
            EXPECT_EQ(fisheye->GetNode().m_cubeFaceResolution, 256);
            EXPECT_EQ(fisheye->GetNode().GetResolveShader(), instance.Get());
        }
        else if (auto* cylinder = dynamic_cast<FwdCylindricalCamera*>(node.Get()))
        {
            EXPECT_EQ(cylinder->GetNode().m_cubeFaceResolution, 256);
            EXPECT_EQ(cylinder->GetNode().GetResolveShader(), instance.Get());
        }
        else
        {
            ADD_FAILURE() << "not the camera's wrapper";
        }
    }
}

// A loaded 3D layer's VR 360 camera is the scene's camera and fills the
// view set the layer renders in one pass.
TEST_F(MultiViewCameraProjectTest, ALoadedPanoramaIsTheScenesCameraAndSetsItsViews)
{
    // The root's child link carries the guid "C-1", which is also the guid of the "Dome" effect,
    // and that is what places the camera beneath the root. The layer, the root and the camera each
    // have a segment from 0 to 1000.
    const std::string layer =
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n"
        "<Effect classId=\"E8E17A53-5C5D-EDE7-DF15-45415C7040C7\" name=\"Dome\" guid=\"C-1\" rect=\"0 30 130 52\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"Stereoscopic\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "<PRP name=\"Cube Face Resolution\" propertyType=\"1\" numChannels=\"1\" value=\"128\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "</GRP></PropertyManager>\n"
        "</Effect>\n"
        "</Layer>\n";
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    // The layer's root must be the hierarchy wrapper, since that is the class that owns the engine
    // scene used from here on.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::RenderContext ctx;
    ctx.m_time = 1.0f;
    // The order matters: the hierarchy is evaluated first, then SetupCamera leaves the scene's
    // camera in the context, and only then can that camera fill the view set.
    scene.m_root.EvaluateHierarchy(nullptr, ctx);
    scene.SetupCamera(16.0f / 9.0f, ctx);
    auto* camera = Fwd::AsKind<Fwd::PanoramaCameraNode>(ctx.m_camera);
    // The kind check gives null for a camera of another kind, so this also proves that the loaded
    // panorama was selected.
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_name, "Dome");
    camera->SetUpViews(ctx);
    // A cube has six faces and "Stereoscopic" is 1, so there are 6 * 2 = 12 views. Each tile is as
    // wide as the loaded face resolution, 128, and the last view, index 11, belongs to the second
    // eye, index 1.
    EXPECT_EQ(ctx.m_cameraViewSet.m_viewCount, 12);
    EXPECT_EQ(ctx.m_cameraViewSet.m_tileWidth, 128);
    EXPECT_EQ(ctx.m_cameraViewSet.m_eyeIndices[11], 1);
}

} // namespace
} // namespace Halvenmark::FwdFX
