/*
 * Checks the camera wrappers, the engine cameras below them and the scene code that picks one.
 * Wrapper tests edit properties by name and read the engine node. Engine tests set fields directly
 * and inspect the matrices, tiles or gizmo calls that result. Project tests read cameras from
 * project text, so stored values take the same path as those of a document. Envelopes show up in
 * two ways: m_value holds what was set, while m_currentValue is filled by UpdateEnvelopes and has
 * to be evaluated or assigned before use.
 */
#include "FwdFX/Cameras/FwdCamera.h"
#include "FwdFX/Cameras/FwdCameraMatchMove.h"
#include "FwdFX/Cameras/FwdExposedCamera.h"
#include "FwdFX/Cameras/FwdProxyCameras.h"
#include "FwdFX/Cameras/FwdRegionCamera.h"
#include "FwdFX/Cameras/FwdUVCamera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Graph/TransformState.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Every gizmo call, as "DrawIcon" or "DrawFrustum" with its matrix.
class RecordingRenderer : public Scenegraph::EditorObjectRenderer
{
public:
    void DrawIcon(Scenegraph::RenderContext&, int32_t icon, const Core::Matrix& world, int32_t mode,
                  float scale) override
    {
        // std::to_string prints a float with six decimals, so a scale of 1 is recorded as
        // "1.000000" and has to be expected in that form.
        m_calls.push_back("DrawIcon " + std::to_string(icon) + " " + std::to_string(mode) + " " +
                          std::to_string(scale));
        // Pushed together with the text, so an entry of m_calls and the matrix at the same index
        // belong to one call.
        m_matrices.push_back(world);
    }
    void DrawFrustum(Scenegraph::RenderContext&, const Core::Matrix& transform, const Core::Vector4& colour) override
    {
        m_calls.push_back("DrawFrustum");
        m_matrices.push_back(transform);
        // Holds the colour of the latest frustum only; earlier ones are overwritten.
        m_colour = colour;
    }

    std::vector<std::string> m_calls;
    std::vector<Core::Matrix> m_matrices;
    Core::Vector4 m_colour;
};

TEST(CameraWrapperTest, DefaultsReachTheEngineCamera)
{
    FwdCamera camera;
    EXPECT_EQ(camera.GetName(), "Camera");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    ASSERT_TRUE(camera.Initialise());
    Fwd::CameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    // Evaluates the envelopes at time 0. The field of view and the current aspect ratio are read
    // from evaluated values.
    engine.UpdateEnvelopes(state, 0.0f, 0);
    // Matches a zoom of 3.2: twice the arc tangent of 1 / 3.2 is 34.71 degrees.
    EXPECT_NEAR(engine.GetFieldOfViewY(), 34.71f, 0.01f);
    EXPECT_FLOAT_EQ(engine.GetNearClip(), 0.01f);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 300.0f);
    EXPECT_FLOAT_EQ(engine.m_aspectRatio.m_currentValue, 1.777f);
    EXPECT_FALSE(engine.m_lockAspectRatio);
    EXPECT_EQ(engine.m_name, "Camera");

    // These edits are expected in the engine at once, with no further UpdateEnvelopes between them
    // and the checks.
    Edit(camera, kAttributes, "Use Field Of View Y", 1.0f);
    Edit(camera, kAttributes, "Display Head Index", 2.0f);
    Edit(camera, kAttributes, "Orthographic", 1.0f);
    Edit(camera, kAttributes, "Near Clip", 0.5f);
    EXPECT_TRUE(engine.m_useFieldOfView);
    EXPECT_EQ(engine.m_displayHeadIndex, 2);
    EXPECT_TRUE(engine.IsOrthographic());
    EXPECT_FLOAT_EQ(engine.GetNearClip(), 0.5f);
}

