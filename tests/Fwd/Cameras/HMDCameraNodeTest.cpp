/*
 * Drives a headset camera node with fakes in place of hardware: the fake device registers as the
 * process's render device, and the fake headset serves fixed poses and projections. A test sets
 * fields on the camera, device or headset, calls one of the camera's steps directly and reads back
 * its matrices or the view set in the render context. The pose test calls UpdateWorldTransform
 * before SetUpViews, because the first places the eyes that the second turns into views. Each test
 * gets new fixture objects, but calls within a test build on each other, as with the dynamic
 * scale.
 */
#include "Fwd/Cameras/HMDCameraNode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

// A headset whose eye poses and projections the test sets.
class FakeHMD : public Core::BaseHMD
{
public:
    FakeHMD()
    {
        // Differs from the 1332 x 1586 tile used without a headset, so a test can tell which
        // source the camera took its size from.
        m_eyeTextureWidth = 1000;
        m_eyeTextureHeight = 800;
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            // The eyes are 0.06 apart at one height and have different fields of view, so swapped
            // eyes show in both position and projection.
            m_poses[eye].SetTranslation(eye == 0 ? -0.03f : 0.03f, 1.7f, 0.0f);
            Core::MatrixPerspectiveFov(m_projections[eye], eye == 0 ? 1.5f : 1.6f, 0.9f, 0.1f, 100.0f);
        }
    }
    bool Update() override { return true; }
    // The mask keeps the index inside the two-element array: eye 2 would read entry 0.
    void GetEyeTransform(Core::Matrix& out, int32_t eye) override { out = m_poses[eye & 1]; }
    void GetProjection(Core::Matrix& out, int32_t eye, float nearPlane, float farPlane) override
    {
        // The planes do not shape the returned matrix; they are stored so that a test can check
        // what the camera passed in.
        out = m_projections[eye & 1];
        m_lastNear = nearPlane;
        m_lastFar = farPlane;
    }

    Core::Matrix m_poses[2];
    Core::Matrix m_projections[2];
    float m_lastNear = 0.0f;
    float m_lastFar = 0.0f;
};

// The process's render device as the headset camera sees it: a headset (or
// none), a frame rate and the headset resolution percentage.
class FakeDevice : public Core::BaseRenderDevice
{
public:
    // Null until a test opens a headset; m_headset keeps the ownership.
    Core::BaseHMD* GetHMD() override { return m_headset.Get(); }
    double GetAverageGPUFrameRate() override { return m_frameRate; }

    Core::Ref<Core::BaseHMD> m_headset;
    double m_frameRate = 60.0;
};

class HMDCameraNodeTest : public ::testing::Test
{
protected:
    // The camera is never handed a device, so the tests depend on m_device being the registered
    // instance. The fixture declares it before the camera, so it is built first and destroyed
    // last.
    void SetUp() override { ASSERT_EQ(Core::BaseRenderDevice::GetInstance(), &m_device); }
    FakeHMD* OpenHeadset()
    {
        auto* headset = new FakeHMD();
        // The device's Ref keeps the headset alive; the returned pointer owns nothing and only
        // lets a test change the fake afterwards.
        m_device.m_headset = Core::MakeRefAdopted<Core::BaseHMD>(headset);
        return headset;
    }

    FakeDevice m_device;
    HMDCameraNode m_camera;
    RenderContext m_ctx;
};

TEST_F(HMDCameraNodeTest, ResolutionScalingIsHeldBetweenATenthAndOne)
{
    const float cases[][2] = {{0.05f, 0.1f}, {2.0f, 1.0f}, {0.75f, 0.75f}, {0.1f, 0.1f}};
    for (const auto& c : cases)
    {
        // The scale is set directly as the animated value's current value, so no time has to pass
        // before the step reads it.
        m_camera.m_resolutionScaling.m_currentValue = c[0];
        EXPECT_FLOAT_EQ(m_camera.StepRenderScale(true, 60.0), c[1]) << c[0];
    }
}

