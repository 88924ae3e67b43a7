/*
 * Checks the lens, placement, focus and selection rules of the camera nodes by writing their
 * fields directly and reading back the matrices that BuildProjection leaves in m_projection and
 * m_view. Points are row vectors, multiplied by the view and then the projection, with translation
 * in row 3 and the camera looking along its own +Z. The view comes from m_worldMatrix, so a test
 * places its camera first and builds afterwards. Small helpers turn a matrix back into an angle, a
 * screen position, an eye point or a forward axis, which keeps the expected numbers geometric.
 */
#include "Scenegraph/Cameras/CameraNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Scenegraph/Cameras/ExposedCameraNode.h"
#include "Scenegraph/Cameras/OrbitCameraNode.h"
#include "Scenegraph/Cameras/ProxyCameraNode.h"
#include "Scenegraph/Graph/Scene.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;

constexpr float kRadiansPerDegree = 0.017453292519943295f;

float DegreesOf(float radians)
{
    return radians / kRadiansPerDegree;
}

// The vertical angle a perspective projection was built with.
float VerticalAngleOf(const Core::Matrix& projection)
{
    // The y scale of a perspective matrix is the cotangent of half the vertical angle, so a scale
    // of 1 reads back as 90 degrees and a scale of 3 as 36.87.
    return DegreesOf(2.0f * std::atan(1.0f / projection.m[1][1]));
}

// Normalised device x and y of a world point seen through the camera.
Core::Vector2 Project(const BaseCameraNode& camera, const Core::Vector3& point)
{
    // Row vectors apply the left factor first: world to camera space, then camera to clip space.
    // BuildProjection must have run since the last change to the camera, because both matrices are
    // read as they stand.
    const Core::Matrix m = camera.m_view * camera.m_projection;
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = point.x * m.m[0][c] + point.y * m.m[1][c] + point.z * m.m[2][c] + m.m[3][c];
    // The divisor is clip-space w: the depth in front of a perspective camera, but 1 for an
    // orthographic one. A point in the camera's own plane would divide by zero in perspective, so
    // callers pick points ahead of it.
    return {out[0] / out[3], out[1] / out[3]};
}

// Writes the key value and the current value together, so the number holds both for code that
// reads the current value directly, as in PlaceOrbit, and for code that evaluates the envelope
// first.
void SetTransform(Node& node, Node::TransformEnvelope which, float value)
{
    node.m_transform[which].m_value = value;
    node.m_transform[which].m_currentValue = value;
}

TEST(CameraNodeTest, TypeCodeAndEngineDefaults)
{
    CameraNode camera;
    EXPECT_EQ(camera.GetNodeTypeId(), 75u);
    EXPECT_FLOAT_EQ(camera.GetZoom(), 3.0f);
    EXPECT_FLOAT_EQ(camera.GetNearClip(), 0.01f);
    EXPECT_FLOAT_EQ(camera.GetFarClip(), 200.0f);
    // A new camera takes its angle from the zoom: 2 * atan(1 / 3) is 36.87 degrees.
    EXPECT_NEAR(camera.GetFieldOfViewY(), 36.87f, 0.01f);
    for (const char* name : {"Zoom", "Field Of View Y", "Focal Plane Distance", "Focal Range", "Focal Bluriness",
                             "Priority", "Aspect Ratio", "Film Offset X", "Film Offset Y"})
        EXPECT_NE(camera.GetEnvelope(name), nullptr) << name;
    EXPECT_EQ(camera.GetViewOffsetTransform(), Core::Matrix());
}

TEST(CameraNodeTest, FieldOfViewFromZoomOrValue)
{
    // The zoom is the cotangent of half the angle. kDefaultZoom gives 34.71 degrees, not the 36.87
    // of a new camera, so the constant and the starting zoom of 3 are different values. At zoom 0
    // the formula reaches its limit of 180 degrees.
    CameraNode camera;
    camera.SetZoom(CameraNode::kDefaultZoom);
    EXPECT_NEAR(camera.GetFieldOfViewY(), 34.71f, 0.01f);
    camera.SetZoom(1.0f);
    EXPECT_NEAR(camera.GetFieldOfViewY(), 90.0f, 1e-4f);
    camera.SetZoom(0.0f);
    EXPECT_NEAR(camera.GetFieldOfViewY(), 180.0f, 1e-4f);
    // The zoom is still 0 here, so reading 35 shows that the switch makes the explicit angle
    // replace the zoom altogether.
    camera.m_useFieldOfView = true;
    camera.m_fieldOfViewY.m_currentValue = 35.0f;
    EXPECT_FLOAT_EQ(camera.GetFieldOfViewY(), 35.0f);
}