TEST(CameraWrapperTest, QueriesAnswerSwitchesRangesAndEnabledValues)
{
    FwdCamera camera;
    // The four on/off properties share one widget number; the name is streamed so that a failure
    // tells which one differs.
    for (const char* name : {"Orthographic", "Lock Aspect Ratio", "Use Field Of View Y", "Use Field Of View Y As X"})
        EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    const FXBase::PropertyQuery nearRange = Ask(camera, FXBase::kQueryRange, kAttributes, "Near Clip");
    EXPECT_FLOAT_EQ(nearRange.m_min, 0.0001f);
    EXPECT_FLOAT_EQ(nearRange.m_max, 10000.0f);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip").m_max, 100000.0f);

    // Aspect Ratio follows Lock Aspect Ratio, and Zoom and Field Of View Y follow Use Field Of
    // View Y in opposite directions. With both switches off only Zoom of the three is flagged;
    // turning them on flags Aspect Ratio and the field of view's own option and drops Zoom.
    EXPECT_FALSE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Aspect Ratio").m_kind12Flag);
    EXPECT_FALSE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Field Of View Y").m_kind12Flag);
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Zoom").m_kind12Flag);
    Edit(camera, kAttributes, "Lock Aspect Ratio", 1.0f);
    Edit(camera, kAttributes, "Use Field Of View Y", 1.0f);
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Aspect Ratio").m_kind12Flag);
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Use Field Of View Y As X").m_kind12Flag);
    EXPECT_FALSE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Zoom").m_kind12Flag);
}

TEST(CameraWrapperTest, OffersSetToCurrentView)
{
    FwdCamera camera;
    std::vector<std::string> actions;
    camera.GetActions(actions);
    // Fatal, because the first entry is read next.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], "Set To Current View");
    // Outside a layer there is no view to take; nothing moves.
    camera.RunAction("Set To Current View", nullptr);
    EXPECT_FLOAT_EQ(camera.GetTransformValue(FwdBaseNode::kPositionX), 0.0f);
}

TEST(CameraWrapperTest, OrbitAndFocusWrappersBindTheirEnvelopes)
{
    FwdOrbitCamera orbit;
    ASSERT_TRUE(orbit.Initialise());
    EXPECT_EQ(orbit.GetName(), "Camera");
    Edit(orbit, kAttributes, "Distance", 4.0f);
    EXPECT_FLOAT_EQ(orbit.GetNode().m_distance.m_value, 4.0f);
    // Not edited, so this is the default zoom, which the plain camera's project test meets again
    // in its projection.
    EXPECT_FLOAT_EQ(orbit.GetNode().m_zoom.m_value, 3.2f);

    FwdCameraFocusNode focus;
    ASSERT_TRUE(focus.Initialise());
    EXPECT_EQ(focus.GetName(), "Camera Focus Target");
    Edit(focus, kAttributes, "Focus Range", 3.0f);
    Edit(focus, kAttributes, "DOF Amount", 0.25f);
    EXPECT_FLOAT_EQ(focus.GetNode().m_focusRange.m_value, 3.0f);
    EXPECT_FLOAT_EQ(focus.GetNode().m_dofAmount.m_value, 0.25f);
}

