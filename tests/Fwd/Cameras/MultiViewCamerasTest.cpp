// The multi-view cameras' settings and views without a GPU: type codes,
// envelopes, the cube-face and strip views they give the render layer, the
// values their resolves send and the halves stereo outputs are drawn into.
#include "Fwd/Cameras/PanoramaCameraNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Fwd/Cameras/CylindricalCameraNode.h"
#include "Fwd/Cameras/FishEyeCameraNode.h"
#include "Fwd/Cameras/MultiCameraNode.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

// Where a view looks in the camera's space: the view's +Z turned back by
// its inverse.
Core::Vector3 LooksAlong(const Core::Matrix& inverseView)
{
    // The point one unit ahead and the origin both go through the inverse, and their difference
    // cancels any translation it carries. The result is a pure direction, even for a view that
    // also moves the eye.
    Core::Vector3 forward;
    Core::Vector3TransformPoint(forward, Core::Vector3(0.0f, 0.0f, 1.0f), inverseView);
    Core::Vector3 origin;
    Core::Vector3TransformPoint(origin, Core::Vector3(0.0f, 0.0f, 0.0f), inverseView);
    return Core::Vector3(forward.x - origin.x, forward.y - origin.y, forward.z - origin.z);
}

// The tolerance allows for the rounding that inverting and multiplying leave behind. A failure is
// reported at the lines in here, so callers that loop add a SCOPED_TRACE to show which view was
// wrong.
void ExpectDirection(const Core::Vector3& got, float x, float y, float z)
{
    EXPECT_NEAR(got.x, x, 1e-5f);
    EXPECT_NEAR(got.y, y, 1e-5f);
    EXPECT_NEAR(got.z, z, 1e-5f);
}

std::vector<std::string> EnvelopeNames(Scenegraph::BaseNode& node)
{
    // The slots start as null and the loop runs to the returned count, so that count must not
    // exceed the slots written. The order is kept, which makes comparing two lists a check on
    // order as well as on names.
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    return names;
}

TEST(MultiViewCamerasTest, TypeCodesCountTheCameraPrimeAsTheirFamilySays)
{
    PanoramaCameraNode panorama;
    FishEyeCameraNode fisheye;
    CylindricalCameraNode cylinder;
    // The codes are products: 26835 = 3 x 5 x 1789, 31485 = 3 x 5 x 2099, and 136725 = 3 x 5 x 5 x
    // 1823. The kinds asked for below are factors of these, and the cylinder's code counts the 5
    // twice.
    EXPECT_EQ(panorama.GetNodeTypeId(), 26835u);
    EXPECT_EQ(fisheye.GetNodeTypeId(), 31485u);
    EXPECT_EQ(cylinder.GetNodeTypeId(), 136725u);
    // The list type is spelled out because pointers to three different classes in plain braces
    // have no common type to deduce.
    for (Scenegraph::BaseCameraNode* camera :
         std::initializer_list<Scenegraph::BaseCameraNode*>{&panorama, &fisheye, &cylinder})
    {
        EXPECT_TRUE(camera->IsAKindOf(5));
        EXPECT_FALSE(camera->UsesViewportAspect());
    }
    EXPECT_TRUE(panorama.IsAKindOf(1789));
    EXPECT_TRUE(fisheye.IsAKindOf(2099));
    EXPECT_TRUE(cylinder.IsAKindOf(1823));
}

TEST(MultiViewCamerasTest, EnvelopesFollowTheCamerasOwn)
{
    Scenegraph::CameraNode plain;
    // The base list is read from a plain camera rather than written out here. A change to the
    // envelopes all cameras share then leaves this test valid, and what it pins is the names added
    // after them and their order.
    std::vector<std::string> camera = EnvelopeNames(plain);
    PanoramaCameraNode panorama;
    std::vector<std::string> expected = camera;
    for (const char* name : {"Interoccular Distance", "Convergence Distance", "Max Near Separation", "VR180 Mask Angle",
                             "VR180 Warp Amount", "VR180 Zoom", "Mesh U Scale", "Mesh V Scale"})
        expected.push_back(name);
    EXPECT_EQ(EnvelopeNames(panorama), expected);
    FishEyeCameraNode fisheye;
    expected = camera;
    expected.push_back("Angle");
    EXPECT_EQ(EnvelopeNames(fisheye), expected);
    CylindricalCameraNode cylinder;
    // The cylinder adds no envelope of its own, so its list must equal the plain camera's exactly.
    EXPECT_EQ(EnvelopeNames(cylinder), camera);
}

