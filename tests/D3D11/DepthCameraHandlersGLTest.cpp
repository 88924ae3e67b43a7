/*
 * Opens the Kinect, Kinect2, Realsense2 and streamed Realsense2 handlers on a render device with a
 * headless GPU behind it, then reads their textures back to compare them with what the cameras
 * gave. The Kinect managers are filled by hand, while the Realsense2 sources are generated doubles
 * that deliver frames on request. The handlers are never handed their manager or streamer, so that
 * object has to exist before the handler is opened or updated. A test then delivers a frame, waits
 * until it has arrived, and calls UpdateTextures or UpdateDeviceTextures to bring it to the GPU.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/System/Kinect2Manager.h"
#include "Core/System/KinectManager.h"
#include "Core/System/Realsense2Manager.h"
#include "Core/System/Realsense2Streamer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11TestDevice.h"
#include "TestSupport/GeneratedRealsense2Runtime.h"
#include "TestSupport/GeneratedStreamerLibrary.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Halvenmark::Test::GeneratedRealsense2Runtime;
using Halvenmark::Test::GeneratedRs2Profile;
using Halvenmark::Test::GeneratedRs2World;
using Halvenmark::Test::GeneratedStreamerLibrary;
using Halvenmark::Test::GeneratedWaitUntil;
namespace Rs2 = Platform::DepthCamera;

using DepthCameraHandlersGLTest = D3D11GLTest;

// Turns a depth texture's raw bytes into 16-bit values by copying them, because a byte buffer may
// not be read through a uint16_t pointer. A 64 x 48 depth image is 6144 bytes and gives 3072
// words; an odd last byte would be dropped.
std::vector<uint16_t> DepthHandlerTestWords(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
}

TEST_F(DepthCameraHandlersGLTest, KinectDepthGoesThroughARingOfFour)
{
    // The manager is a local, so it is destroyed before the fixture's TearDown runs. That is why
    // the test closes the Kinect itself at its end.
    KinectManager manager;
    manager.m_depthWidth = 16;
    manager.m_depthHeight = 8;
    manager.m_colourWidth = 8;
    manager.m_colourHeight = 4;
    // Nine devices, one more than the handler serves, so that index 8 is refused because of the
    // limit and not because the device is missing.
    for (int i = 0; i < 9; ++i)
    {
        manager.m_devices.push_back(std::make_unique<KinectDevice>());
        manager.m_devices.back()->m_open = 1;
    }
    ASSERT_TRUE(m_renderDevice->OpenKinect());
    KinectHandler* handler = KinectHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    std::vector<uint32_t> rings;
    for (int update = 0; update < 5; ++update)
    {
        // The slot is noted before the update moves it on. Five rounds are needed to see the wrap:
        // the first four show 0, 1, 2 and 3, and the fifth shows 0 again.
        rings.push_back(handler->GetTextureSet(0).m_ring);
        handler->UpdateDeviceTextures(0);
    }
    EXPECT_EQ(rings, (std::vector<uint32_t>{0, 1, 2, 3, 0}));
    // An assertion that stops the test, since the next lines go through the pointer.
    ASSERT_NE(handler->GetDepthTexture(0), nullptr);
    EXPECT_EQ(handler->GetDepthTexture(0)->m_desc.width, 16u);
    EXPECT_EQ(handler->GetDepthTexture(0)->m_desc.format, Platform::Gpu::Format::R16_Uint);
    ASSERT_NE(handler->GetColourTexture(0), nullptr);
    // Dynamic usage is what lets the CPU map the texture and write a new picture into it.
    EXPECT_EQ(handler->GetColourTexture(0)->m_desc.usage, Platform::Gpu::Usage::Dynamic);
    EXPECT_TRUE(handler->IsConnected(0));

    // Eight devices at most.
    handler->UpdateTextures();
    EXPECT_TRUE(handler->IsConnected(7));
    handler->UpdateDeviceTextures(8);
    EXPECT_FALSE(handler->IsConnected(8));
    EXPECT_EQ(handler->GetDepthTexture(8), nullptr);
    // A closed device is connected but brings nothing.
    manager.m_devices[1]->m_open = 0;
    // Closing and opening again gives a handler with no textures. Without that, slot 1 could still
    // hold the depth texture from the UpdateTextures call above and the null check would prove
    // nothing.
    EXPECT_TRUE(m_renderDevice->CloseKinect());
    ASSERT_TRUE(m_renderDevice->OpenKinect());
    // Fetched anew, because the pointer taken earlier belongs to the handler that CloseKinect
    // destroyed.
    KinectHandler::GetInstance()->UpdateDeviceTextures(1);
    EXPECT_TRUE(KinectHandler::GetInstance()->IsConnected(1));
    EXPECT_EQ(KinectHandler::GetInstance()->GetDepthTexture(1), nullptr);
    EXPECT_TRUE(m_renderDevice->CloseKinect());
}

TEST_F(DepthCameraHandlersGLTest, Kinect2UsesDeviceZeroOnly)
{
    Kinect2Manager manager;
    // Two open devices, so that index 1 is a real device and is still refused.
    for (int i = 0; i < 2; ++i)
    {
        manager.m_devices.push_back(std::make_unique<Kinect2Device>());
        manager.m_devices.back()->m_open = 1;
        manager.m_devices.back()->m_depthWidth = 8;
        manager.m_devices.back()->m_depthHeight = 4;
        manager.m_devices.back()->m_colourWidth = 4;
        manager.m_devices.back()->m_colourHeight = 2;
    }
    ASSERT_TRUE(m_renderDevice->OpenKinect2());
    Kinect2Handler& handler = *Kinect2Handler::GetInstance();
    // Asking for device 1 must neither connect slot 1 nor make textures for slot 0.
    handler.UpdateDeviceTextures(1);
    EXPECT_FALSE(handler.IsConnected(1));
    EXPECT_EQ(handler.GetDepthTexture(0), nullptr);
    handler.UpdateTextures();
    EXPECT_TRUE(handler.IsConnected(0));
    ASSERT_NE(handler.GetColourTexture(0), nullptr);
    // Without colour: a white colour texture and a zero alignment map.
    const std::vector<uint8_t> colour = Read(*handler.GetColourTexture(0));
    // 4 x 2 colour pixels of 4 bytes each, 32 bytes in all.
    EXPECT_EQ(colour, std::vector<uint8_t>(4 * 2 * 4, 0xFF));
    const std::vector<uint8_t> alignment = Read(*handler.GetAlignmentTexture(0));
    // The map has the size of the depth image, not of the colour image: 8 x 4 entries of 8 bytes
    // are 256 bytes.
    EXPECT_EQ(alignment, std::vector<uint8_t>(8 * 4 * 8, 0));
    // The frame start copies the bodies.
    manager.m_devices[0]->m_bodies[0].m_tracked = 1;
    // No texture update lies between setting the flag and checking it, so it is the frame start
    // that brings the body across.
    ASSERT_TRUE(m_renderDevice->BeginFrame());
    ASSERT_TRUE(m_renderDevice->EndFrame());
    EXPECT_EQ(handler.m_bodies[0].m_tracked, 1);
    EXPECT_TRUE(m_renderDevice->CloseKinect2());
}

// A Realsense2 manager whose runtime is a generated world of cameras. The world is declared first
// because the manager's initialiser passes it to the loader. Both outlive the render device, which
// TearDown destroys before the fixture's members go.
class Realsense2HandlerGLTest : public D3D11GLTest
{
protected:
    std::shared_ptr<GeneratedRs2World> m_world = std::make_shared<GeneratedRs2World>();
    Realsense2Manager m_manager{GeneratedRealsense2Runtime::Loader(m_world)};
};

TEST_F(Realsense2HandlerGLTest, ADepthRampReadsBackFromTheGpu)
{
    // Colour asked for, but the camera offers no BGRA8: the colour texture is
    // opaque white and stays so.
    auto camera = m_world->AddCamera("ramp", {GeneratedRs2Profile(Rs2::kRs2StreamDepth, Rs2::kRs2FormatZ16, 64, 48, 30)},
                                     {GeneratedRs2Profile(Rs2::kRs2StreamColour, 2, 16, 8, 30)});
    // The cameras must be in the world before Init, which answers 0 on success and after which the
    // instances can be fetched.
    ASSERT_EQ(m_manager.Init(true), 0);
    ASSERT_TRUE(m_renderDevice->OpenRealsense2());
    Realsense2Handler& handler = *Realsense2Handler::GetInstance();
    Core::Realsense2Instance& instance = *m_manager.GetInstance(0);
    ASSERT_FALSE(instance.m_colour);

    // Gives each pixel its own value, so a wrong row pitch or swapped axes would show. The last
    // pixel, x 63 and y 47, gives 3071 * 13 = 39923, which still fits 16 bits.
    auto ramp = [](uint32_t x, uint32_t y) { return (x + y * 64) * 13; };
    ASSERT_TRUE(camera->Depth()->DeliverPattern(ramp));
    // Waits until the instance has counted the frame; an update made earlier would find nothing to
    // upload.
    ASSERT_TRUE(GeneratedWaitUntil([&] { return instance.GetDepthFrameCount() == 1; }));
    handler.UpdateTextures();
    EXPECT_TRUE(handler.IsConnected(0));
    // One update has been made, so the ring stands one step past its start at 0.
    EXPECT_EQ(handler.GetTextureSet(0).m_ring, 1u);
    ASSERT_NE(handler.GetDepthTexture(0), nullptr);
    std::vector<uint16_t> expected(64 * 48);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            expected[y * 64 + x] = uint16_t(ramp(x, y));
    EXPECT_EQ(DepthHandlerTestWords(Read(*handler.GetDepthTexture(0))), expected);
    ASSERT_NE(handler.GetColourTexture(0), nullptr);
    // The white stand-by texture is 640 x 480 and does not take the 16 x 8 size of the colour
    // profile the camera offers.
    EXPECT_EQ(Read(*handler.GetColourTexture(0)), std::vector<uint8_t>(640 * 480 * 4, 0xFF));

    // A frame of another size: textures of that size at the next update.
    ASSERT_TRUE(camera->Depth()->Deliver(3, 32, 16));
    ASSERT_TRUE(GeneratedWaitUntil([&] { return instance.GetDepthFrameCount() == 2; }));
    // One update is enough to replace the 64 x 48 textures and fill the new ones, so no picture of
    // the old size is seen in between.
    handler.UpdateDeviceTextures(0);
    ASSERT_EQ(handler.GetDepthTexture(0)->m_desc.width, 32u);
    EXPECT_EQ(DepthHandlerTestWords(Read(*handler.GetDepthTexture(0))), std::vector<uint16_t>(32 * 16, 3));
    EXPECT_TRUE(m_renderDevice->CloseRealsense2());
    // The instance pointer is cleared by the close, and the handler reference above may not be
    // used from here on.
    EXPECT_EQ(Realsense2Handler::GetInstance(), nullptr);
}

TEST_F(Realsense2HandlerGLTest, ColourAndTheSixCameraLimit)
{
    const auto depth = GeneratedRs2Profile(Rs2::kRs2StreamDepth, Rs2::kRs2FormatZ16, 8, 4, 30);
    const auto colour = GeneratedRs2Profile(Rs2::kRs2StreamColour, Rs2::kRs2FormatBgra8, 4, 2, 30);
    std::vector<std::shared_ptr<Halvenmark::Test::GeneratedRs2Device>> cameras;
    // Seven cameras, one more than the handler serves. The manager keeps all seven; the limit of
    // six is the handler's.
    for (int i = 0; i < 7; ++i)
        cameras.push_back(m_world->AddCamera("cam" + std::to_string(i), {depth}, {colour}));
    ASSERT_EQ(m_manager.Init(true), 0);
    ASSERT_EQ(m_manager.GetInstanceCount(), 7u);
    ASSERT_TRUE(m_renderDevice->OpenRealsense2());
    Realsense2Handler& handler = *Realsense2Handler::GetInstance();
    ASSERT_TRUE(cameras[0]->Colour()->Deliver(0x80402010));
    ASSERT_TRUE(cameras[0]->Depth()->Deliver(9));
    Core::Realsense2Instance& first = *m_manager.GetInstance(0);
    // Colour and depth are counted separately, so both counts are awaited before the update.
    ASSERT_TRUE(GeneratedWaitUntil([&] { return first.GetDepthFrameCount() == 1 && first.GetColourFrameCount() == 1; }));
    handler.UpdateTextures();
    // Cameras 1 to 5 have delivered nothing, yet they count as connected: that needs a camera, not
    // a frame.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(handler.IsConnected(i)) << i;
    handler.UpdateDeviceTextures(6);
    EXPECT_FALSE(handler.IsConnected(6));
    EXPECT_EQ(handler.GetDepthTexture(6), nullptr);
    const std::vector<uint8_t> pixels = Read(*handler.GetColourTexture(0));
    ASSERT_EQ(pixels.size(), 4u * 2 * 4);
    // The last pixel, bytes 28 to 31, is compared, so a copy that stopped early would be noticed.
    // Copying it into a uint32_t keeps the byte order in which the value was delivered.
    uint32_t last = 0;
    std::memcpy(&last, &pixels[pixels.size() - 4], 4);
    EXPECT_EQ(last, 0x80402010u);
    EXPECT_EQ(DepthHandlerTestWords(Read(*handler.GetDepthTexture(0))), std::vector<uint16_t>(8 * 4, 9));
}

TEST_F(DepthCameraHandlersGLTest, StreamedDepthIsUploadedUnderTheConnectionLock)
{
    // A view of the library the streamer owns. It is null until the loader below has run and may
    // be used only while the streamer keeps the library.
    GeneratedStreamerLibrary* library = nullptr;
    Core::Realsense2Streamer streamer(
        [&](const std::string&) -> std::unique_ptr<Platform::DepthCamera::StreamerClientLibrary> {
            auto made = std::make_unique<GeneratedStreamerLibrary>();
            library = made.get();
            return made;
        });
    // The device's streamer handler loads the client when it is made.
    ASSERT_TRUE(m_renderDevice->OpenWithDevice(m_device, m_context));
    // SetUp opened the device before this streamer existed, so the device is opened a second time
    // to make a streamer handler that finds it.
    ASSERT_TRUE(streamer.IsLoaded());
    library->m_servers = {{"s", "127.0.0.1", 5100}};
    // Sent before Connect, this frame does not count as a new one, as the first update below
    // shows.
    library->Send(5100, 32, 16, 1);
    ASSERT_TRUE(streamer.Connect(5100));
    Realsense2StreamerHandler& handler = *Realsense2StreamerHandler::GetInstance();
    // Nothing new yet: connected, no texture.
    handler.UpdateTextures();
    EXPECT_TRUE(handler.IsConnected(0));
    EXPECT_EQ(handler.GetDepthTexture(0), nullptr);

    // The second frame is half as wide and half as high, so the texture has to be made again at
    // the new size between two updates.
    const struct
    {
        uint16_t width, height, value;
    } frames[] = {{32, 16, 77}, {16, 8, 5}};
    for (const auto& f : frames)
    {
        library->Send(5100, f.width, f.height, f.value);
        // Without this wait the update could run before the connection holds the frame, and the
        // check would see the previous picture.
        library->WaitTaken(5100);
        handler.UpdateTextures();
        ASSERT_NE(handler.GetDepthTexture(0), nullptr);
        EXPECT_EQ(handler.GetDepthTexture(0)->m_desc.width, f.width);
        EXPECT_EQ(DepthHandlerTestWords(Read(*handler.GetDepthTexture(0))),
                  std::vector<uint16_t>(size_t(f.width) * f.height, f.value));
        // The update clears the flag, which marks the frame as used until another one arrives.
        EXPECT_FALSE(streamer.GetConnection(0)->m_newFrame);
    }
    handler.UpdateDeviceTextures(16);
    EXPECT_FALSE(handler.IsConnected(16));
    // The handler goes before the streamer's connections.
    m_renderDevice->ReleaseResources();
}

} // namespace
} // namespace Halvenmark::D3D11::Test
