// The headsets on the device layer: the Oculus headset against a generated
// runtime (sessions, sizes, poses, inputs, submitted layers), and the OpenVR
// placeholder that never opens.
#include <gtest/gtest.h>

#include <cmath>

#include "D3D11/HeadMountedDisplay.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11TestDevice.h"
#include "TestSupport/GeneratedOculusRuntime.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Halvenmark::Test::GeneratedOculusRuntime;

// Opens headsets through the render device and looks at both sides: the headset's own records and
// what the generated runtime was asked to do. A GeneratedOculusRuntime declared in a test stands
// in for the real runtime; its fields script failures and frames, and its counters record the
// calls.
class HeadsetGLTest : public D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (!m_renderDevice)
            return;
        // A size that no headset here uses, so a change of the frame targets is easy to tell.
        m_renderDevice->AcquireFrameTargets(32, 16);
    }
    void TearDown() override
    {
        // The headset has to go before the base class takes the device down. The result is dropped
        // because a test may leave no headset open.
        if (m_renderDevice)
            (void)m_renderDevice->CloseHMD();
        D3D11GLTest::TearDown();
    }

    // The cast holds because type 0 is the only one that opens in these tests. With no headset
    // open the result is null.
    OculusRift* Headset() { return static_cast<OculusRift*>(m_renderDevice->GetHMD()); }
    uint32_t FrameWidth() const { return m_renderDevice->m_frameColourTarget->m_desc.width; }
    uint32_t FrameHeight() const { return m_renderDevice->m_frameColourTarget->m_desc.height; }

    // Both eyes get the same position, so the head position worked out from them is that point
    // too.
    static GeneratedOculusRuntime::Frame PoseFrame(float x, float y, float z)
    {
        GeneratedOculusRuntime::Frame frame;
        frame.eyePoses[0].position = {x, y, z};
        frame.eyePoses[1].position = {x, y, z};
        return frame;
    }
};

// OpenHMD answers 0 when the headset is open, 1 when its runtime cannot be initialised, 2 when no
// usable headset was found and 3 for an unknown type. A refused attempt leaves no headset and does
// not touch the frame targets.
TEST_F(HeadsetGLTest, OpeningAnswersAsTheRuntimeAllows)
{
    {
        // No runtime on this platform: initialisation fails with the warning.
        TestSupport::ReportCapture reports;
        EXPECT_EQ(m_renderDevice->OpenHMD(0), 1);
        EXPECT_TRUE(reports.Contains("Failed to initialize libOVR."));
        EXPECT_EQ(m_renderDevice->GetHMD(), nullptr);
    }
    EXPECT_EQ(m_renderDevice->OpenHMD(2), 3);
    EXPECT_EQ(m_renderDevice->OpenHMD(1), 1);
    EXPECT_EQ(m_renderDevice->GetHMD(), nullptr);
    EXPECT_EQ(FrameWidth(), 32u);
    EXPECT_EQ(FrameHeight(), 16u);

    GeneratedOculusRuntime runtime;
    // The first attempt finds no headset and the second one does.
    runtime.m_missingHeadsetAttempts = 1;
    {
        TestSupport::ReportCapture reports;
        EXPECT_EQ(m_renderDevice->OpenHMD(0), 2);
        EXPECT_TRUE(reports.Contains("Oculus Rift not detected."));
    }
    // The start-up asks again; now the headset is there.
    EXPECT_EQ(m_renderDevice->OpenHMD(0), 0);
    ASSERT_NE(Headset(), nullptr);
    // The frame target holds both eyes side by side: 2 * 1332 = 2664 wide and one eye high.
    EXPECT_EQ(FrameWidth(), 2664u);
    EXPECT_EQ(FrameHeight(), 1586u);
    EXPECT_EQ(Headset()->m_eyeTextureWidth, 1332);
    EXPECT_NE(Headset()->m_mirrorTexture, nullptr);
    EXPECT_EQ(runtime.m_trackingOrigins, std::vector<int32_t>{0});
    EXPECT_TRUE(m_renderDevice->CloseHMD());
    // The headset that found no headset ended the runtime as it went, too.
    EXPECT_EQ(runtime.m_shutdownCalls, 2);
    // The open headset had two swap chains, one for the eyes and one for the overlay.
    EXPECT_EQ(runtime.m_destroyedChains, 2);
    // Closing goes back to the size in the settings, not to the 32 x 16 set before opening.
    EXPECT_EQ(FrameWidth(), m_renderDevice->m_settings.m_width);

    // Eyes of different sizes: the widths add up, the taller eye decides.
    runtime.m_eyeSizes[0] = {1300, 1500};
    runtime.m_eyeSizes[1] = {1332, 1586};
    // Neither a missing mirror texture nor failed tracking stops the headset from opening; both
    // are reported and Update still works.
    runtime.m_mirrorFails = true;
    runtime.m_trackingOriginFails = true;
    TestSupport::ReportCapture reports;
    ASSERT_EQ(m_renderDevice->OpenHMD(0), 0);
    EXPECT_TRUE(reports.Contains("Oculus : Failed to create mirror texture."));
    EXPECT_TRUE(reports.Contains("Failed to configure tracking."));
    EXPECT_EQ(Headset()->m_mirrorTexture, nullptr);
    // 1300 + 1332 = 2632, and the larger of 1500 and 1586 is the height.
    EXPECT_EQ(FrameWidth(), 2632u);
    EXPECT_EQ(FrameHeight(), 1586u);
    EXPECT_TRUE(Headset()->Update());
}

