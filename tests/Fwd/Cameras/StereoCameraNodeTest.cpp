/*
 * Checks the stereo camera's arithmetic without a device: the turn and shift of each eye, the view
 * set it fills, how each output mode reads the two-eye atlas, and the type ids and gizmos it has
 * in common with the other cameras. The geometry tests write the envelopes' current values
 * directly, call BuildProjection, and then fill the views, since each eye takes over the camera's
 * projection. Points then pass through the camera view, the eye's transform and the projection, in
 * that order.
 */
#include "Fwd/Cameras/StereoCameraNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "Core/Math/Vector.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Cameras/NCAMCameraNode.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {
namespace {

// Returns the result by value so that calls can be nested; the innermost matrix is applied first.
Core::Vector4 Transform(const Core::Vector4& v, const Core::Matrix& m)
{
    Core::Vector4 out;
    Core::Vector4Transform(out, v, m);
    return out;
}

TEST(StereoCameraNodeTest, EyesTurnInwardsByTheConvergenceAngle)
{
    // half is half the distance between the eyes, and turn the expected angle in radians,
    // atan(half / convergence).
    struct Case
    {
        float half;
        float convergence;
        double turn;
    };
    // 0.025 / 10 gives atan(0.0025), and equal lengths give 45 degrees. A convergence distance of
    // zero must give a right angle, and zero over zero must give 0; a plain division would turn
    // that last case into NaN.
    const Case cases[] = {
        {0.025f, 10.0f, std::atan(0.0025)},
        {0.025f, 0.0f, std::numbers::pi / 2.0},
        {0.0f, 0.0f, 0.0},
        {0.5f, 0.5f, std::numbers::pi / 4.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.half << " " << c.convergence);
        EXPECT_NEAR(StereoCameraNode::EyeTurn(c.half, c.convergence), c.turn, 1e-6);
    }
}

TEST(StereoCameraNodeTest, TheLeftEyeTurnsByPlusThetaAndTheRightByMinusTheta)
{
    StereoCameraNode camera;
    // This is the full distance, so each eye sits 0.025 from the centre and turns by atan(0.025 /
    // 10) = atan(0.0025).
    camera.m_interoccularDistance.m_currentValue = 0.05f;
    camera.m_convergenceDistance.m_currentValue = 10.0f;
    camera.BuildProjection(16.0f / 9.0f);
    CameraViewSet views;
    camera.FillViews(views, 1920, 1080, Core::Vector3(1, 2, 3));
    const float theta = std::atan(0.0025f);
    // The transforms carry the transpose of each eye's turn: a forward
    // direction of the eye maps back onto +Z.
    const Core::Vector4 leftForward(std::sin(theta), 0.0f, std::cos(theta), 0.0f);
    // The fourth component is 0 because these are directions: the eye's sideways shift doesn't
    // enter, only its turn.
    const Core::Vector4 rightForward(-std::sin(theta), 0.0f, std::cos(theta), 0.0f);
    const Core::Vector4 left = Transform(leftForward, views.m_views[0]);
    const Core::Vector4 right = Transform(rightForward, views.m_views[1]);
    EXPECT_NEAR(left.x, 0.0f, 1e-6f);
    EXPECT_NEAR(left.z, 1.0f, 1e-6f);
    EXPECT_NEAR(right.x, 0.0f, 1e-6f);
    // The camera's own centre sits to the right of the left eye, to the left
    // of the right one, half the distance away.
    const Core::Vector4 origin(0, 0, 0, 1);
    // With a fourth component of 1 the origin picks up the translation alone, which isolates the
    // shift of half the distance.
    EXPECT_NEAR(Transform(origin, views.m_views[0]).x, 0.025f, 1e-6f);
    EXPECT_NEAR(Transform(origin, views.m_views[1]).x, -0.025f, 1e-6f);
}

TEST(StereoCameraNodeTest, APointOnTheAxisAtTheConvergenceDistanceIsAtTheCentreOfBothEyes)
{
    StereoCameraNode camera;
    // The eyes are wide apart, so the turn, atan(0.2 / 6), is large enough that a wrong sign or a
    // missing shift would stand out from the tolerance.
    camera.m_interoccularDistance.m_currentValue = 0.4f;
    camera.m_convergenceDistance.m_currentValue = 6.0f;
    Core::Matrix turn, place;
    Core::MatrixRotationY(turn, 0.7f);
    place.SetTranslation(3.0f, -1.0f, 2.0f);
    // Turn first, then place: in this order the translation stays (3, -1, 2) and row 2 holds the
    // turned forward direction that is read below.
    camera.m_worldMatrix = turn * place;
    camera.BuildProjection(16.0f / 9.0f);
    CameraViewSet views;
    camera.FillViews(views, 64, 36, camera.m_worldMatrix.GetTranslation());

    const Core::Vector3 forward = camera.m_worldMatrix.GetRow3(2);
    const Core::Vector3 position = camera.m_worldMatrix.GetTranslation();
    const Core::Vector4 target(position.x + forward.x * 6.0f, position.y + forward.y * 6.0f,
                               position.z + forward.z * 6.0f, 1.0f);
    const Core::Vector4 inView = Transform(target, camera.m_view);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        SCOPED_TRACE(eye);
        // The render core draws a view with the camera view, then the view's
        // transform and projection.
        const Core::Vector4 clip = Transform(Transform(inView, views.m_views[eye]), views.m_projections[eye]);
        // The point has to lie in front of the eye before the division by w means anything.
        ASSERT_GT(clip.w, 0.0f);
        EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-5f);
        EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-5f);
        // The combined matrix must agree with the two separate steps above.
        const Core::Vector4 combined = Transform(inView, views.m_viewProjections[eye]);
        EXPECT_NEAR(combined.x / combined.w, 0.0f, 1e-5f);
        // The inverse goes back.
        const Core::Vector4 back = Transform(Transform(inView, views.m_views[eye]), views.m_inverseViews[eye]);
        EXPECT_NEAR(back.z, inView.z, 1e-4f);
    }
    // A point nearer than the convergence distance is not centred.
    const Core::Vector4 nearer = Transform(
        Core::Vector4(position.x + forward.x, position.y + forward.y, position.z + forward.z, 1.0f), camera.m_view);
    // One unit ahead, the point lies about 0.2 - 0.033 = 0.167 to the side of the left eye's axis.
    // This shows that the zeros above come from the convergence distance and not from a view that
    // centres everything.
    const Core::Vector4 clip = Transform(nearer, views.m_viewProjections[0]);
    EXPECT_GT(std::fabs(clip.x / clip.w), 0.01f);
}

