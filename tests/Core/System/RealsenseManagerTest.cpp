/*
 * Tests the manager for the older camera runtime, again with generated devices that push frames on
 * demand. Init turns the devices into instances that capture depth and infrared, and colour if
 * asked, and the manager copies an instance's latest frame into textures or writes the first
 * camera's frames to a recording. Delivery is asynchronous, so the tests wait first for the pushes
 * to be delivered and then for the frame or write count.
 */
#include "Core/System/RealsenseManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "TestSupport/GeneratedRealsense2Runtime.h"
#include "TestSupport/GeneratedRealsenseRuntime.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Test {
namespace {

using TestSupport::ReportCapture;

// With the default runtime an empty camera list counts as success, so callers must ask HasDevices
// and not rely on the result of Init.
TEST(RealsenseManagerTest, ThePlatformListsNoCameras)
{
    RealsenseManager manager;
    EXPECT_EQ(RealsenseManager::GetManager(), &manager);
    EXPECT_EQ(manager.Init(true), 0);
    EXPECT_FALSE(manager.HasDevices());
    EXPECT_EQ(manager.GetInstance(0), nullptr);
}

// As long as no camera was found, Init starts over with a new context, so calling it again is a
// way to look for cameras once more.
TEST(RealsenseManagerTest, InitWithoutCamerasMakesAFreshContextEachTime)
{
    GeneratedRealsenseRuntime runtime;
    RealsenseManager manager(&runtime);
    EXPECT_EQ(manager.Init(false), 0);
    EXPECT_FALSE(manager.HasDevices());
    EXPECT_EQ(manager.Init(false), 0);
    EXPECT_EQ(runtime.m_contexts, 2);
}

TEST(RealsenseManagerTest, CamerasCaptureAtAFixedModeIntoARing)
{
    const struct
    {
        const char* what;
        bool colour;
        std::vector<int32_t> streams;
    } cases[] = {
        {"with colour", true, {Rs1::kRsStreamDepth, Rs1::kRsStreamColour, Rs1::kRsStreamInfrared}},
        {"without colour", false, {Rs1::kRsStreamDepth, Rs1::kRsStreamInfrared}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Declared before the manager, which keeps using it and must therefore be destroyed first.
        GeneratedRealsenseRuntime runtime;
        runtime.m_devices.push_back(std::make_unique<GeneratedRsDevice>());
        GeneratedRsDevice& device = *runtime.m_devices[0];
        RealsenseManager manager(&runtime);
        ASSERT_EQ(manager.Init(c.colour), 0);
        ASSERT_TRUE(manager.HasDevices());
        RealsenseInstance* instance = manager.GetInstance(0);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->m_name, L"Sensor 0");
        EXPECT_TRUE(device.m_started);
        std::vector<int32_t> streams;
        for (const auto& [stream, mode] : device.m_streams)
        {
            streams.push_back(stream);
            EXPECT_EQ(mode.width, 640u);
            EXPECT_EQ(mode.frameRate, 60);
        }
        EXPECT_EQ(streams, c.streams);
        EXPECT_EQ(instance->m_depthWidth, 640u);
        EXPECT_EQ(instance->m_colour, c.colour);

        std::vector<uint16_t> depth(640 * 480, 1);
        std::vector<uint8_t> colour(640 * 480 * 4, 1);
        RealsenseTextureData data{colour.data(), depth.data(), 640 * 4, 640 * 2};
        // The result is 0 until a first frame has come, and the destination keeps its 1s.
        EXPECT_EQ(manager.UpdateTextures(instance, data), 0u);
        EXPECT_EQ(depth[0], 1);

        device.Push(300, 10.0, 10, 20, 30);
        device.Push(300, 10.0, 10, 20, 30);  // the same timestamp: not a new frame
        device.Push(400, 27.0, 40, 50, 60);
        device.WaitDelivered(3);
        // Three pushes are delivered but two are counted, because the second repeats the timestamp
        // 10.0.
        ASSERT_TRUE(GeneratedWaitUntil([&] { return instance->GetFrameCount() == 2; }));
        EXPECT_TRUE(instance->HasNewFrame());
        // Two updates without a new frame copy the same buffer.
        EXPECT_EQ(manager.UpdateTextures(instance, data), 1u);
        EXPECT_EQ(depth[640 * 480 - 1], 400);
        // A result of 1 says that a frame was copied, not that it is new. HasNewFrame is what
        // tells the two apart, and the first copy already used up the new frame.
        EXPECT_EQ(manager.UpdateTextures(instance, data), 1u);
        EXPECT_FALSE(instance->HasNewFrame());
        EXPECT_EQ(colour[0], c.colour ? 40 : 1);
        // The device pushes three colour parts, and the fourth byte is filled with 255. Without
        // colour the destination isn't touched and keeps its 1.
        EXPECT_EQ(colour[3], c.colour ? 255 : 1);

        ReportCapture reports;
        EXPECT_EQ(manager.UpdateTextures(instance, RealsenseTextureData{colour.data(), nullptr, 640 * 4, 0}), 0u);
        EXPECT_TRUE(reports.Contains("Invalid texture data supplied to RealsenseManager::UpdateTextures"));
        // Empties the capture, so that the counts below start at 0.
        reports.Take();
        // The depth-only form copies depth alone and warns only without
        // any destination.
        std::fill(colour.begin(), colour.end(), 2);
        EXPECT_EQ(manager.UpdateDepthTexture(instance, data), 1u);
        EXPECT_EQ(colour[0], 2);
        // Depth is missing but a colour destination is given, so this still returns 1 and reports
        // nothing. With both pointers null it returns 0 and reports once.
        EXPECT_EQ(manager.UpdateDepthTexture(instance, RealsenseTextureData{colour.data(), nullptr, 4, 0}), 1u);
        EXPECT_EQ(reports.Count(), 0u);
        EXPECT_EQ(manager.UpdateDepthTexture(instance, RealsenseTextureData{}), 0u);
        EXPECT_EQ(reports.Count(), 1u);

        // The instance is gone after this, so the pointer taken above must not be used any more.
        EXPECT_TRUE(manager.RemoveInstanceByName(L"Sensor 0"));
        EXPECT_FALSE(manager.RemoveInstanceByName(L"Sensor 0"));
    }
}

TEST(RealsenseManagerTest, TheFirstCameraIsRecorded)
{
    TestSupport::TempFolder temp;
    GeneratedRealsenseRuntime runtime;
    runtime.m_devices.push_back(std::make_unique<GeneratedRsDevice>());
    GeneratedRsDevice& device = *runtime.m_devices[0];
    RealsenseManager manager(&runtime);
    // As no camera has been found yet, this must not start a recording.
    manager.StartRecording(temp / "none");
    EXPECT_FALSE(manager.IsRecording());
    ASSERT_EQ(manager.Init(true), 0);
    manager.StartRecording(temp / "take");
    ASSERT_TRUE(manager.IsRecording());
    // The timestamps are 10, 20 and 30. They have to differ, since a repeated one isn't counted as
    // a new frame and the wait for 3 written frames would fail.
    for (int i = 0; i < 3; ++i)
        device.Push(uint16_t(100 + i), 10.0 * (i + 1), 1, 2, 3);
    device.WaitDelivered(3);
    ASSERT_TRUE(GeneratedWaitUntil([&] { return manager.GetRecording().GetWrittenFrameCount() == 3; }));
    manager.StopRecording();
    std::ifstream in(temp / "take.Realsense", std::ios::binary);
    DepthRecordingHeader header;
    in.read(reinterpret_cast<char*>(&header), sizeof(header));
    EXPECT_EQ(header.m_frameCount, 3u);
    EXPECT_EQ(header.m_colourWidth, 640u);
    DepthRecordingIndexEntry entry;
    in.read(reinterpret_cast<char*>(&entry), sizeof(entry));
    // Frame data begins at a fixed offset and not right behind the last index entry, so the index
    // can grow without moving it.
    EXPECT_EQ(entry.m_offset, kDepthRecordingDataOffset);
    EXPECT_GT(entry.m_colourSize, 0u);
    // The recording also leaves a second file with the same base name beside the first.
    EXPECT_TRUE(std::filesystem::exists(temp / "take.kskel"));
}

} // namespace
} // namespace Halvenmark::Test