TEST_F(HMDCameraNodeTest, DynamicScaleFollowsTheGpuFrameRateWithinItsBounds)
{
    m_camera.m_useDynamicResolution = 1;
    m_camera.m_dynamicMinScale.m_currentValue = 0.5f;
    m_camera.m_dynamicMaxScale.m_currentValue = 1.0f;
    // 80 frames a second is 12.5 ms: the scale shrinks by 0.9 a frame until
    // the minimum holds it.
    float expected = 1.0f;
    // From 1.0 the sixth frame gives 0.531 and the seventh would give 0.478, so the minimum of 0.5
    // takes over there and the remaining frames check that it holds.
    for (int32_t frame = 0; frame < 12; ++frame)
    {
        expected = std::max(expected * 0.9f, 0.5f);
        EXPECT_NEAR(m_camera.StepRenderScale(true, 80.0), expected, 1e-6f) << frame;
    }
    EXPECT_FLOAT_EQ(m_camera.m_dynamicScale, 0.5f);
    // 120 (8.3 ms) grows it by 1.05 up to the maximum.
    for (int32_t frame = 0; frame < 20; ++frame)
    {
        // Growth starts from the 0.5 left by the loop above. It takes 15 frames to reach the
        // maximum, so the last five check the upper bound.
        expected = std::min(expected * 1.05f, 1.0f);
        EXPECT_NEAR(m_camera.StepRenderScale(true, 120.0), expected, 1e-6f) << frame;
    }
    EXPECT_FLOAT_EQ(m_camera.m_dynamicScale, 1.0f);
    // Between 9 and 10 ms it stays; so it does when the frame did not advance.
    m_camera.m_dynamicScale = 0.7f;
    // 100 frames a second is exactly 10 ms, so the upper edge belongs to the band where nothing
    // changes; 111 is 9.01 ms, just inside the lower edge.
    for (double rate : {100.0, 105.0, 111.0})
        EXPECT_FLOAT_EQ(m_camera.StepRenderScale(true, rate), 0.7f) << rate;
    // At this rate an advanced frame would have given 0.63.
    EXPECT_FLOAT_EQ(m_camera.StepRenderScale(false, 80.0), 0.7f);
    // A minimum above the maximum wins while the scale is below it.
    m_camera.m_dynamicMinScale.m_currentValue = 0.8f;
    m_camera.m_dynamicMaxScale.m_currentValue = 0.6f;
    // The rate is inside the steady band, so only the bounds can move the scale: 0.7 is above the
    // maximum of 0.6, yet the result is the minimum.
    EXPECT_FLOAT_EQ(m_camera.StepRenderScale(true, 105.0), 0.8f);
    // A zero frame rate counts as a very slow frame, not a division by zero.
    m_camera.m_dynamicMinScale.m_currentValue = 0.0f;
    m_camera.m_dynamicMaxScale.m_currentValue = 1.0f;
    // Continues from the 0.8 stored by the step before: one shrink gives 0.8 * 0.9 = 0.72, which
    // the lowered minimum no longer holds back.
    EXPECT_FLOAT_EQ(m_camera.StepRenderScale(true, 0.0), 0.72f);
}

TEST_F(HMDCameraNodeTest, ScaledEyesSitSideBySideOnTheFullSizeAtlas)
{
    m_camera.m_resolutionScaling.m_currentValue = 0.75f;
    m_camera.SetUpViews(m_ctx);
    const CameraViewSet& views = m_ctx.m_cameraViewSet;
    EXPECT_EQ(views.m_viewCount, 2);
    // The tile keeps its full size at a scale of 0.75; only the viewports shrink, so a changing
    // scale does not change the target size.
    EXPECT_EQ(views.m_tileWidth, 1332);
    EXPECT_EQ(views.m_tileHeight, 1586);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        // The second eye starts where the scaled first eye ends, at 1332 * 0.75 = 999, not at the
        // full tile width.
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_x, 999.0f * static_cast<float>(eye));
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_width, 999.0f);
        // 1586 * 0.75 is 1189.5, so the fraction is not simply cut off.
        EXPECT_FLOAT_EQ(views.m_viewports[eye].m_height, 1190.0f);
        EXPECT_EQ(views.m_eyeIndices[eye], eye);
        // Without a headset both eyes are the camera itself.
        EXPECT_EQ(views.m_views[eye], Core::Matrix());
        EXPECT_EQ(views.m_projections[eye], m_camera.m_projection);
    }
}

TEST_F(HMDCameraNodeTest, AZeroResolutionPercentageCountsAsAHundred)
{
    TestSupport::ReportCapture reports;
    m_device.m_hmdResolutionDivisor = 0;
    m_camera.SetUpViews(m_ctx);
    // The second call with the same zero must not report again, hence the single report expected
    // below.
    m_camera.SetUpViews(m_ctx);
    EXPECT_EQ(m_ctx.m_cameraViewSet.m_tileWidth, 1332);
    EXPECT_EQ(m_ctx.m_cameraViewSet.m_tileHeight, 1586);
    EXPECT_EQ(reports.Count(), 1u);
    // Other percentages divide the recommended size.
    m_device.m_hmdResolutionDivisor = 50;
    // Half the percentage doubles the size: 1332 * 100 / 50 = 2664.
    m_camera.SetUpViews(m_ctx);
    EXPECT_EQ(m_ctx.m_cameraViewSet.m_tileWidth, 2664);
}