TEST_F(HeadsetGLTest, ASwapChainFailureLeavesNoHeadset)
{
    GeneratedOculusRuntime runtime;
    runtime.m_swapChainFails = true;
    EXPECT_EQ(m_renderDevice->OpenHMD(0), 2);
    EXPECT_EQ(m_renderDevice->GetHMD(), nullptr);
    // The session already existed when the swap chain failed, so it has to be destroyed on the way
    // out.
    EXPECT_EQ(runtime.m_destroyCalls, 1);
}

TEST_F(HeadsetGLTest, SubmissionsSendTheOverlayLayerOnlyAfterItWasUsed)
{
    GeneratedOculusRuntime runtime;
    runtime.m_frames.resize(8);
    ASSERT_EQ(m_renderDevice->OpenHMD(0), 0);
    OculusRift& headset = *Headset();
    Texture* frame = m_renderDevice->m_frameColourTarget->m_texture.Get();

    ASSERT_TRUE(headset.SubmitFrame(frame));
    headset.DrawOverlayRect(Core::Vector2(0.0f, 0.0f), Core::Vector2(0.5f, 0.5f), Core::Vector4(1, 0, 0, 1));
    ASSERT_TRUE(headset.SubmitFrame(frame));
    headset.CommitOverlay();
    ASSERT_TRUE(headset.SubmitFrame(frame));
    ASSERT_TRUE(headset.SubmitFrame(frame));
    headset.ClearOverlay();
    ASSERT_TRUE(headset.SubmitFrame(frame));

    ASSERT_EQ(runtime.m_submissions.size(), 5u);
    // The overlay goes out with the next submission after a draw or a commit, and once only.
    // Submission 1 follows the draw and 2 follows the commit; 3 follows neither, and the clear
    // before 4 does not count as use.
    const size_t layerCounts[] = {1, 2, 2, 1, 1};
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        // The frame index starts at 0 and goes up by one with each submission.
        EXPECT_EQ(runtime.m_submissions[i].frameIndex, int64_t(i));
        EXPECT_EQ(runtime.m_submissions[i].layers.size(), layerCounts[i]);
    }
    const OvrLayer& eyes = runtime.m_submissions[1].layers[0];
    EXPECT_EQ(eyes.type, kOvrLayerEyeFov);
    // Both eyes share one texture: the right viewport starts where the left one ends, and the
    // second texture slot stays null.
    EXPECT_EQ(eyes.viewport[1].x, 1332);
    EXPECT_EQ(eyes.viewport[1].w, 1332);
    EXPECT_EQ(eyes.colourTexture[1], nullptr);
    const OvrLayer& overlay = runtime.m_submissions[1].layers[1];
    EXPECT_EQ(overlay.type, kOvrLayerQuad);
    EXPECT_EQ(overlay.flags, kOvrLayerFlagHighQuality);
    // In the runtime's coordinates negative z lies ahead, so the panel hangs 2.5 units in front of
    // the viewer.
    EXPECT_FLOAT_EQ(overlay.quadCenterPose.position.z, -2.5f);
    EXPECT_EQ(runtime.m_eyeCommits, 5);
    // Submitting commits the eye chain each time but not the overlay chain; this single commit
    // came from CommitOverlay.
    EXPECT_EQ(runtime.m_overlayCommits, 1);

    // A runtime index past the views: reported, nothing bound or drawn.
    runtime.m_forcedIndex = 7;
    TestSupport::ReportCapture reports;
    headset.DrawOverlayRect(Core::Vector2(0.0f, 0.0f), Core::Vector2(1.0f, 1.0f), Core::Vector4(1, 1, 1, 1));
    // The submission still succeeds, but the eye chain is not committed, so its count stays at 5.
    // The overlay layer is sent all the same: the draw marked it as used although nothing was
    // drawn.
    ASSERT_TRUE(headset.SubmitFrame(frame));
    EXPECT_TRUE(reports.Contains("index < (int)TexRtv.size()"));
    EXPECT_EQ(runtime.m_eyeCommits, 5);
    EXPECT_EQ(runtime.m_submissions.back().layers.size(), 2u);
}