TEST(StereoCameraNodeTest, TwoFullSizeViewsSitSideBySide)
{
    StereoCameraNode camera;
    camera.m_nearClip = 0.5f;
    camera.m_farClip = 50.0f;
    camera.BuildProjection(16.0f / 9.0f);
    RenderContext ctx;
    ctx.m_outputWidth = 1920;
    ctx.m_outputHeight = 1080;
    ctx.m_cameraPosition = Core::Vector3(4, 5, 6);
    // Takes the output size and the camera position from the context and leaves its result in the
    // context's view set.
    camera.SetUpViews(ctx);
    const CameraViewSet& views = ctx.m_cameraViewSet;
    EXPECT_EQ(views.m_viewCount, 2);
    // A tile is as large as the whole output: the second eye widens the atlas instead of halving
    // the resolution.
    EXPECT_EQ(views.m_tileWidth, 1920);
    EXPECT_EQ(views.m_tileHeight, 1080);
    // No culling growth: the eyes see what the camera sees, turned a little.
    EXPECT_EQ(views.m_wrapViews, 0);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_x, 1920.0f * static_cast<float>(eye));
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_y, 0.0f);
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_width, 1920.0f);
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_height, 1080.0f);
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_maxDepth, 1.0f);
        EXPECT_EQ(views.m_eyeIndices[eye], eye);
        // Both eyes are expected to report the context's camera position.
        EXPECT_FLOAT_EQ(views.m_eyePositions[eye].x, 4.0f);
        EXPECT_FLOAT_EQ(views.m_eyePositions[eye].w, 1.0f);
        EXPECT_FLOAT_EQ(views.m_nearClips[eye], 0.5f);
        EXPECT_FLOAT_EQ(views.m_farClips[eye], 50.0f);
        // The two eyes have the same projection; what sets them apart is their transforms.
        EXPECT_EQ(views.m_projections[eye], camera.m_projection);
    }
    // The layer's atlas holds both: 3840 x 1080.
    EXPECT_EQ(views.m_tileWidth * views.m_viewCount, 3840);
}