TEST(CameraGizmoTest, DrawsIconAndFrustumUnlessLookedThrough)
{
    Fwd::CameraNode camera;
    auto* renderer = new RecordingRenderer();
    // The camera owns the renderer from here on; the raw pointer is kept for reading the records
    // and is valid while the camera lives. Setting it beforehand means the camera does not have to
    // make its own.
    camera.m_editorRenderer.reset(renderer);
    camera.m_lockAspectRatio = true;
    // Assigned to the current value directly, since no envelope update runs in this test.
    camera.m_aspectRatio.m_currentValue = 2.0f;
    camera.SetZoom(1.0f);
    camera.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    Scenegraph::RenderContext ctx;
    camera.RenderGizmo(ctx);
    ASSERT_EQ(renderer->m_calls.size(), 2u);
    EXPECT_EQ(renderer->m_calls[0], "DrawIcon 46 0 1.000000");
    EXPECT_EQ(renderer->m_matrices[0], camera.m_worldMatrix);
    EXPECT_EQ(renderer->m_calls[1], "DrawFrustum");
    // 90 degrees vertically: tan 45 = 1, so 10 x 5 x 5 at the camera.
    const Core::Matrix& frustum = renderer->m_matrices[1];
    // The locked aspect of 2 widens X: 5 high times 2 gives 10. The depth is 5 as well.
    EXPECT_NEAR(frustum.m[0][0], 10.0f, 1e-4f);
    EXPECT_NEAR(frustum.m[1][1], 5.0f, 1e-4f);
    EXPECT_NEAR(frustum.m[2][2], 5.0f, 1e-4f);
    // The translation sits in the fourth row, so [3][2] is the camera's Z of 3.
    EXPECT_FLOAT_EQ(frustum.m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(renderer->m_colour.w, 0.7f);

    // Once the context looks through this very camera, its gizmo is left out, and the count stays
    // at the two calls made before.
    ctx.m_camera = &camera;
    camera.RenderGizmo(ctx);
    EXPECT_EQ(renderer->m_calls.size(), 2u);
}

TEST(CameraGizmoTest, MakesItsRendererAtTheFirstGizmo)
{
    Fwd::CameraNode camera;
    Scenegraph::RenderContext ctx;
    camera.RenderGizmo(ctx);
    EXPECT_NE(camera.m_editorRenderer, nullptr);
}

// Reads one channel as a number. The property must exist and be numeric, and channel 0 is what a
// single-valued property uses.
float Channel(FXBase::PropertyManager& node, const char* group, const char* name, uint32_t channel = 0)
{
    return Testing::Number(node, group, name)->GetChannelValue(channel);
}

// Writes all thirteen values as the control interfaces do, then the change
// handler.
void WriteValues(FwdExposedCamera& camera, const std::array<float, 13>& values)
{
    // Channel layout: 0 to 2 position, 3 to 6 orientation with w last, 7 and 8 the X and Y
    // projection scales, 9 and 10 the near and far clip, 11 and 12 the projection offsets.
    FXBase::PropertyNumber* property = Testing::Number(camera, kAttributes, FwdExposedCamera::kValuesName);
    for (uint32_t i = 0; i < values.size(); ++i)
        property->SetChannelValue(values[i], i);
    // Called once after the loop, so the handler sees the complete set and not a half-written one.
    camera.OnPropertyChanged(property);
}

TEST(ExposedCameraWrapperTest, ANewNodeStartsWithValuesFromItsLens)
{
    FwdExposedCamera camera;
    const char* values = FwdExposedCamera::kValuesName;
    // The Y scale is 1 / tan of half the field of view: 3.1716 is 1 / tan(17.5), a view of 35
    // degrees. The X scale is Y divided by the aspect ratio, 3.1716 / 1.777 = 1.7848.
    EXPECT_NEAR(Channel(camera, kAttributes, values, 8), 3.1716f, 1e-4f);
    EXPECT_NEAR(Channel(camera, kAttributes, values, 7), 1.7848f, 1e-4f);
    // The w of an orientation without a turn.
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, values, 6), 1.0f);
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, values, 9), 0.01f);
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, values, 10), 300.0f);
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, values, 11), 0.0f);
    EXPECT_EQ(camera.GetName(), "Camera");
}

TEST(ExposedCameraWrapperTest, WrittenValuesReachTheLensAndTransform)
{
    FwdExposedCamera camera;
    ASSERT_TRUE(camera.Initialise());
    // A heading other than 0 is set first, so the zeros checked below prove that the written
    // orientation replaced it.
    Edit(camera, FwdBaseNode::kTransformGroup, "Rotation Heading", 0.3f);
    WriteValues(camera, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0.1f, 100, 0, 0});
    // Both scales are 1, so the view is twice the arc tangent of 1, 90 degrees, and the aspect
    // ratio is 1 / 1.
    EXPECT_NEAR(Channel(camera, kAttributes, "Field Of View Y"), 90.0f, 1e-4f);
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, "Aspect Ratio"), 1.0f);
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, "Near Clip"), 0.1f);
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, "Far Clip"), 100.0f);
    for (const char* angle : {"Rotation Heading", "Rotation Pitch", "Rotation Bank"})
        EXPECT_FLOAT_EQ(Channel(camera, FwdBaseNode::kTransformGroup, angle), 0.0f) << angle;
    const Fwd::ExposedCameraNode& engine = camera.GetNode();
    EXPECT_FLOAT_EQ(engine.m_nearClip, 0.1f);
    EXPECT_FLOAT_EQ(engine.m_farClip, 100.0f);

    // The principal point offsets have no other property to move.
    WriteValues(camera, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0.1f, 100, 0.1f, -0.1f});
    // The offsets go straight to the engine, and the field of view derived from the unchanged
    // scales must stay at 90.
    EXPECT_FLOAT_EQ(engine.m_projectionOffsetX, 0.1f);
    EXPECT_FLOAT_EQ(engine.m_projectionOffsetY, -0.1f);
    EXPECT_NEAR(Channel(camera, kAttributes, "Field Of View Y"), 90.0f, 1e-4f);
}