TEST(MultiViewCamerasTest, CubeFacesLookAlongTheCubeMapsAxes)
{
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int32_t face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        Core::Matrix inverse;
        // A view matrix takes camera space into view space, so it is inverted to find where the
        // view's +Z points. Face 0 must give +X, face 1 must give -X, and so on through the table.
        inverse.Invert(Scenegraph::PanoramaCameraNode::GetCubeFaceViewTransform(face), false);
        ExpectDirection(LooksAlong(inverse), axes[face][0], axes[face][1], axes[face][2]);
        EXPECT_EQ(Scenegraph::FishEyeCameraNode::GetCubeFaceViewTransform(face),
                  Scenegraph::PanoramaCameraNode::GetCubeFaceViewTransform(face));
    }
    // -1 and 6 lie just past either end of the valid faces. An index out of range gives a
    // default-constructed matrix instead of reading beyond a table.
    for (int32_t outside : {-1, 6, 100})
        EXPECT_EQ(Scenegraph::PanoramaCameraNode::GetCubeFaceViewTransform(outside), Core::Matrix());
}

// Mono: six views on a 4 x 2 atlas; stereo: twelve on 4 x 3, the second
// eye from square 6, with the same face views. Culling grows by the eye
// separation in both.
TEST(MultiViewCamerasTest, PanoramaViewsTileTheAtlasFourFacesToARow)
{
    for (int32_t stereo : {0, 1})
    {
        SCOPED_TRACE(stereo);
        PanoramaCameraNode camera;
        camera.m_stereoscopic = stereo;
        camera.m_cubeFaceResolution = 100;
        camera.m_nearClip = 0.5f;
        camera.m_farClip = 50.0f;
        // The negative separation must arrive in the view set with its sign intact, as checked
        // below.
        camera.m_interoccularDistance.m_currentValue = -0.065f;
        // The projection is built before the views are filled, because the views are compared with
        // the camera's own m_projection. The aspect of 2 must have no effect: a cube face spans 90
        // degrees both ways, so both scales are 1 / tan(45 degrees) = 1.
        camera.BuildProjection(2.0f);
        CameraViewSet views;
        camera.FillViews(views, Core::Vector3(1.0f, 2.0f, 3.0f));
        const int32_t count = stereo ? 12 : 6;
        // The count is asserted, not just expected, so that a wrong one ends the test before the
        // per-view arrays are indexed.
        ASSERT_EQ(views.m_viewCount, count);
        EXPECT_EQ(views.m_wrapViews, 1);
        EXPECT_FLOAT_EQ(views.m_interocularDistance, -0.065f);
        EXPECT_EQ(views.m_tileWidth, 100);
        EXPECT_EQ(views.m_tileHeight, 100);
        // A quarter turn, square.
        EXPECT_NEAR(camera.m_projection.m[0][0], 1.0f, 1e-6f);
        EXPECT_NEAR(camera.m_projection.m[1][1], 1.0f, 1e-6f);
        for (int32_t n = 0; n < count; ++n)
        {
            SCOPED_TRACE(n);
            // The second eye repeats the faces in the same order: view 7 is face 1 of eye 1, as 7
            // % 6 = 1 and 7 / 6 = 1.
            const int32_t face = n % 6;
            EXPECT_EQ(views.m_views[n], Scenegraph::PanoramaCameraNode::GetCubeFaceViewTransform(face));
            EXPECT_EQ(views.m_projections[n], camera.m_projection);
            EXPECT_EQ(views.m_viewProjections[n], views.m_views[n] * camera.m_projection);
            // Squares fill row by row. View 5 sits at (100, 100), and view 6, the first of the
            // second eye, follows at (200, 100) on the same row, so an eye does not start a new
            // row.
            EXPECT_FLOAT_EQ(views.m_viewports[n].m_x, float((n % 4) * 100));
            EXPECT_FLOAT_EQ(views.m_viewports[n].m_y, float((n / 4) * 100));
            EXPECT_FLOAT_EQ(views.m_viewports[n].m_width, 100.0f);
            EXPECT_FLOAT_EQ(views.m_viewports[n].m_maxDepth, 1.0f);
            EXPECT_EQ(views.m_eyeIndices[n], n / 6);
            // Both eyes get the same position. The separation travels in m_interocularDistance and
            // is not added to the eye positions.
            EXPECT_EQ(views.m_eyePositions[n], Core::Vector4(1.0f, 2.0f, 3.0f, 1.0f));
            EXPECT_FLOAT_EQ(views.m_nearClips[n], 0.5f);
            EXPECT_FLOAT_EQ(views.m_farClips[n], 50.0f);
        }
    }
}