TEST(StereoCameraNodeTest, EachModeReadsItsViews)
{
    // offset0 is the atlas offset of the first draw; the second draw's is checked separately for
    // mode 0, the one with two draws.
    struct Case
    {
        int32_t mode;
        const char* technique;
        float scale[2];
        float offset0[2];
        int32_t draws;
    };
    // A scale of 0.5 maps u from 0..1 onto half the atlas, and an offset of 0.5 moves that to the
    // right half, so mode 2 reads u from 0.5 to 1. Modes 3 and 4 start there too, but with
    // techniques of their own.
    const Case cases[] = {
        {0, "CopyTarget", {0.5f, 1.0f}, {0.0f, 0.0f}, 2},
        {1, "CopyTarget", {0.5f, 1.0f}, {0.0f, 0.0f}, 1},
        {2, "CopyTarget", {0.5f, 1.0f}, {0.5f, 0.0f}, 1},
        {3, "OutputAnaglyphStereo", {0.5f, 1.0f}, {0.5f, 0.0f}, 1},
        {4, "OutputCheckerboard", {0.5f, 1.0f}, {0.5f, 0.0f}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        StereoCameraNode::Composition composition;
        ASSERT_TRUE(StereoCameraNode::CompositionFor(c.mode, 1920.0f, 1080.0f, 1920.0f, 1080.0f, composition));
        EXPECT_STREQ(composition.technique, c.technique);
        EXPECT_FLOAT_EQ(composition.uvScale[0], c.scale[0]);
        EXPECT_FLOAT_EQ(composition.uvScale[1], c.scale[1]);
        EXPECT_FLOAT_EQ(composition.uvOffset[0][0], c.offset0[0]);
        EXPECT_EQ(composition.draws, c.draws);
    }
    StereoCameraNode::Composition sideBySide;
    ASSERT_TRUE(StereoCameraNode::CompositionFor(0, 1920.0f, 1080.0f, 1920.0f, 1080.0f, sideBySide));
    // The second draw of mode 0 reads the right half of the atlas.
    EXPECT_FLOAT_EQ(sideBySide.uvOffset[1][0], 0.5f);
    StereoCameraNode::Composition unknown;
    // Values just past either end of the mode range are refused through the return value.
    EXPECT_FALSE(StereoCameraNode::CompositionFor(5, 1920.0f, 1080.0f, 1920.0f, 1080.0f, unknown));
    EXPECT_FALSE(StereoCameraNode::CompositionFor(-1, 1920.0f, 1080.0f, 1920.0f, 1080.0f, unknown));
}

TEST(StereoCameraNodeTest, StereoAndHeadsetCamerasShareTheirPrime)
{
    StereoCameraNode stereo;
    HMDCameraNode headset;
    // Both classes carry the same id, 3 x 5 x 5 x 2143 = 160725, so the id cannot tell them apart;
    // IsHeadMounted does.
    EXPECT_EQ(stereo.GetNodeTypeId(), 3u * 5u * 5u * 2143u);
    EXPECT_EQ(headset.GetNodeTypeId(), 3u * 5u * 5u * 2143u);
    EXPECT_TRUE(stereo.IsAKindOf(kStereoCameraPrime));
    EXPECT_TRUE(headset.IsAKindOf(kStereoCameraPrime));
    EXPECT_FALSE(stereo.IsHeadMounted());
    EXPECT_TRUE(headset.IsHeadMounted());
    // Envelopes are looked up by their exact names, so the spelling here has to match the node's.
    EXPECT_NE(stereo.GetEnvelope("Interoccular Distance"), nullptr);
    EXPECT_NE(stereo.GetEnvelope("Convergence Distance"), nullptr);
    EXPECT_NE(stereo.GetEnvelope("Zoom"), nullptr);
    EXPECT_FLOAT_EQ(stereo.m_interoccularDistance.m_value, 0.1f);
    EXPECT_FLOAT_EQ(stereo.m_convergenceDistance.m_value, 10.0f);
    for (const char* name : {"Resolution Scaling", "Dynamic Min Scale", "Dynamic Max Scale", "Priority"})
        EXPECT_NE(headset.GetEnvelope(name), nullptr) << name;
}

// The icons the gizmos draw and the frustums' scales.
class IconAndFrustumRecorder : public Scenegraph::EditorObjectRenderer
{
public:
    void DrawIcon(Scenegraph::RenderContext&, int32_t icon, const Core::Matrix&, int32_t, float) override
    {
        m_icons.push_back(icon);
    }
    void DrawFrustum(Scenegraph::RenderContext&, const Core::Matrix& transform, const Core::Vector4&) override
    {
        // Keeps a copy of the matrix, so the scales can be checked after RenderGizmo has returned.
        m_frustums.push_back(transform);
    }
    std::vector<int32_t> m_icons;
    std::vector<Core::Matrix> m_frustums;
};

TEST(StereoCameraNodeTest, GizmosShowTheirIconsUnlessLookedThrough)
{
    StereoCameraNode stereo;
    HMDCameraNode headset;
    NCAMCameraNode tracking;
    tracking.m_lastFieldOfView = 90.0f;
    tracking.m_lockAspectRatio = true;
    tracking.m_aspectRatio.m_currentValue = 2.0f;
    Scenegraph::RenderContext ctx;
    const std::pair<Scenegraph::BaseCameraNode*, int32_t> cases[] = {{&stereo, 48}, {&headset, 48}, {&tracking, 45}};
    for (const auto& [camera, icon] : cases)
    {
        SCOPED_TRACE(icon);
        auto recorder = std::make_unique<IconAndFrustumRecorder>();
        // The raw pointer is taken before the recorder moves into the camera, and stays valid
        // while the camera keeps that renderer.
        IconAndFrustumRecorder* seen = recorder.get();
        camera->m_editorRenderer = std::move(recorder);
        camera->RenderGizmo(ctx);
        ASSERT_EQ(seen->m_icons.size(), 1u);
        EXPECT_EQ(seen->m_icons[0], icon);
        EXPECT_EQ(seen->m_frustums.size(), 1u);
        // Once the context looks through this very camera, a second call must add nothing, so the
        // count stays at 1.
        ctx.m_camera = camera;
        camera->RenderGizmo(ctx);
        EXPECT_EQ(seen->m_icons.size(), 1u);
        // Reset so that the next camera starts out not being looked through.
        ctx.m_camera = nullptr;
    }
    // The tracking camera's frustum: tan(45 degrees) x aspect wide, five deep.
    const auto* recorder = static_cast<IconAndFrustumRecorder*>(tracking.m_editorRenderer.get());
    // At a field of view of 90 degrees and an aspect of 2, the scales are 5 x 1 x 2 = 10 across, 5
    // x 1 = 5 up and 5 deep.
    EXPECT_NEAR(recorder->m_frustums[0].m[0][0], 10.0f, 1e-4f);
    EXPECT_NEAR(recorder->m_frustums[0].m[1][1], 5.0f, 1e-4f);
    EXPECT_NEAR(recorder->m_frustums[0].m[2][2], 5.0f, 1e-4f);
}

} // namespace
} // namespace Halvenmark::Fwd