// Values from outside may be anything: the orientation is normalised (zero
// meaning no turn), and a value that comes out infinite or NaN is not
// written back.
TEST(ExposedCameraWrapperTest, OutsideValuesAreNormalisedAndNonFiniteOnesKept)
{
    FwdExposedCamera camera;
    ASSERT_TRUE(camera.Initialise());
    const float heading = 0.6f;
    // A turn of 0.6 about Y, stretched to length 3. Normalising divides the 3 out again, so the
    // heading is 0.6 and the engine's y is sin(0.3).
    const float s = 3.0f * std::sin(heading * 0.5f), c = 3.0f * std::cos(heading * 0.5f);
    WriteValues(camera, {0, 0, 0, 0, s, 0, c, 2, 2, 0.1f, 100, 0, 0});
    EXPECT_NEAR(Channel(camera, FwdBaseNode::kTransformGroup, "Rotation Heading"), heading, 1e-5f);
    EXPECT_NEAR(camera.GetNode().m_orientation.y, std::sin(heading * 0.5f), 1e-6f);

    // Four zeros have no direction to normalise, so the orientation becomes the one with w = 1.
    // The aspect ratio is Y over X, here 2 / 0, while the write before it left 2 / 2 = 1.
    WriteValues(camera, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0.1f, 100, 0, 0});
    EXPECT_FLOAT_EQ(Channel(camera, FwdBaseNode::kTransformGroup, "Rotation Heading"), 0.0f);
    EXPECT_FLOAT_EQ(camera.GetNode().m_orientation.w, 1.0f);
    // A zero x scale gives an infinite aspect; the last one stays.
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, "Aspect Ratio"), 1.0f);
}

TEST(ExposedCameraWrapperTest, LensEditsRewriteTheValuesAndCannotBeKeyed)
{
    FwdExposedCamera camera;
    ASSERT_TRUE(camera.Initialise());
    // The opposite direction: 90 degrees gives a Y scale of 1, and the aspect ratio of 2 gives an
    // X scale of 1 / 2 = 0.5. Position Z lands in channel 2 and in the engine.
    Edit(camera, kAttributes, "Field Of View Y", 90.0f);
    Edit(camera, kAttributes, "Aspect Ratio", 2.0f);
    Edit(camera, FwdBaseNode::kTransformGroup, "Position Z", 3.0f);
    const char* values = FwdExposedCamera::kValuesName;
    EXPECT_NEAR(Channel(camera, kAttributes, values, 8), 1.0f, 1e-5f);
    EXPECT_NEAR(Channel(camera, kAttributes, values, 7), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(Channel(camera, kAttributes, values, 2), 3.0f);
    EXPECT_FLOAT_EQ(camera.GetNode().m_position.z, 3.0f);

    for (const char* name : {"Near Clip", "Far Clip", "Field Of View Y", "Aspect Ratio"})
    {
        // Both answers must be no for the lens properties; the transform properties below are
        // asked about animation alone.
        EXPECT_FALSE(Ask(camera, FXBase::kQueryAnimatable, kAttributes, name).m_animatable) << name;
        EXPECT_FALSE(Ask(camera, FXBase::kQueryExposable, kAttributes, name).m_kind15Flag) << name;
    }
    for (const char* name : {"Position X", "Position Y", "Position Z", "Rotation Heading", "Rotation Pitch",
                             "Rotation Bank"})
        EXPECT_FALSE(Ask(camera, FXBase::kQueryAnimatable, FwdBaseNode::kTransformGroup, name).m_animatable)
            << name;
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, values).m_widget, 15);
}

