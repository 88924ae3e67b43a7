/*
 * Checks the parts of the depth-camera handlers that need no GPU: what they answer when there is
 * no manager, how the single-instance rule is kept, and how Kinect2 bodies age. The handlers are
 * built directly and register themselves as the instance of their class, so a handler or manager
 * left alive by one test would disturb the next.
 */
#include <gtest/gtest.h>

#include "Core/System/Kinect2Manager.h"
#include "Core/System/KinectManager.h"
#include "D3D11/Kinect2Handler.h"
#include "D3D11/KinectHandler.h"
#include "D3D11/Realsense2Handler.h"
#include "D3D11/Realsense2StreamerHandler.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

// No render device here: the handlers are driven without textures.
TEST(DepthCameraHandlersTest, WithoutManagersNothingIsConnected)
{
    // The test means something only if no manager is left over in this process, so it stops here
    // otherwise.
    ASSERT_EQ(KinectManager::GetManager(), nullptr);
    KinectHandler kinect;
    Kinect2Handler kinect2;
    Realsense2Handler realsense2;
    Realsense2StreamerHandler streamer;
    kinect.Start();
    kinect.UpdateTextures();
    kinect2.UpdateTextures();
    realsense2.UpdateTextures();
    streamer.UpdateTextures();
    // Indices 0 to 16 run past the last slot of each handler, so empty slots and refused indices
    // are both covered.
    for (uint32_t i = 0; i < 17; ++i)
    {
        kinect.UpdateDeviceTextures(i);
        kinect2.UpdateDeviceTextures(i);
        realsense2.UpdateDeviceTextures(i);
        streamer.UpdateDeviceTextures(i);
        EXPECT_FALSE(kinect.IsConnected(i) || kinect2.IsConnected(i) || realsense2.IsConnected(i) ||
                     streamer.IsConnected(i));
        EXPECT_EQ(kinect.GetDepthTexture(i), nullptr);
        EXPECT_EQ(kinect.GetColourTexture(i), nullptr);
        EXPECT_EQ(kinect2.GetAlignmentTexture(i), nullptr);
        EXPECT_EQ(realsense2.GetColourTexture(i), nullptr);
        EXPECT_EQ(streamer.GetDepthTexture(i), nullptr);
    }
    kinect2.CopyBodies();
    EXPECT_EQ(kinect2.m_bodies[0].m_tracked, 0);
}

TEST(DepthCameraHandlersTest, HandlersAreSingleInstances)
{
    TestSupport::ReportCapture reports;
    auto first = std::make_unique<KinectHandler>();
    EXPECT_EQ(KinectHandler::GetInstance(), first.get());
    {
        // Building the second handler is reported but not prevented. Once both are gone, a
        // destructor has reported that its handler was not the instance, and the instance pointer
        // is null.
        KinectHandler second;
        EXPECT_TRUE(reports.Contains("handler already created"));
    }
    first.reset();
    EXPECT_TRUE(reports.Contains("handler is not the instance"));
    EXPECT_EQ(KinectHandler::GetInstance(), nullptr);
}

// A body the camera stops refreshing stays valid for 20 frames.
TEST(DepthCameraHandlersTest, Kinect2BodiesTurnInvalidTwentyFramesAfterTheLastRefresh)
{
    Kinect2Manager manager;
    manager.m_devices.push_back(std::make_unique<Kinect2Device>());
    Kinect2Body& source = manager.m_devices[0]->m_bodies[2];
    source.m_tracked = 1;
    source.m_age = 0;
    // Wider than 32 bits, so an identifier cut short on the way would be noticed.
    source.m_trackingId = 0x1234567890ull;
    source.m_jointPositions[24][1] = 2.5f;
    Kinect2Handler handler;
    // Each copy raises the age by one. Copies 1 to 20 leave it at 1 to 20 and the body stays
    // tracked; copy 21 makes it 21 and clears the flag.
    for (int copy = 1; copy <= 21; ++copy)
    {
        handler.CopyBodies();
        EXPECT_EQ(handler.m_bodies[2].m_tracked, copy <= 20 ? 1 : 0) << copy;
        EXPECT_EQ(handler.m_bodies[0].m_tracked, 0);
    }
    // Turning invalid clears the tracked flag alone; the identifier and the joints keep their last
    // values.
    EXPECT_EQ(handler.m_bodies[2].m_trackingId, 0x1234567890ull);
    EXPECT_EQ(handler.m_bodies[2].m_jointPositions[24][1], 2.5f);
    // The age is counted in the manager's body, not in the handler's copy.
    EXPECT_EQ(source.m_age, 21);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