TEST(MultiViewCamerasTest, SetUpViewsFillsTheContextsCameraViews)
{
    PanoramaCameraNode camera;
    RenderContext ctx;
    ctx.m_cameraPosition = Core::Vector3(4.0f, 5.0f, 6.0f);
    camera.SetUpViews(ctx);
    EXPECT_EQ(ctx.m_cameraViewSet.m_viewCount, 6);
    // Index 5 is the last face, so the position has to reach the end of the set and not just its
    // first view. The w of 1 marks it as a point.
    EXPECT_EQ(ctx.m_cameraViewSet.m_eyePositions[5], Core::Vector4(4.0f, 5.0f, 6.0f, 1.0f));
    FishEyeCameraNode fisheye;
    fisheye.SetUpViews(ctx);
    EXPECT_EQ(ctx.m_cameraViewSet.m_viewCount, 6);
    CylindricalCameraNode cylinder;
    // The same context serves three cameras in turn. A count of 4 here shows that a set-up
    // replaces the views left by the camera before it; adding to them would give 16.
    cylinder.SetUpViews(ctx);
    EXPECT_EQ(ctx.m_cameraViewSet.m_viewCount, 4);
}

TEST(MultiViewCamerasTest, StereoHalvesSplitTheOutputByLayout)
{
    // The width of 101 shows the rounding: 101 / 2 = 50 in whole pixels, so the right half starts
    // at 50, is 50 wide, and leaves the last column undrawn. With a single eye the layout is
    // ignored and the whole output is used.
    struct Case
    {
        int32_t layout, eye, eyes;
        uint32_t width, height;
        float x, y, w, h;
    };
    const Case cases[] = {
        {PanoramaCameraNode::kTopBottom, 0, 2, 4096, 4096, 0, 0, 4096, 2048},
        {PanoramaCameraNode::kTopBottom, 1, 2, 4096, 4096, 0, 2048, 4096, 2048},
        {PanoramaCameraNode::kSideBySide, 0, 2, 4096, 2048, 0, 0, 2048, 2048},
        {PanoramaCameraNode::kSideBySide, 1, 2, 4096, 2048, 2048, 0, 2048, 2048},
        {PanoramaCameraNode::kSideBySide, 1, 2, 101, 50, 50, 0, 50, 50},
        {PanoramaCameraNode::kTopBottom, 0, 1, 640, 480, 0, 0, 640, 480},
    };
    for (const Case& c : cases)
    {
        const Platform::Gpu::Viewport v = PanoramaCameraNode::EyeViewport(c.layout, c.eye, c.eyes, c.width, c.height);
        // Exact comparison is fine here, as whole numbers of this size are held exactly in a
        // float.
        EXPECT_EQ(v.topLeftX, c.x);
        EXPECT_EQ(v.topLeftY, c.y);
        EXPECT_EQ(v.width, c.w);
        EXPECT_EQ(v.height, c.h);
        EXPECT_EQ(v.minDepth, 0.0f);
        EXPECT_EQ(v.maxDepth, 1.0f);
    }
}

