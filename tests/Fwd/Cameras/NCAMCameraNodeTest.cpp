/*
 * Checks how a tracked camera picks its field of view, its place and its composite job. Tracking
 * reaches it by two routes, an instance held by the NCAM manager or a Stype receiver, and in both
 * a new sample is seen after the manager's AdvanceFrame. BuildProjection settles the field of view
 * and UpdateWorldTransform combines the tracked pose with the node's own offset. The managers are
 * shared state that the camera finds by itself, so a test sets one up before asking the camera for
 * anything.
 */
#include "Fwd/Cameras/NCAMCameraNode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Devices/NCAMManager.h"
#include "Devices/StypeManager.h"
#include "Devices/StypeReceiver.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "TestSupport/StypeDatagram.h"

namespace Halvenmark::Fwd {
namespace {

class FakeTrackingInstance : public Core::NCAMManager::BaseNCAMInstance
{
public:
    // The answer comes from a plain flag that starts as true, so an instance counts as having data
    // before any sample has been set.
    bool HasData() const override { return m_hasData; }
    bool m_hasData = true;
};

// A tracking manager with one instance for the test's life.
class TrackingInstanceScope
{
public:
    TrackingInstanceScope()
    {
        Core::NCAMManager::Create(true)->AddInstance(&m_instance);
    }
    // The body of a destructor runs before members are destroyed, so the manager is gone before
    // the instance it was given by address.
    ~TrackingInstanceScope() { Core::NCAMManager::Destroy(); }