TEST_F(HeadsetGLTest, TheOverlayPanelIsDrawnIntoTheCurrentBuffer)
{
    GeneratedOculusRuntime runtime;
    ASSERT_EQ(m_renderDevice->OpenHMD(0), 0);
    OculusRift& headset = *Headset();
    // Cleared first, so that the green read back below can only come from the rectangle.
    headset.ClearOverlay();
    // The corners run from top left to bottom right in coordinates from -1 to 1 with y pointing
    // up, so this covers the whole panel.
    headset.DrawOverlayRect(Core::Vector2(-1.0f, 1.0f), Core::Vector2(1.0f, -1.0f), Core::Vector4(0, 1, 0, 1));
    // Chain 1 is the overlay, made after the eye chain. Nothing has been committed yet, so its
    // current buffer is still buffer 0.
    const std::vector<uint8_t> pixels = Platform::Gpu::Test::ReadSubresource(
        m_device, m_context, runtime.m_chainTextures[1][0].Get(), 0);
    ASSERT_EQ(pixels.size(), size_t(1024 * 1024 * 4));
    // Row 512, column 512, four bytes per texel; green is the byte at offset 1.
    const size_t centre = (512 * 1024 + 512) * 4;
    EXPECT_EQ(pixels[centre + 1], 255);
    EXPECT_EQ(pixels[centre + 0], 0);
}

TEST_F(HeadsetGLTest, ALostDisplayReleasesTheSessionAndTheNextPollReopensIt)
{
    GeneratedOculusRuntime runtime;
    runtime.m_frames.resize(3);
    runtime.m_frames[0].status.displayLost = true;
    ASSERT_EQ(m_renderDevice->OpenHMD(0), 0);
    // The headset object survives the loss of its session, so this reference stays valid
    // throughout the test.
    OculusRift& headset = *Headset();
    // A lost display makes Update fail and drop the session, but the device keeps the headset for
    // a later poll.
    EXPECT_FALSE(headset.Update());
    EXPECT_EQ(headset.m_session, nullptr);
    EXPECT_EQ(runtime.m_destroyCalls, 1);
    runtime.m_frames[0].status.displayLost = false;
    EXPECT_TRUE(headset.Update());
    EXPECT_NE(headset.m_session, nullptr);
    // One session from opening and one from the second Update; the caller did not have to call
    // OpenHMD again.
    EXPECT_EQ(runtime.m_createCalls, 2);
}