TEST(CameraNodeTest, PerspectiveProjectionFollowsTheLensFormula)
{
    CameraNode camera;
    camera.SetZoom(2.0f);
    camera.m_nearClip = 0.5f;
    camera.m_farClip = 100.0f;
    camera.BuildProjection(1.5f);
    const Core::Matrix& p = camera.m_projection;
    // With the field of view from the zoom, the y scale is the zoom itself.
    EXPECT_NEAR(p.m[1][1], 2.0f, 1e-5f);
    EXPECT_NEAR(p.m[0][0], 2.0f / 1.5f, 1e-5f);
    // Depth runs from 0 at the near plane to 1 at the far plane. With near 0.5 and far 100, a
    // point at z = 100 gives (100 * 100 - 0.5 * 100) / 99.5 = 100, and dividing by w = 100 leaves
    // 1; at z = 0.5 the two terms cancel to 0.
    EXPECT_NEAR(p.m[2][2], 100.0f / 99.5f, 1e-6f);
    // This entry copies the view depth into w, which is what makes the later division shrink
    // distant things. Its positive sign goes with a camera looking along +Z.
    EXPECT_FLOAT_EQ(p.m[2][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -0.5f * 100.0f / 99.5f, 1e-6f);
    EXPECT_FLOAT_EQ(p.m[3][3], 0.0f);
}

TEST(CameraNodeTest, HorizontalFieldOfViewOnAWideViewport)
{
    CameraNode camera;
    camera.m_useFieldOfView = true;
    camera.m_fieldOfViewAsX = true;
    camera.m_fieldOfViewY.m_currentValue = 90.0f;
    camera.BuildProjection(2.0f);
    // The 90 degrees now span the width. Half the width is tan(45) = 1 at unit depth, half the
    // height is 1 / 2 at aspect 2, and 2 * atan(0.5) is 53.13 degrees.
    EXPECT_NEAR(VerticalAngleOf(camera.m_projection), 53.13f, 0.01f);
    // Without the field-of-view switch the "as X" flag means nothing.
    camera.m_useFieldOfView = false;
    camera.SetZoom(1.0f);
    camera.BuildProjection(2.0f);
    EXPECT_NEAR(VerticalAngleOf(camera.m_projection), 90.0f, 1e-3f);
}

TEST(CameraNodeTest, OrthographicProjectionAndItsZoomFloor)
{
    CameraNode camera;
    camera.m_orthographic = true;
    camera.m_nearClip = 1.0f;
    camera.m_farClip = 5.0f;
    camera.SetZoom(0.5f);
    camera.BuildProjection(2.0f);
    const Core::Matrix& p = camera.m_projection;
    // An orthographic view is 2 / zoom units high, so zoom 0.5 gives 4 units and a y scale of 0.5.
    // Aspect 2 makes it 8 units wide, hence 0.25. Depth is (z - 1) / (5 - 1), which gives the 0.25
    // and -0.25 below.
    EXPECT_FLOAT_EQ(p.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(p.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(p.m[2][2], 0.25f);
    EXPECT_FLOAT_EQ(p.m[3][2], -0.25f);
    EXPECT_FLOAT_EQ(p.m[3][3], 1.0f);
    // A zoom of zero or less would give an infinite or mirrored view. NaN needs its own case
    // because a comparison with NaN is false, so a plain "zoom < floor" test would let it through.
    for (float zoom : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(zoom);
        camera.SetZoom(zoom);
        camera.BuildProjection(1.0f);
        // A view 2000 units high.
        EXPECT_FLOAT_EQ(camera.m_projection.m[1][1], 0.001f);
    }
}

TEST(CameraNodeTest, LockedAspectIgnoresTheViewport)
{
    CameraNode camera;
    camera.m_lockAspectRatio = true;
    camera.m_aspectRatio.m_currentValue = 2.0f;
    // Two different viewport aspects must give exactly the same matrix. The last check ties that
    // matrix to the locked aspect of 2: the x scale is half the y scale.
    camera.BuildProjection(1.0f);
    const Core::Matrix locked = camera.m_projection;
    camera.BuildProjection(0.5f);
    EXPECT_EQ(camera.m_projection, locked);
    EXPECT_NEAR(locked.m[0][0] * 2.0f, locked.m[1][1], 1e-5f);
}

TEST(CameraNodeTest, FilmOffsetShiftsTheImageByHalfItsWidthInBothModes)
{
    for (bool orthographic : {false, true})
    {
        SCOPED_TRACE(orthographic);
        CameraNode camera;
        camera.m_orthographic = orthographic;
        // Puts the world origin 10 units straight ahead, so it lands at the centre of the image
        // until the film offset moves it.
        camera.m_worldMatrix.SetTranslation(0.0f, 0.0f, -10.0f);
        camera.BuildProjection(16.0f / 9.0f);
        const Core::Vector2 centred = Project(camera, Core::Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_NEAR(centred.x, 0.0f, 1e-5f);
        // Normalised x runs from -1 to 1, so moving the centre to 1 is half the image width. In
        // perspective the shift has to survive the division by w = 10, while in orthographic mode
        // w is 1; the loop holds both modes to the same result.
        camera.m_filmOffsetX.m_currentValue = 1.0f;
        camera.BuildProjection(16.0f / 9.0f);
        const Core::Vector2 shifted = Project(camera, Core::Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_NEAR(shifted.x, 1.0f, 1e-5f);
        EXPECT_NEAR(shifted.y, 0.0f, 1e-5f);
    }
}

TEST(CameraNodeTest, ViewIsTheInverseOfTheWorldMatrix)
{
    CameraNode camera;
    camera.m_worldMatrix.SetRotationY(0.5f);
    // The position goes straight into row 3 so that the rotation set above stays in place. Having
    // both matters: an inverse that merely negated the translation would pass without the
    // rotation.
    camera.m_worldMatrix.m[3][0] = 3.0f;
    camera.m_worldMatrix.m[3][2] = -4.0f;
    camera.BuildProjection(1.0f);
    const Core::Matrix product = camera.m_worldMatrix * camera.m_view;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
}

// Degenerate lenses and placements would give infinite or NaN matrices; the
// camera keeps its last finite ones and says so once.
TEST(CameraNodeTest, NonFiniteMatricesAreNotTaken)
{
    // One way to break a camera. The function pointer takes lambdas without captures, so each case
    // changes nothing but the camera it is given.
    struct Case
    {
        const char* what;
        void (*spoil)(CameraNode&);
    };
    const Case cases[] = {
        {"field of view 0",
         [](CameraNode& c) {
             c.m_useFieldOfView = true;
             c.m_fieldOfViewY.m_currentValue = 0.0f;
         }},
        {"field of view 180",
         [](CameraNode& c) {
             c.m_useFieldOfView = true;
             c.m_fieldOfViewY.m_currentValue = 180.0f;
         }},
        {"aspect 0",
         [](CameraNode& c) {
             c.m_lockAspectRatio = true;
             c.m_aspectRatio.m_currentValue = 0.0f;
         }},
        {"equal clips", [](CameraNode& c) { c.m_farClip = c.m_nearClip; }},
        {"flat world matrix", [](CameraNode& c) { c.m_worldMatrix.SetScaling(1.0f, 0.0f, 1.0f); }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        TestSupport::ReportCapture reports;
        CameraNode camera;
        test.spoil(camera);
        camera.BuildProjection(1.0f);
        // A camera that never had a good build stays at default-constructed matrices. In the flat
        // world matrix case the lens itself is fine, yet the projection stays back too, so a bad
        // placement also blocks the projection.
        EXPECT_EQ(camera.m_projection, Core::Matrix());
        EXPECT_EQ(camera.m_view, Core::Matrix());

        CameraNode healthy;
        healthy.BuildProjection(1.0f);
        // Undoes what any of the cases may have changed, whichever one ran, so the camera must now
        // match one that was never spoiled.
        camera.m_useFieldOfView = false;
        camera.m_lockAspectRatio = false;
        camera.m_farClip = 200.0f;
        camera.m_worldMatrix.SetIdentity();
        camera.BuildProjection(1.0f);
        const Core::Matrix good = camera.m_projection;
        EXPECT_EQ(good, healthy.m_projection);
        test.spoil(camera);
        camera.BuildProjection(1.0f);
        camera.BuildProjection(1.0f);
        EXPECT_EQ(camera.m_projection, good);
        // Three builds failed in all, one before the good build and two after it. One report for
        // the three means that a success in between does not make the camera report again.
        EXPECT_EQ(reports.Count(), 1u);
    }
}

TEST(CameraNodeTest, FocusComesFromTheLastDirectFocusChild)
{
    CameraNode camera;
    camera.m_focalPlaneDistance.m_currentValue = 12.0f;
    camera.m_focalRange.m_currentValue = 6.0f;
    camera.m_focalBluriness.m_currentValue = 0.5f;
    // Without a focus child the camera's own envelopes are used. The in-focus range is 0.4 of the
    // focal range: 0.4 * 6 = 2.4 here and 0.4 * 2 = 0.8 further down.
    CameraFocusParameters focus = camera.GetFocusParameters(0.0f);
    EXPECT_FLOAT_EQ(focus.m_focalPlaneDistance, 12.0f);
    EXPECT_FLOAT_EQ(focus.m_focalRange, 6.0f);
    EXPECT_FLOAT_EQ(focus.m_inFocusRange, 2.4f);
    EXPECT_FLOAT_EQ(focus.m_bluriness, 0.5f);

    // A focus node below another child must not count, so the distance stays at 12 rather than
    // becoming 30.
    Node holder;
    CameraFocusNode grandchild;
    grandchild.m_localTransform.SetTranslation(0.0f, 0.0f, 30.0f);
    holder.AddChild(&grandchild);
    camera.AddChild(&holder);
    focus = camera.GetFocusParameters(0.0f);
    EXPECT_FLOAT_EQ(focus.m_focalPlaneDistance, 12.0f);

    CameraFocusNode first;
    // The focal distance is the length of the child's local translation, not its z: (3, 4, 0)
    // gives 5, although z is 0.
    first.m_localTransform.SetTranslation(3.0f, 4.0f, 0.0f);
    first.m_focusRange.m_currentValue = 2.0f;
    first.m_dofAmount.m_currentValue = 3.0f;
    camera.AddChild(&first);
    focus = camera.GetFocusParameters(0.0f);
    EXPECT_FLOAT_EQ(focus.m_focalPlaneDistance, 5.0f);
    EXPECT_FLOAT_EQ(focus.m_focalRange, 2.0f);
    EXPECT_FLOAT_EQ(focus.m_inFocusRange, 0.8f);
    EXPECT_FLOAT_EQ(focus.m_bluriness, 3.0f);

    // The later child replaces the earlier one completely, with nothing merged. It sits at the
    // camera, so the distance drops to 0, and the bluriness of 1 is the focus node's own default.
    CameraFocusNode later;
    later.m_focusRange.m_currentValue = 1.0f;
    camera.AddChild(&later);
    focus = camera.GetFocusParameters(0.0f);
    EXPECT_FLOAT_EQ(focus.m_focalPlaneDistance, 0.0f);
    EXPECT_FLOAT_EQ(focus.m_focalRange, 1.0f);
    EXPECT_FLOAT_EQ(focus.m_bluriness, 1.0f);
    // Locals are destroyed in reverse order, so the children would go before their parents. Both
    // lists are emptied while the nodes still exist.
    camera.ClearChildren();
    holder.ClearChildren();
}

// Two cameras under one root, added in the order first, second, which decides ties in priority.
// End times are pushed out to kLongTime so that neither the root nor the cameras have ended at the
// times tested.
struct CameraScene
{
    Scene scene;
    RenderContext ctx;
    CameraNode first;
    CameraNode second;

    CameraScene()
    {
        scene.m_root.SetEndTime(kLongTime);
        for (CameraNode* camera : {&first, &second})
        {
            camera->SetEndTime(kLongTime);
            scene.m_root.AddChild(camera);
        }
    }
    // The cameras are declared after the scene and so are destroyed before it; the root has to
    // drop its links to them first.
    ~CameraScene() { scene.m_root.ClearChildren(); }
};

TEST(CameraNodeTest, PriorityChoosesTheActiveCamera)
{
    CameraScene s;
    s.first.m_priority.m_currentValue = 1.0f;
    s.second.m_priority.m_currentValue = 1.0f;
    // On equal priority the camera added first wins. A later one needs a strictly higher value,
    // and 0.0001 more is enough.
    EXPECT_EQ(s.scene.GetCamera(0.0f, nullptr), &s.first);
    s.second.m_priority.m_currentValue = 1.0001f;
    EXPECT_EQ(s.scene.GetCamera(0.0f, nullptr), &s.second);
}

TEST(CameraNodeTest, AnotherDisplayHeadsCameraIsOnlyTheDefault)
{
    CameraScene s;
    s.first.m_displayHeadIndex = 1;
    s.first.m_priority.m_currentValue = 5.0f;
    // Priority 5 does not help a camera with display head index 1 while another one fits. Alone in
    // the scene it is still returned, so the caller gets a camera rather than null.
    EXPECT_EQ(s.scene.GetCamera(0.0f, nullptr), &s.second);
    s.scene.m_root.ClearChildren();
    s.scene.m_root.AddChild(&s.first);
    EXPECT_EQ(s.scene.GetCamera(0.0f, nullptr), &s.first);
}

TEST(CameraNodeTest, SceneSetUpHandsTheContextTheCamerasMatrices)
{
    CameraScene s;
    s.second.m_priority.m_currentValue = 1.0f;
    SetTransform(s.second, Node::PositionZ, -10.0f);
    s.scene.SetupCamera(2.0f, s.ctx);
    // Asserted rather than expected, since the comparisons below mean nothing if the other camera
    // was chosen.
    ASSERT_EQ(s.ctx.m_camera, &s.second);
    EXPECT_EQ(s.ctx.m_projection, s.second.m_projection);
    EXPECT_EQ(s.ctx.m_view, s.second.m_view);
    // SetupCamera's first argument reaches the lens as the aspect: at 2 the x scale is half the y
    // scale.
    EXPECT_NEAR(s.ctx.m_projection.m[0][0] * 2.0f, s.ctx.m_projection.m[1][1], 1e-5f);
    EXPECT_FLOAT_EQ(s.ctx.m_nearClip, 0.01f);
    EXPECT_FLOAT_EQ(s.ctx.m_farClip, 200.0f);
}

TEST(CameraNodeTest, CloneSharesZoomKeysAndCopiesTheFieldOfViewSwitches)
{
    CameraNode source;
    source.m_useFieldOfView = true;
    source.m_fieldOfViewAsX = true;
    source.m_orthographic = true;
    CameraNode clone;
    source.CopyTo(&clone);
    EXPECT_TRUE(clone.m_useFieldOfView);
    EXPECT_TRUE(clone.m_fieldOfViewAsX);
    // The orthographic switch is not among the copied fields: the clone keeps its own false
    // although the source has true.
    EXPECT_FALSE(clone.m_orthographic);
}

// Where the orbit camera ends up and which way it looks (its world +Z).
struct OrbitPlacement
{
    Core::Vector3 eye;
    Core::Vector3 forward;
};

OrbitPlacement PlaceOrbit(float heading, float distance)
{
    OrbitCameraNode camera;
    SetTransform(camera, Node::RotationHeading, heading);
    camera.m_distance.m_currentValue = distance;
    camera.CalculateLocalTransform(nullptr);
    // The camera has no parent, so its local transform serves as its placement. Row 2 is where a
    // row-vector matrix sends the local +Z axis, the viewing direction.
    return {camera.m_localTransform.GetTranslation(), camera.m_localTransform.GetRow3(2)};
}

void ExpectNear(const Core::Vector3& actual, const Core::Vector3& expected)
{
    // The tolerance of 0.0001 is finer than the smallest orbit distance of 0.001, so a clamped eye
    // can still be told from one at the origin. A failure is reported at these lines, not at the
    // caller's.
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST(OrbitCameraNodeTest, SitsDistanceBehindThePointAndLooksAtIt)
{
    OrbitPlacement straight = PlaceOrbit(0.0f, 10.0f);
    ExpectNear(straight.eye, Core::Vector3(0.0f, 0.0f, -10.0f));
    ExpectNear(straight.forward, Core::Vector3(0.0f, 0.0f, 1.0f));
    // A quarter turn of heading looks along +X, and the eye is the orbit point minus distance
    // times forward: (0, 0, 0) - 10 * (1, 0, 0) = (-10, 0, 0).
    OrbitPlacement turned = PlaceOrbit(1.5707964f, 10.0f);
    ExpectNear(turned.eye, Core::Vector3(-10.0f, 0.0f, 0.0f));
    ExpectNear(turned.forward, Core::Vector3(1.0f, 0.0f, 0.0f));
    // Zero or negative distances are raised to 0.001, which keeps the eye off the point it looks
    // at and on the same side of it.
    for (float distance : {0.0f, -3.0f})
        ExpectNear(PlaceOrbit(0.0f, distance).eye, Core::Vector3(0.0f, 0.0f, -0.001f));
}

TEST(OrbitCameraNodeTest, FocusTargetTypeAndEnvelopes)
{
    CameraFocusNode focus;
    EXPECT_EQ(focus.GetNodeTypeId(), 699u);
    EXPECT_NE(focus.GetEnvelope("Focus Range"), nullptr);
    EXPECT_NE(focus.GetEnvelope("DOF Amount"), nullptr);
    OrbitCameraNode orbit;
    // The orbit camera answers with the same type id as CameraNode, so the id alone cannot tell
    // the two apart.
    EXPECT_EQ(orbit.GetNodeTypeId(), 75u);
    EXPECT_EQ(orbit.GetEnvelope("Distance"), &orbit.m_distance);
}

} // namespace
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Scenegraph {
namespace {

Core::Vector3 ForwardOf(const Core::Matrix& view)
{
    // The view's third column is the camera's forward axis in world space.
    return Core::Vector3(view.m[0][2], view.m[1][2], view.m[2][2]);
}

Core::Vector3 EyeOf(const Core::Matrix& view)
{
    // The view's own translation is the eye expressed in camera axes and negated, not the eye
    // itself. Inverting the view gives back the world matrix, whose translation is the eye.
    Core::Matrix world;
    world.Invert(view, false);
    return world.GetTranslation();
}

TEST(RegionCameraNodeTest, DefaultsFrameTheSquareFromTenUnits)
{
    RegionCameraNode camera;
    camera.BuildProjection(3.0f);
    ExpectNear(EyeOf(camera.m_view), Core::Vector3(0.0f, 0.0f, -10.0f));
    ExpectNear(ForwardOf(camera.m_view), Core::Vector3(0.0f, 0.0f, 1.0f));
    // The default region is 20 units square and seen from 10 units away: 2 * atan(10 / 10) is 90
    // degrees. The x and y scales are equal despite the viewport aspect of 3, because the shape
    // comes from the region.
    EXPECT_NEAR(VerticalAngleOf(camera.m_projection), 90.0f, 1e-3f);
    EXPECT_NEAR(camera.m_projection.m[0][0], camera.m_projection.m[1][1], 1e-6f);

    camera.m_orthographic = true;
    camera.BuildProjection(3.0f);
    Core::Matrix expected;
    expected.SetOrthographic(20.0f, 20.0f, -2000.0f, 2000.0f);
    EXPECT_EQ(camera.m_projection, expected);
}

TEST(RegionCameraNodeTest, AxisYLooksDownOnTheRectangle)
{
    RegionCameraNode camera;
    camera.m_axis = RegionCameraNode::kAxisY;
    camera.m_topLeftX.m_currentValue = 0.0f;
    camera.m_topLeftY.m_currentValue = 0.0f;
    camera.m_bottomRightX.m_currentValue = 4.0f;
    camera.m_bottomRightY.m_currentValue = 2.0f;
    camera.m_distance.m_currentValue = 5.0f;
    const RegionCameraNode::Framing framing = camera.GetFraming();
    // On axis Y the rectangle lies in the world's XZ plane, so its y range 0 to 2 becomes z, and
    // the centre is (2, 0, 1). The distance lifts the eye along +Y, and +Z serves as up because
    // the view direction is vertical.
    ExpectNear(framing.centre, Core::Vector3(2.0f, 0.0f, 1.0f));
    ExpectNear(framing.eye, Core::Vector3(2.0f, 5.0f, 1.0f));
    ExpectNear(framing.up, Core::Vector3(0.0f, 0.0f, 1.0f));
    camera.BuildProjection(1.0f);
    ExpectNear(EyeOf(camera.m_view), Core::Vector3(2.0f, 5.0f, 1.0f));
    // Half the height over the distance is 1 / 5 = 0.2. The ratio of the scales on the next line
    // is width over height, 4 / 2.
    EXPECT_NEAR(VerticalAngleOf(camera.m_projection), DegreesOf(2.0f * std::atan(0.2f)), 1e-3f);
    EXPECT_NEAR(camera.m_projection.m[1][1] / camera.m_projection.m[0][0], 2.0f, 1e-5f);

    // Swapped corners frame the same rectangle the same way round.
    const Core::Matrix before = camera.m_projection;
    std::swap(camera.m_topLeftX.m_currentValue, camera.m_bottomRightX.m_currentValue);
    std::swap(camera.m_topLeftY.m_currentValue, camera.m_bottomRightY.m_currentValue);
    camera.BuildProjection(1.0f);
    EXPECT_EQ(camera.m_projection, before);
    EXPECT_GT(camera.m_projection.m[0][0], 0.0f);
    EXPECT_GT(camera.m_projection.m[1][1], 0.0f);
}

TEST(RegionCameraNodeTest, FlatOrEyeOnCentreRegionsKeepTheLastMatrices)
{
    for (bool zeroHeight : {true, false})
    {
        SCOPED_TRACE(zeroHeight);
        TestSupport::ReportCapture reports;
        RegionCameraNode camera;
        // A good build comes first, so that keeping the last matrices can be told from falling
        // back to default ones.
        camera.BuildProjection(1.0f);
        const Core::Matrix view = camera.m_view;
        const Core::Matrix projection = camera.m_projection;
        // Zero height leaves nothing to frame. Zero distance puts the eye on the centre, which
        // leaves no direction to look in.
        if (zeroHeight)
            camera.m_bottomRightY.m_currentValue = camera.m_topLeftY.m_currentValue;
        else
            camera.m_distance.m_currentValue = 0.0f;
        camera.BuildProjection(1.0f);
        EXPECT_EQ(camera.m_view, view);
        EXPECT_EQ(camera.m_projection, projection);
        EXPECT_EQ(reports.Count(), 1u);
    }
}

TEST(ExposedCameraNodeTest, ValuesPlaceTheCameraAndMoveThePrincipalPoint)
{
    ExposedCameraNode camera;
    EXPECT_EQ(camera.GetNodeTypeId(), 15u);
    camera.m_position = Core::Vector3(1.0f, 2.0f, 3.0f);
    TransformState state;
    // The position fields reach m_worldMatrix through this call, so it has to follow each change
    // to them and come before BuildProjection.
    camera.UpdateWorldTransform(state, nullptr);
    ExpectNear(camera.m_worldMatrix.GetTranslation(), Core::Vector3(1.0f, 2.0f, 3.0f));
    camera.m_flipZ = 1;
    camera.UpdateWorldTransform(state, nullptr);
    ExpectNear(camera.m_worldMatrix.GetTranslation(), Core::Vector3(1.0f, 2.0f, -3.0f));

    camera.m_projectionOffsetX = 0.1f;
    camera.m_projectionOffsetY = -0.1f;
    camera.BuildProjection(2.0f);
    // A point straight ahead would normally land at the centre, so where it lands is the principal
    // point itself. The depth of 4 drops out in the division by w.
    Core::Vector3 ahead = camera.m_worldMatrix.GetTranslation();
    ahead.z += 4.0f;
    const Core::Vector2 centre = Project(camera, ahead);
    EXPECT_NEAR(centre.x, 0.1f, 1e-5f);
    EXPECT_NEAR(centre.y, -0.1f, 1e-5f);

    // A zero scale must not collapse the image to a line: the x scale stays non-zero.
    camera.m_projectionScaleX = 0.0f;
    camera.BuildProjection(1.0f);
    EXPECT_NE(camera.m_projection.m[0][0], 0.0f);
}

TEST(ProxyCameraNodeTest, CopiesTheProxiedCameraOrKeepsIdentity)
{
    ProxyCameraNode proxy;
    TransformState state;
    // With no camera to follow, the proxy keeps default matrices and its own clip range, whose far
    // distance of 1000 differs from the 200 of a CameraNode.
    proxy.UpdateWorldTransform(state, nullptr);
    EXPECT_EQ(proxy.m_view, Core::Matrix());
    EXPECT_EQ(proxy.m_projection, Core::Matrix());
    EXPECT_FLOAT_EQ(proxy.GetNearClip(), 0.01f);
    EXPECT_FLOAT_EQ(proxy.GetFarClip(), 1000.0f);
    CameraFocusParameters focus = proxy.GetFocusParameters(0.0f);
    EXPECT_FLOAT_EQ(focus.m_focalPlaneDistance, 0.0f);

    CameraNode seen;
    seen.m_worldMatrix.SetTranslation(0.0f, 1.0f, -6.0f);
    seen.m_nearClip = 0.5f;
    // The followed camera has to be built before the proxy takes its matrices. The proxy's own
    // BuildProjection then gets aspect 1, yet the matrices match those built with 2, so its
    // argument does not matter.
    seen.BuildProjection(2.0f);
    proxy.m_proxiedCamera = &seen;
    proxy.UpdateWorldTransform(state, nullptr);
    proxy.BuildProjection(1.0f);
    EXPECT_EQ(proxy.m_view, seen.m_view);
    EXPECT_EQ(proxy.m_projection, seen.m_projection);
    EXPECT_EQ(proxy.m_worldMatrix, seen.m_worldMatrix);
    EXPECT_FLOAT_EQ(proxy.GetNearClip(), 0.5f);
    focus = proxy.GetFocusParameters(0.0f);
    // This is the followed camera's own default focal distance, since it has no focus child.
    EXPECT_FLOAT_EQ(focus.m_focalPlaneDistance, 10.0f);
}

TEST(MultiCameraNodeTest, TypeCodeAndPerViewVisibility)
{
    MultiCameraNode multi;
    EXPECT_EQ(multi.GetNodeTypeId(), 29265u);
    CameraNode first;
    CameraNode second;
    Node shown;
    Node hidden;
    second.m_excludedObjects.AddNode(&hidden);
    multi.m_cameraNodes.AddNode(&first);
    multi.m_cameraNodes.AddNode(&second);
    // The view index picks the camera whose exclusion list applies, so the same node is visible in
    // view 0 and hidden in view 1. Index 5 matches no camera, and then no camera's list hides it.
    EXPECT_TRUE(multi.IsNodeVisible(&hidden, 0));
    EXPECT_FALSE(multi.IsNodeVisible(&hidden, 1));
    EXPECT_TRUE(multi.IsNodeVisible(&hidden, 5));
    // The node's own exclusion list applies on top of the cameras' lists: view 0 hides this node
    // although the first camera excludes nothing.
    multi.m_excludedObjects.AddNode(&shown);
    EXPECT_FALSE(multi.IsNodeVisible(&shown, 0));
    multi.BuildProjection(2.0f);
    EXPECT_EQ(multi.m_projection, Core::Matrix());
}

} // namespace
} // namespace Halvenmark::Scenegraph