TEST_F(HMDCameraNodeTest, AHeadsetGivesEachEyeItsPoseAndProjection)
{
    FakeHMD* headset = OpenHeadset();
    m_camera.m_nearClip = 0.2f;
    m_camera.m_farClip = 80.0f;
    Scenegraph::TransformState state;
    // Must come before SetUpViews, which takes the eye poses from the camera and not from the
    // transform state.
    m_camera.UpdateWorldTransform(state, nullptr);
    m_camera.SetUpViews(m_ctx);
    const CameraViewSet& views = m_ctx.m_cameraViewSet;
    EXPECT_EQ(views.m_tileWidth, 1000);
    EXPECT_EQ(views.m_tileHeight, 800);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        EXPECT_EQ(views.m_projections[eye], headset->m_projections[eye]);
        EXPECT_EQ(m_camera.m_eyeProjections[eye], headset->m_projections[eye]);
        EXPECT_FLOAT_EQ(views.m_eyePositions[eye].x, eye == 0 ? -0.03f : 0.03f);
        EXPECT_FLOAT_EQ(views.m_eyePositions[eye].y, 1.7f);
    }
    EXPECT_FLOAT_EQ(headset->m_lastNear, 0.2f);
    EXPECT_FLOAT_EQ(headset->m_lastFar, 80.0f);
    EXPECT_EQ(m_camera.m_projection, headset->m_projections[0]);
    // The camera is the left eye; the right eye's step from it is the eyes'
    // separation.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(views.m_views[0].m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
    // The right eye is at 0.03 and the camera at -0.03, so going from camera space to the right
    // eye moves x by -0.06. Translation sits in row 3.
    EXPECT_NEAR(views.m_views[1].m[3][0], -0.06f, 1e-6f);
    EXPECT_FLOAT_EQ(m_camera.m_worldMatrix.GetTranslation().x, -0.03f);
}

TEST_F(HMDCameraNodeTest, RecentringRemovesTheAverageOnTheChosenAxesOnly)
{
    FakeHMD* headset = OpenHeadset();
    headset->m_poses[0].SetTranslation(5.0f, 6.0f, 7.0f);
    headset->m_headOffsetSum[0] = 2.0f;
    headset->m_headOffsetSum[1] = 4.0f;
    headset->m_headOffsetSum[2] = 6.0f;
    headset->m_headOffsetSamples = 2;
    // The averages are sum / samples = 1, 2 and 3. With x alone chosen, 5 - 1 = 4 while y and z
    // keep the raw pose; each axis would come out as 4 if all were recentred.
    m_camera.m_recentreX = 1;
    Scenegraph::TransformState state;
    m_camera.UpdateWorldTransform(state, nullptr);
    const Core::Vector3 eye = m_camera.m_eyeWorlds[0].GetTranslation();
    EXPECT_FLOAT_EQ(eye.x, 4.0f);
    EXPECT_FLOAT_EQ(eye.y, 6.0f);
    EXPECT_FLOAT_EQ(eye.z, 7.0f);
}

TEST_F(HMDCameraNodeTest, TheFirstFifthOfASecondCollapsesTheHeadAverage)
{
    FakeHMD* headset = OpenHeadset();
    headset->m_headOffsetSum[0] = 4.0f;
    headset->m_headOffsetSamples = 4;
    m_ctx.m_time = 0.1f;
    // Within the first 0.2 seconds the sum is replaced by its mean and the count by one: 4 / 4 =
    // 1. The average stays the same but later samples weigh more.
    m_camera.UpdateHierarchy(nullptr, m_ctx, nullptr);
    EXPECT_EQ(headset->m_headOffsetSamples, 1u);
    EXPECT_FLOAT_EQ(headset->m_headOffsetSum[0], 1.0f);
    headset->m_headOffsetSamples = 3;
    m_ctx.m_time = 0.3f;
    // Past the limit the samples are left to build up, so the count of 3 survives.
    m_camera.UpdateHierarchy(nullptr, m_ctx, nullptr);
    EXPECT_EQ(headset->m_headOffsetSamples, 3u);
}

TEST_F(HMDCameraNodeTest, WithoutAHeadsetTheCameraStandsWhereItsEyeWasLastPlaced)
{
    m_camera.m_transform[Scenegraph::Node::PositionX].m_currentValue = 2.0f;
    Scenegraph::TransformState state;
    m_camera.UpdateWorldTransform(state, nullptr);
    EXPECT_FLOAT_EQ(m_camera.m_nodeWorld.GetTranslation().x, 2.0f);
    // UpdateWorldTransform alone moves the node's matrix; the camera's world matrix keeps its
    // earlier place until BuildProjection copies the node's matrix to the eyes and the camera.
    EXPECT_FLOAT_EQ(m_camera.m_worldMatrix.GetTranslation().x, 0.0f);
    m_camera.BuildProjection(1.33f);
    EXPECT_EQ(m_camera.m_eyeWorlds[1], m_camera.m_nodeWorld);
    EXPECT_EQ(m_camera.m_eyeViews[1], m_camera.m_view);
    EXPECT_FLOAT_EQ(m_camera.m_worldMatrix.GetTranslation().x, 2.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