TEST(RegionCameraWrapperTest, PropertiesReachTheEngineCamera)
{
    FwdRegionCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "Camera");
    Edit(camera, kAttributes, "Axis", 1.0f);
    Edit(camera, kAttributes, "Orthographic", 1.0f);
    Edit(camera, kAttributes, "Bottom Right X", 4.0f);
    const Fwd::RegionCameraNode& engine = camera.GetNode();
    EXPECT_EQ(engine.m_axis, 1);
    EXPECT_TRUE(engine.m_orthographic);
    // The far clip and the focal range were not edited, so 300 and 5 are the wrapper's defaults
    // reaching the engine.
    EXPECT_FLOAT_EQ(engine.m_farClip, 300.0f);
    EXPECT_FLOAT_EQ(engine.m_bottomRightX.m_value, 4.0f);
    EXPECT_FLOAT_EQ(engine.m_focalRange.m_value, 5.0f);
    const FXBase::PropertyQuery axis = Ask(camera, FXBase::kQueryOptions, kAttributes, "Axis");
    // Fatal, as entry 2 is read next.
    ASSERT_EQ(axis.m_options.size(), 3u);
    EXPECT_EQ(axis.m_options[2].label, "Z");
}

TEST(MultiCameraWrapperTest, ResolutionsAreHeldTo8192)
{
    FwdMultiCamera multi;
    ASSERT_TRUE(multi.Initialise());
    // A negative width ends at the upper limit and not at 0, while 300 lies within the range and
    // passes unchanged.
    Edit(multi, kAttributes, "Width Resolution", -1.0f);
    Edit(multi, kAttributes, "Height Resolution", 300.0f);
    EXPECT_EQ(multi.GetNode().m_tileWidth, 8192u);
    EXPECT_EQ(multi.GetNode().m_tileHeight, 300u);
}

// A multi camera with a given number of scene cameras linked to it. The rig owns the cameras, and
// the multi camera's input refers to them by pointer. Camera i stands at X = i, so an eye position
// in the filled views tells which camera it came from.
struct MultiRig
{
    Fwd::MultiCameraNode multi;
    std::vector<std::unique_ptr<Scenegraph::CameraNode>> cameras;
    Fwd::CameraViewSet views;

    explicit MultiRig(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            cameras.push_back(std::make_unique<Scenegraph::CameraNode>());
            cameras.back()->m_worldMatrix.SetTranslation(static_cast<float>(i), 0.0f, -5.0f);
            multi.m_cameraNodes.AddNode(cameras.back().get());
        }
    }
};