// The mask angle in degrees over 180; zoom as 1 / (zoom + 1), a zoom of -1
// standing in as the nearest usable denominator rather than dividing by 0.
TEST(MultiViewCamerasTest, ResolveValuesFromTheEnvelopes)
{
    struct Case
    {
        float mask, zoom;
        float warpAngle, zoomSent;
    };
    // A zoom of 3 sends 1 / (3 + 1) = 0.25. A zoom of -2 sends 1 / (-2 + 1) = -1, so a negative
    // denominator is kept, and a zoom of -1 gives 1e6, which means a denominator of 1e-6.
    const Case cases[] = {
        {90.0f, 1.0f, 0.5f, 0.5f}, {100.0f, 0.0f, 100.0f / 180.0f, 1.0f}, {180.0f, -1.0f, 1.0f, 1e6f},
        {0.0f, -2.0f, 0.0f, -1.0f}, {45.0f, 3.0f, 0.25f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zoom);
        PanoramaCameraNode camera;
        camera.m_vr180MaskAngle.m_currentValue = c.mask;
        camera.m_vr180Zoom.m_currentValue = c.zoom;
        camera.m_vr180WarpAmount.m_currentValue = 0.75f;
        // U and V get different values so that swapping them on the way to the parameters would
        // fail the test.
        camera.m_meshUScale.m_currentValue = 2.0f;
        camera.m_meshVScale.m_currentValue = 3.0f;
        const PanoramaCameraNode::ResolveParameters p = camera.GetResolveParameters();
        EXPECT_NEAR(p.m_warpAngle, c.warpAngle, 1e-6f);
        EXPECT_FLOAT_EQ(p.m_zoom, c.zoomSent);
        EXPECT_TRUE(std::isfinite(p.m_zoom));
        EXPECT_FLOAT_EQ(p.m_warpAmount, 0.75f);
        EXPECT_EQ(p.m_meshUvScale, Core::Vector2(2.0f, 3.0f));
    }
}

TEST(MultiViewCamerasTest, ProjectionModesNameTheirTechniques)
{
    // The position in this table is the mode number, so reordering the modes changes which
    // technique a stored number selects.
    const char* expected[] = {"CubeToPanorama", "CubeTo180",       "CubeToCube61", "CubeToCube32",
                              "CubeToCube23",   "CubeTo180Warped", "CubeToMesh",   "CubeToMeshUV"};
    for (int32_t mode = 0; mode < 8; ++mode)
        EXPECT_STREQ(PanoramaCameraNode::ProjectionTechnique(mode), expected[mode]);
    // A mode just outside 0 to 7, on either side, gives a null name, so callers have to test the
    // result before using it as a string.
    EXPECT_EQ(PanoramaCameraNode::ProjectionTechnique(8), nullptr);
    EXPECT_EQ(PanoramaCameraNode::ProjectionTechnique(-1), nullptr);
}

TEST(MultiViewCamerasTest, PanoramaListsItsObjectInputFirst)
{
    PanoramaCameraNode camera;
    Core::NodeInput* inputs[8] = {};
    const int32_t count = camera.GetInputs(inputs, 8);
    // At least three inputs are required, not exactly three, because three are read below and a
    // node may list others after them.
    ASSERT_GE(count, 3);
    EXPECT_EQ(inputs[0], &camera.m_cameraObjectInput);
    EXPECT_EQ(inputs[1], &camera.m_includedObjects);
    EXPECT_EQ(inputs[2], &camera.m_excludedObjects);
}