    FakeTrackingInstance m_instance;
};

constexpr float kWide = 16.0f / 9.0f;

TEST(NCAMCameraNodeTest, WithoutTrackingTheFieldOfViewIsSixtyPlusTheOffset)
{
    NCAMCameraNode camera;
    camera.m_fieldOfViewOffset.m_currentValue = 5.0f;
    camera.BuildProjection(kWide);
    EXPECT_FLOAT_EQ(camera.m_lastFieldOfView, 65.0f);
    // The projection takes half the vertical angle, 65 / 2 = 32.5 degrees. The horizontal scale is
    // that value divided by the aspect, hence the multiplication in the next check.
    EXPECT_NEAR(camera.m_projection.m[1][1], 1.0f / std::tan(32.5f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_NEAR(camera.m_projection.m[0][0] * kWide, camera.m_projection.m[1][1], 1e-5f);
    EXPECT_EQ(camera.GetTrackedTransform(), Core::Matrix());
}

TEST(NCAMCameraNodeTest, AnOverriddenFieldOfViewIgnoresTheTracking)
{
    TrackingInstanceScope tracking;
    // The sample is written straight into the delayed slot that the camera reads, so this test
    // needs no AdvanceFrame.
    tracking.m_instance.m_delayed1.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens] = 40.0;
    NCAMCameraNode camera;
    camera.BuildProjection(kWide);
    // Reading 40 first proves that tracking is in effect, so the later 30 can be credited to the
    // override.
    EXPECT_FLOAT_EQ(camera.m_lastFieldOfView, 40.0f);
    camera.m_overrideFieldOfView = true;
    camera.m_fieldOfView.m_currentValue = 30.0f;
    camera.m_fieldOfViewOffset.m_currentValue = 5.0f;
    camera.BuildProjection(kWide);
    // The override leaves out the offset too: the result is 30, not 30 + 5.
    EXPECT_FLOAT_EQ(camera.m_lastFieldOfView, 30.0f);
}

// The tracking camera reads the instance's frame of one frame ago, as the
// frame start moves it along.
TEST(NCAMCameraNodeTest, TheTrackingInstanceIsReadOneFrameLate)
{
    TrackingInstanceScope tracking;
    Core::NCAMCameraData data;
    data.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens] = 35.0;
    data.m_cameraMatrix[12] = 4.0;
    tracking.m_instance.SetCameraData(data);
    NCAMCameraNode camera;
    camera.BuildProjection(kWide);
    // The instance already counts as having data, so the camera takes the empty delayed sample's 0
    // and does not fall back to 60.
    EXPECT_FLOAT_EQ(camera.m_lastFieldOfView, 0.0f);
    Core::NCAMManager::GetInstance()->AdvanceFrame();
    camera.BuildProjection(kWide);
    EXPECT_FLOAT_EQ(camera.m_lastFieldOfView, 35.0f);
    Scenegraph::TransformState state;
    camera.UpdateWorldTransform(state, nullptr);
    EXPECT_NEAR(camera.m_trackedTransform.GetTranslation().x, 4.0f, 1e-5f);
}

TEST(NCAMCameraNodeNetTest, AReceiversHorizontalAngleBecomesVerticalAtTheAspect)
{
    Core::StypeManager stype{Core::RemoteAccess()};
    ASSERT_TRUE(stype.AddReceiver("", 0));
    Core::StypeReceiver* receiver = stype.GetReceiver(0);
    const Core::StypeReceiver* none = nullptr;
    ASSERT_NE(receiver, none);
    // The first three values are the position and the seventh is the horizontal angle of 90
    // degrees, which the checks below read back.
    const std::vector<uint8_t> datagram =
        TestSupport::MakeStypeDatagram({1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f, 0.0f});
    Platform::NetEndpoint loopback;
    ASSERT_TRUE(Platform::NetEndpoint::Resolve("127.0.0.1", 9, loopback));
    ASSERT_TRUE(receiver->HandleDatagram(datagram.data(), int32_t(datagram.size()), int32_t(datagram.size()),
                                         loopback));
    NCAMCameraNode camera;
    // Before a frame start the sample is not yet the one the camera reads.
    camera.BuildProjection(kWide);
    EXPECT_FLOAT_EQ(camera.m_lastFieldOfView, 60.0f);
    stype.AdvanceFrame();
    camera.BuildProjection(kWide);
    // The vertical angle is 2 x atan(tan(45 degrees) / (16 / 9)) = 2 x atan(0.5625), about 58.7155
    // degrees. At the locked aspect of 1 below, the two angles are equal, so 90 comes back
    // unchanged.
    EXPECT_NEAR(camera.m_lastFieldOfView, 58.7155f, 1e-3f);
    // A locked aspect replaces the viewport's.
    camera.m_lockAspectRatio = true;
    camera.m_aspectRatio.m_currentValue = 1.0f;
    camera.BuildProjection(kWide);
    EXPECT_NEAR(camera.m_lastFieldOfView, 90.0f, 1e-3f);
    // The receiver places the camera, half a turn round so that it looks
    // along the tracked direction.
    const Core::Matrix tracked = camera.GetTrackedTransform();
    // Row 3 of the matrix holds the translation, so the tracked position is read from there.
    EXPECT_FLOAT_EQ(tracked.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(tracked.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(tracked.m[3][2], 3.0f);
    EXPECT_NEAR(tracked.m[2][2], -1.0f, 1e-6f);
    // Without a receiver the camera is untracked again.
    ASSERT_TRUE(stype.RemoveReceiver(0));
    camera.m_lockAspectRatio = false;
    // No AdvanceFrame is needed after the removal: the very next projection is back at 60.
    camera.BuildProjection(kWide);
    EXPECT_FLOAT_EQ(camera.m_lastFieldOfView, 60.0f);
}

TEST(NCAMCameraNodeTest, TheTrackedPoseIsAppliedAfterTheNodesOwnOffset)
{
    TrackingInstanceScope tracking;
    double* pose = tracking.m_instance.m_delayed1.m_cameraMatrix;
    // Elements 12 to 14 of the flat array hold the translation, and the rest stays as the instance
    // set it up.
    pose[12] = 1.0;
    pose[13] = 2.0;
    pose[14] = 3.0;
    NCAMCameraNode camera;
    camera.m_transform[Scenegraph::Node::PositionX].m_currentValue = 10.0f;
    Scenegraph::TransformState state;
    camera.UpdateWorldTransform(state, nullptr);
    // The tracking frame is turned into ours: the identity orientation with
    // a place of (1, 2, 3) comes out at (1, -2, -3), half a turn about Z.
    const Core::Vector3 place = camera.m_trackedTransform.GetTranslation();
    EXPECT_NEAR(place.x, 1.0f, 1e-5f);
    EXPECT_NEAR(place.y, -2.0f, 1e-5f);
    EXPECT_NEAR(place.z, -3.0f, 1e-5f);
    EXPECT_NEAR(camera.m_trackedTransform.m[0][0], -1.0f, 1e-6f);
    EXPECT_NEAR(camera.m_trackedTransform.m[1][1], -1.0f, 1e-6f);
    EXPECT_NEAR(camera.m_trackedTransform.m[2][2], 1.0f, 1e-6f);
    // The node's own offset of 10 along X is turned by the tracked pose.
    const Core::Vector3 world = camera.m_worldMatrix.GetTranslation();
    // The half turn about Z makes the offset of 10 into -10, and adding the tracked 1 gives -9.
    // Applied in the other order, the sum would be 11.
    EXPECT_NEAR(world.x, -9.0f, 1e-4f);
    EXPECT_NEAR(world.y, -2.0f, 1e-4f);
}

TEST(NCAMCameraNodeTest, TheCompositeJobRunsAfterTheGBufferElseTheForwardPassOfItsOwnFrames)
{
    NCAMCameraNode camera;
    EXPECT_EQ(camera.m_preRenderJob->GetOrder(), 50000);
    camera.SetActiveFlag(true);
    RenderContext ctx;
    RenderManager renderManager;
    renderManager.ResetFrame();
    // Just the forward pass exists at this point, so the job has to go there. Creating the
    // G-buffer pass further down is what changes the choice.
    RenderPass* forward = renderManager.GetOrCreateRenderPass(RenderPassId::kForwardColour);
    ASSERT_NE(forward, nullptr);
    // Not the context camera: nothing.
    camera.SubmitRenderJobs(ctx, &renderManager);
    EXPECT_EQ(forward->m_postJobs.GetCount(), 0);
    ctx.m_camera = &camera;
    camera.SubmitRenderJobs(ctx, &renderManager);
    ASSERT_EQ(forward->m_postJobs.GetCount(), 1);
    EXPECT_EQ(forward->m_postJobs[0], camera.m_preRenderJob.Get());
    RenderPass* gbuffer = renderManager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(gbuffer, nullptr);
    camera.SubmitRenderJobs(ctx, &renderManager);
    EXPECT_EQ(gbuffer->m_postJobs.GetCount(), 1);
    // The forward pass still has the one job from the earlier submission, which shows that the
    // G-buffer replaces it as the target and is not an extra one.
    EXPECT_EQ(forward->m_postJobs.GetCount(), 1);
    // A disabled camera submits nothing.
    camera.SetActiveFlag(false);
    camera.SubmitRenderJobs(ctx, &renderManager);
    EXPECT_EQ(gbuffer->m_postJobs.GetCount(), 1);
    renderManager.EndFrame();
}

TEST(NCAMCameraNodeTest, TheCompositeTechniqueFollowsTheDepthImageAndSwitch)
{
    // Depth compositing needs both arguments to be true; the other three combinations fall back to
    // colour alone.
    EXPECT_STREQ(NCAMCameraNode::CompositeTechnique(true, true), "CompositeColourWithDepth");
    EXPECT_STREQ(NCAMCameraNode::CompositeTechnique(true, false), "CompositeColour");
    EXPECT_STREQ(NCAMCameraNode::CompositeTechnique(false, true), "CompositeColour");
    EXPECT_STREQ(NCAMCameraNode::CompositeTechnique(false, false), "CompositeColour");
}

} // namespace
} // namespace Halvenmark::Fwd