TEST(MultiCameraTest, TilesFollowTheOutputOrTheSetSize)
{
    MultiRig three(3);
    three.multi.FillViews(three.views, 1920, 1080);
    EXPECT_EQ(three.views.m_viewCount, 3);
    // With no tile size set, the output is divided among the cameras: 1920 / 3 = 640 wide, at the
    // full height of 1080.
    EXPECT_EQ(three.views.m_tileWidth, 640);
    EXPECT_EQ(three.views.m_tileHeight, 1080);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(three.views.m_viewports[i].m_x, 640.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(three.views.m_viewports[i].m_width, 640.0f);
        EXPECT_EQ(three.views.m_projections[i], three.cameras[i]->m_projection);
        EXPECT_FLOAT_EQ(three.views.m_eyePositions[i].x, static_cast<float>(i));
    }
    const Core::Matrix& p = three.views.m_projections[0];
    // The ratio of the Y to the X scale is the aspect the projection was built for. It must be
    // that of the tile, 640 / 1080, and not that of the whole output.
    EXPECT_NEAR(p.m[1][1] / p.m[0][0], 640.0f / 1080.0f, 1e-5f);

    MultiRig five(5);
    five.multi.m_tileWidth = 512;
    five.multi.m_tileHeight = 256;
    five.multi.FillViews(five.views, 1920, 1080);
    // Tiles of the set size run four to a row, and the fifth starts the next row at Y = 256. The
    // fourth spans 1536 to 2048, so the row is not cut at the output width of 1920.
    const float expected[5][2] = {{0, 0}, {512, 0}, {1024, 0}, {1536, 0}, {0, 256}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(five.views.m_viewports[i].m_x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(five.views.m_viewports[i].m_y, expected[i][1]) << i;
    }

    // With no cameras there is no view, and the tile falls back to the whole output, so nothing is
    // divided by a count of zero.
    MultiRig none(0);
    none.multi.FillViews(none.views, 1920, 1080);
    EXPECT_EQ(none.views.m_viewCount, 0);
    EXPECT_EQ(none.views.m_tileWidth, 1920);
    EXPECT_EQ(none.views.m_tileHeight, 1080);
}

TEST(MultiCameraTest, CamerasPastTwelveAreDroppedWithOneReport)
{
    // Has to exist before the views are filled, so that it catches the report.
    TestSupport::ReportCapture reports;
    MultiRig many(14);
    many.multi.FillViews(many.views, 1200, 100);
    // The second fill drops the same two cameras and must stay silent: one report in total, not
    // one for each fill.
    many.multi.FillViews(many.views, 1200, 100);
    EXPECT_EQ(many.views.m_viewCount, Fwd::CameraViewSet::kMaxViews);
    EXPECT_EQ(reports.Count(), 1u);
}

TEST(ProxyCameraWrapperTest, TakesTheLastLayersCameraWhenRendered)
{
    FwdProxyCamera proxy;
    EXPECT_EQ(proxy.GetName(), "Proxy Camera");
    Scenegraph::CameraNode seen;
    FXBase::RenderContext context;
    context.activeCamera = &seen;
    proxy.Render(context);
    // The proxy refers to the very camera in the context; it does not make a copy.
    EXPECT_EQ(proxy.GetNode().m_proxiedCamera, &seen);
}

using CameraProjectTest = Testing::ProjectFixture;

// Builds the project text of one camera. Priority is the one property stored, so the remaining
// settings keep their defaults, which the test below relies on for the projection and the far
// clip.
std::string CameraElement(const char* guid, const char* name, const char* priority)
{
    return std::string("<Effect classId=\"A1F00298-AE71-43C2-B044-72FFE4D19DB0\" name=\"") + name + "\" guid=\"" +
           guid +
           "\" rect=\"0 30 130 52\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Priority\" propertyType=\"1\" numChannels=\"1\" value=\"" +
           priority +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n";
}

TEST_F(CameraProjectTest, TheHigherPriorityCameraOfAProjectIsTheContextCamera)
{
    // The root names its children by guid ahead of the elements that carry those guids, so the
    // links can be resolved only once the layer's nodes have been read.
    const std::string layer =
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/><ChildLink guid=\"C-2\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n" +
        CameraElement("C-1", "Wide", "0") + CameraElement("C-2", "Close", "1") + "</Layer>\n";
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    // The layer's root node is the one that holds the engine scene, so the cast has to succeed
    // before the scene can be reached.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();

    Scenegraph::RenderContext ctx;
    ctx.m_time = 1.0f;
    // The hierarchy is evaluated first; SetupCamera then picks a camera and writes it, with its
    // projection and far clip, into the same context.
    scene.m_root.EvaluateHierarchy(nullptr, ctx);
    scene.SetupCamera(16.0f / 9.0f, ctx);
    auto* camera = dynamic_cast<Fwd::CameraNode*>(ctx.m_camera);
    ASSERT_NE(camera, nullptr);
    // "Close" wins with priority 1 over "Wide" with 0, although "Wide" comes first in both the
    // links and the text.
    EXPECT_EQ(camera->m_name, "Close");
    EXPECT_FLOAT_EQ(camera->GetPriority(), 1.0f);
    // The Y scale of the projection is the default zoom of 3.2, since the project stores none.
    EXPECT_NEAR(ctx.m_projection.m[1][1], 3.2f, 1e-4f);
    EXPECT_FLOAT_EQ(ctx.m_farClip, 300.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX

namespace Halvenmark::FwdFX {
namespace {

TEST(UVCameraTest, NoLensAndOnlyTheConnectedObjects)
{
    Fwd::UVCameraNode camera;
    EXPECT_EQ(camera.GetNodeTypeId(), 23145u);
    // The camera is moved away from the origin so that an identity view afterwards shows that its
    // position is ignored. The aspect of 2 given next must leave the projection untouched in the
    // same way.
    camera.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    camera.BuildProjection(2.0f);
    EXPECT_EQ(camera.m_view, Core::Matrix());
    EXPECT_EQ(camera.m_projection, Core::Matrix());
    EXPECT_FLOAT_EQ(camera.GetNearClip(), 0.0f);
    EXPECT_FLOAT_EQ(camera.GetFarClip(), 100.0f);
    EXPECT_TRUE(camera.IsOrthographic());

    Scenegraph::Node first;
    Scenegraph::Node second;
    Scenegraph::Node third;
    // An empty list includes any object. As soon as something is connected the list decides, and
    // the same third object is turned down below.
    EXPECT_TRUE(camera.IsObjectIncluded(&third));
    camera.m_objectNodes.AddNode(&first);
    camera.m_objectNodes.AddNode(&second);
    EXPECT_TRUE(camera.IsObjectIncluded(&first));
    EXPECT_TRUE(camera.IsObjectIncluded(&second));
    EXPECT_FALSE(camera.IsObjectIncluded(&third));
}

TEST(UVCameraTest, WrapperSwitchesReachTheShaderValues)
{
    FwdUVCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "UV Camera");
    Edit(camera, kAttributes, "Flip X", 1.0f);
    Edit(camera, kAttributes, "UV Channel", 1.0f);
    const Fwd::UVCameraNode& engine = camera.GetNode();
    // Flip X drives element 0; the other two elements must stay at 0.
    EXPECT_EQ(engine.m_flip[0], 1u);
    EXPECT_EQ(engine.m_flip[1], 0u);
    EXPECT_EQ(engine.m_flip[2], 0u);
    EXPECT_EQ(engine.m_uvChannel, 1);
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Flip Y").m_widget, 7);
    EXPECT_EQ(Ask(camera, FXBase::kQueryOptions, kAttributes, "UV Channel").m_options.size(), 2u);
}

TEST_F(CameraProjectTest, TheOlderGutterNameLoadsIntoTheUVBorder)
{
    // The element stores the border under the older property name. Its value of 6 has to arrive
    // both in the property's present name and in the engine node, without the test calling
    // Initialise.
    const std::string text =
        "<Effect classId=\"BFF0D433-EA25-631D-E9E5-D3BC3C3C76BE\" name=\"UV Camera\" guid=\"U-1\" rect=\"0 0 130 22\">\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"Gutter Fill Amount (Pixels)\" propertyType=\"1\" numChannels=\"1\" value=\"6\" locked=\"0\" "
        "groupVisible=\"0\"></PRP>\n"
        "</GRP></PropertyManager>\n"
        "</Effect>\n";
    Core::Ref<FXBase::Node> node = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* camera = dynamic_cast<FwdUVCamera*>(node.Get());
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(Channel(*camera, kAttributes, "UV Border (Pixels)"), 6.0f);
    EXPECT_EQ(camera->GetNode().m_uvBorderPixels, 6);
}

} // namespace
} // namespace Halvenmark::FwdFX

namespace Halvenmark::FwdFX {
namespace {

TEST(CameraMatchMoveWrapperTest, LensAndFocusReachTheEngineCamera)
{
    FwdCameraMatchMove camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "Camera Match Move");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    // These three settings are edited; the near clip, zoom and focal range checked further down
    // are left alone and show the defaults arriving.
    Edit(camera, kAttributes, "Orthographic", 1.0f);
    Edit(camera, kAttributes, "Far Clip", 500.0f);
    Edit(camera, kAttributes, "Display Head Index", 2.0f);
    const Fwd::CameraMatchMoveNode& engine = camera.GetNode();
    EXPECT_TRUE(engine.m_orthographic);
    EXPECT_FLOAT_EQ(engine.m_nearClip, 0.01f);
    EXPECT_FLOAT_EQ(engine.m_farClip, 500.0f);
    EXPECT_EQ(engine.m_displayHeadIndex, 2);
    EXPECT_FLOAT_EQ(engine.m_zoom.m_value, 3.2f);
    EXPECT_FLOAT_EQ(engine.m_focalRange.m_value, 8.0f);
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Orthographic").m_widget, 7);
    // Both clip ranges are checked at the top, 100000 for the far clip and 10000 for the near
    // clip. The lower end of 0.0001 keeps the far clip above zero.
    const FXBase::PropertyQuery far = Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip");
    EXPECT_FLOAT_EQ(far.m_min, 0.0001f);
    EXPECT_FLOAT_EQ(far.m_max, 100000.0f);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Near Clip").m_max, 10000.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