// The fisheye sends its angle in radians; it never widens culling although
// its views wrap around it.
TEST(MultiViewCamerasTest, FisheyeAngleAndViews)
{
    FishEyeCameraNode camera;
    EXPECT_FLOAT_EQ(camera.m_angle.m_currentValue, 180.0f);
    EXPECT_NEAR(camera.GetFishEyeAngleRadians(), 3.1415927f, 1e-6f);
    // Angles above a half turn are passed on without being capped: 220 x pi / 180 is about 3.8397.
    camera.m_angle.m_currentValue = 220.0f;
    EXPECT_NEAR(camera.GetFishEyeAngleRadians(), 3.8397f, 1e-4f);
    camera.m_cubeFaceResolution = 64;
    // The aspect of 1.5 is given, but the tiles checked below are still spaced 64 apart both
    // across and down.
    camera.BuildProjection(1.5f);
    CameraViewSet views;
    camera.FillViews(views, Core::Vector3());
    ASSERT_EQ(views.m_viewCount, 6);
    EXPECT_EQ(views.m_wrapViews, 1);
    EXPECT_EQ(views.m_interocularDistance, 0.0f);
    // Four faces fill the first row and the last two start the second, the same arrangement as the
    // panorama's mono atlas.
    const float squares[6][2] = {{0, 0}, {64, 0}, {128, 0}, {192, 0}, {0, 64}, {64, 64}};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(views.m_viewports[i].m_x, squares[i][0]);
        EXPECT_FLOAT_EQ(views.m_viewports[i].m_y, squares[i][1]);
        EXPECT_EQ(views.m_eyeIndices[i], 0);
        EXPECT_EQ(views.m_views[i], Scenegraph::PanoramaCameraNode::GetCubeFaceViewTransform(i));
    }
}

// Four views a quarter turn apart across a 4s x s strip: +Z, +X, -Z, -X;
// the clips keep the view set's reset values.
TEST(MultiViewCamerasTest, CylinderViewsTurnAQuarterEachAcrossTheStrip)
{
    CylindricalCameraNode camera;
    camera.SetCubeFaceResolution(50);
    camera.BuildProjection(1.0f);
    CameraViewSet views;
    camera.FillViews(views, Core::Vector3(0.0f, 1.0f, 0.0f));
    ASSERT_EQ(views.m_viewCount, 4);
    EXPECT_EQ(views.m_wrapViews, 1);
    EXPECT_EQ(views.m_tileWidth, 50);
    const float axes[4][3] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // The set's stored inverses are used directly, so this checks that FillViews wrote them as
        // well as the directions.
        ExpectDirection(LooksAlong(views.m_inverseViews[i]), axes[i][0], axes[i][1], axes[i][2]);
        EXPECT_FLOAT_EQ(views.m_viewports[i].m_x, float(50 * i));
        EXPECT_FLOAT_EQ(views.m_viewports[i].m_y, 0.0f);
        EXPECT_FLOAT_EQ(views.m_nearClips[i], 0.01f);
        EXPECT_FLOAT_EQ(views.m_farClips[i], 200.0f);
    }
    // View 1 looks where the panorama's face 0 looks.
    Core::Matrix face0;
    face0.Invert(Scenegraph::PanoramaCameraNode::GetCubeFaceViewTransform(0), false);
    const Core::Vector3 a = LooksAlong(views.m_inverseViews[1]), b = LooksAlong(face0);
    ExpectDirection(a, b.x, b.y, b.z);
}

TEST(MultiViewCamerasTest, CylinderGivesDepthOfFieldNoFocus)
{
    CylindricalCameraNode camera;
    // Both envelopes are set to non-zero values, so the zeros expected below cannot simply be what
    // the envelopes held.
    camera.m_focalPlaneDistance.m_currentValue = 12.0f;
    camera.m_focalRange.m_currentValue = 4.0f;
    const Scenegraph::CameraFocusParameters focus = camera.GetFocusParameters(0.0f);
    for (float value : {focus.m_focalPlaneDistance, focus.m_focalRange, focus.m_inFocusRange, focus.m_bluriness})
        EXPECT_EQ(value, 0.0f);
}