TEST_F(HeadsetGLTest, TrackingTurnsPosesHandsAndTheRemoteIntoTheRecords)
{
    GeneratedOculusRuntime runtime;
    // More frames than the twelve updates below, so the script does not run out.
    for (int32_t i = 0; i < 14; ++i)
    {
        GeneratedOculusRuntime::Frame frame = PoseFrame(1.0f, 2.0f, 3.0f);
        // The left hand moves every frame, the right one stays still.
        frame.handPoses[0].position = {0.01f * float(i), 0.0f, 0.0f};
        frame.handPoses[1].position = {0.5f, 0.5f, 0.5f};
        // One button word covers both hands: Y and LThumb become bits 2 and 4 of the left hand,
        // while A becomes bit 1 of the right.
        frame.touch.buttons = OvrButton::A | OvrButton::Y | OvrButton::LThumb;
        frame.remoteAvailable = true;
        // The remote has no stick, so its direction buttons are turned into stick values. Left
        // gives +1 and Right gives -1 on the first axis, Down gives -1 on the second, and Enter
        // becomes button bit 1.
        frame.remote.buttons = i < 7 ? OvrButton::Left | OvrButton::Enter : OvrButton::Right | OvrButton::Down;
        runtime.m_frames.push_back(frame);
    }
    ASSERT_EQ(m_renderDevice->OpenHMD(0), 0);
    OculusRift& headset = *Headset();

    ASSERT_TRUE(headset.Update());
    Core::Matrix eye;
    headset.GetEyeTransform(eye, 0);
    EXPECT_FLOAT_EQ(eye.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(eye.m[3][1], 2.0f);
    // The translation sits in row 3, and z changes sign between the runtime's coordinates and the
    // engine's. An unrotated pose keeps a plain identity rotation.
    EXPECT_FLOAT_EQ(eye.m[3][2], -3.0f);
    EXPECT_FLOAT_EQ(eye.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(eye.m[2][2], 1.0f);
    // Fixed slots: 0 is the left hand, 1 the right hand and 10 the remote. These are references,
    // so they show the state after each later Update.
    const Core::HMDTrackedDevice& left = headset.m_trackedDevices[0];
    const Core::HMDTrackedDevice& right = headset.m_trackedDevices[1];
    const Core::HMDTrackedDevice& remote = headset.m_trackedDevices[10];
    EXPECT_EQ(left.m_buttons, 2u | 4u);
    EXPECT_EQ(right.m_buttons, 1u);
    EXPECT_FLOAT_EQ(remote.m_thumbstick[0], 1.0f);
    EXPECT_EQ(remote.m_buttons, 1u);
    EXPECT_EQ(remote.m_active, 1);

    // Updates 2 to 11 do not count moves yet; the twelfth does.
    for (int32_t update = 2; update <= 11; ++update)
        ASSERT_TRUE(headset.Update());
    // The left hand has moved in every frame so far, but it is not marked active during the first
    // eleven updates.
    EXPECT_EQ(left.m_active, 0);
    ASSERT_TRUE(headset.Update());
    EXPECT_EQ(left.m_active, 1);
    // The right hand has a valid pose but has not moved, and movement is what makes a hand active.
    EXPECT_EQ(right.m_active, 0);
    EXPECT_FLOAT_EQ(remote.m_thumbstick[0], -1.0f);
    EXPECT_FLOAT_EQ(remote.m_thumbstick[1], -1.0f);
}

TEST_F(HeadsetGLTest, TheHeadOffsetAverageGrowsWhileMountedUpToFiftySamples)
{
    GeneratedOculusRuntime runtime;
    for (int32_t i = 0; i < 70; ++i)
    {
        // The head's x is the frame number, which makes the expected sums easy to work out.
        GeneratedOculusRuntime::Frame frame = PoseFrame(float(i), 0.0f, 0.0f);
        // Frame 1 is the one frame without the headset on; its sample must not enter the average.
        frame.status.hmdMounted = i != 1;
        frame.status.shouldRecenter = i == 60;
        runtime.m_frames.push_back(frame);
    }
    ASSERT_EQ(m_renderDevice->OpenHMD(0), 0);
    OculusRift& headset = *Headset();
    ASSERT_TRUE(headset.Update());
    EXPECT_EQ(headset.m_headOffsetSamples, 1u);
    ASSERT_TRUE(headset.Update()); // not mounted
    EXPECT_EQ(headset.m_headOffsetSamples, 1u);
    for (int32_t i = 2; i < 60; ++i)
        ASSERT_TRUE(headset.Update());
    // Frame 0 and frames 2 to 50 fill the fifty samples; frames 51 to 59 are ignored.
    EXPECT_EQ(headset.m_headOffsetSamples, 50u);
    // Samples 0 and 2..50.
    EXPECT_FLOAT_EQ(headset.GetAverageOffset().x, float((50 * 51 / 2 - 1)) / 50.0f);
    // Replaces the sum by its average, 1274 / 50 = 25.48, and sets the count to 1, so the old
    // history weighs no more than one new sample.
    headset.CollapseAverage();
    EXPECT_EQ(headset.m_headOffsetSamples, 1u);
    EXPECT_FLOAT_EQ(headset.m_headOffsetSum[0], float((50 * 51 / 2 - 1)) / 50.0f);

    ASSERT_TRUE(headset.Update()); // the recenter request
    EXPECT_EQ(runtime.m_recenterCalls, 1);
    EXPECT_EQ(headset.m_headOffsetSamples, 1u);
    // Recentering discards the collapsed average before this frame's sample is added. Otherwise
    // the sum would be 25.48 + 60 and the count 2.
    EXPECT_FLOAT_EQ(headset.m_headOffsetSum[0], 60.0f);
}

// Needs neither a device nor a runtime. Name, type and eye size are filled in on construction,
// while the calls that would reach a headset answer false.
TEST(OpenVRHeadsetTest, ThePlaceholderNeverOpens)
{
    Core::Ref<OpenVR> headset = Core::MakeRefAdopted(new OpenVR);
    EXPECT_EQ(headset->m_name, "OpenVR");
    EXPECT_EQ(headset->m_headsetType, 1);
    EXPECT_EQ(headset->m_eyeTextureWidth, 1280);
    EXPECT_FALSE(headset->Initialise());
    EXPECT_FALSE(headset->Open());
    EXPECT_FALSE(headset->Update());
    EXPECT_FALSE(headset->SubmitFrame(nullptr));
    Core::Matrix projection;
    headset->GetProjection(projection, 0, 0.1f, 100.0f);
    // An identity with z negated; the near and far distances passed in leave no trace in it.
    const Core::Matrix expected(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    EXPECT_EQ(projection, expected);
    // Its eye matrices convert as the Oculus poses do: an identity eye
    // stays the identity.
    Core::Matrix eye;
    headset->GetEyeTransform(eye, 1);
    EXPECT_EQ(eye, Core::Matrix());
}

} // namespace
} // namespace Halvenmark::D3D11::Test