// Below 1 or wider than a device texture in four: brought into range with
// a report; 4096 (a 16384-wide strip) is accepted as it is.
TEST(MultiViewCamerasTest, CylinderFaceResolutionIsBroughtIntoRange)
{
    struct Case
    {
        int32_t given, kept;
        bool reported;
    };
    // The limit follows from the strip: four faces of 4096 make 16384, while 4097 would need
    // 16388. Both limits are tried along with a value just outside them.
    const Case cases[] = {{4096, 4096, false}, {1, 1, false},    {1024, 1024, false},
                          {0, 1, true},        {-5, 1, true},    {4097, 4096, true},
                          {100000, 4096, true}};
    EXPECT_EQ(CylindricalCameraNode::GetMaxCubeFaceResolution(), 4096);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        CylindricalCameraNode camera;
        // A new capture for each case keeps a report from one resolution from counting for the
        // next. The check works both ways, so an accepted value must also stay silent.
        TestSupport::ReportCapture reports;
        camera.SetCubeFaceResolution(c.given);
        EXPECT_EQ(camera.m_cubeFaceResolution, c.kept);
        EXPECT_EQ(reports.Contains("cube face resolution"), c.reported);
    }
    // A value written past the setter still gives a strip the device holds.
    CylindricalCameraNode camera;
    // Writing the field directly skips the setter's check, so FillViews has to bring the value
    // into range itself: 0 gives a tile one pixel wide.
    camera.m_cubeFaceResolution = 0;
    CameraViewSet views;
    camera.FillViews(views, Core::Vector3());
    EXPECT_EQ(views.m_tileWidth, 1);
}

// The icon the editor draws for the cameras that see all around them.
class IconRecorder : public Scenegraph::EditorObjectRenderer
{
public:
    void DrawIcon(Scenegraph::RenderContext&, int32_t icon, const Core::Matrix& world, int32_t mode,
                  float scale) override
    {
        // The icons are appended, so their number counts the calls, while the other fields keep
        // just the latest call's arguments.
        m_icons.push_back(icon);
        m_world = world;
        m_mode = mode;
        m_scale = scale;
    }
    std::vector<int32_t> m_icons;
    Core::Matrix m_world;
    // The starting mode and scale differ from the 0 and 1 the test expects, so a match has to come
    // from a real call.
    int32_t m_mode = -1;
    float m_scale = 0.0f;
};

TEST(MultiViewCamerasTest, PanoramaAndFisheyeGizmosDrawTheirIconUnlessLookedThrough)
{
    PanoramaCameraNode panorama;
    FishEyeCameraNode fisheye;
    for (Scenegraph::BaseCameraNode* camera : std::initializer_list<Scenegraph::BaseCameraNode*>{&panorama, &fisheye})
    {
        auto recorder = std::make_unique<IconRecorder>();
        // The reference is taken before the pointer is moved into the camera, which then owns the
        // recorder. It stays usable for as long as the camera keeps that renderer.
        IconRecorder& icons = *recorder;
        camera->m_editorRenderer = std::move(recorder);
        camera->m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        RenderContext ctx;
        camera->RenderGizmo(ctx);
        ASSERT_EQ(icons.m_icons, std::vector<int32_t>{47});
        EXPECT_EQ(icons.m_world, camera->m_worldMatrix);
        EXPECT_EQ(icons.m_mode, 0);
        EXPECT_EQ(icons.m_scale, 1.0f);
        // Once the context's camera is the one drawing, the second call must add no icon, so the
        // count stays at 1 from the first call.
        ctx.m_camera = camera;
        camera->RenderGizmo(ctx);
        EXPECT_EQ(icons.m_icons.size(), 1u);
    }
}

// The multi camera's tiles go to the camera view set, which the scene then
// copies into the frame's views; written straight into the frame's views
// they would be overwritten by that copy.
TEST(MultiCameraNodeViewsTest, SetUpViewsFillsTheCameraViewSetOnly)
{
    MultiCameraNode multi;
    Scenegraph::CameraNode first;
    Scenegraph::CameraNode second;
    multi.m_cameraNodes.AddNode(&first);
    multi.m_cameraNodes.AddNode(&second);
    RenderContext ctx;
    // The frame's set is reset first so that its count has a known starting point, which is then
    // compared after the set-up instead of assuming a number.
    ctx.m_viewSet.Reset();
    const int32_t framesViews = ctx.m_viewSet.m_viewCount;
    multi.SetUpViews(ctx);
    // Two child cameras give two views, one for each node added.
    EXPECT_EQ(ctx.m_cameraViewSet.m_viewCount, 2);
    EXPECT_EQ(ctx.m_viewSet.m_viewCount, framesViews);
}

} // namespace
} // namespace Halvenmark::Fwd
