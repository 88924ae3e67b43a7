/*
 * Runs the depth camera manager against a generated runtime, so cameras, frames and plug events
 * come from the test and not from hardware. A test describes cameras in a shared world, calls Init
 * to turn them into instances, then delivers frames or changes the world and checks the instances,
 * the reports and the recorded file. Frames are taken asynchronously, so the tests wait for a
 * frame count before they read what a frame should have changed. The row copying is tested by
 * itself, without a manager.
 */
#include "Core/System/Realsense2Manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <lzf.h>

#include "TestSupport/GeneratedRealsense2Runtime.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Test {
namespace {

using TestSupport::ReportCapture;

Rs2::Rs2StreamProfile Rs2TestDepth(uint32_t width, uint32_t height, int32_t rate)
{
    return GeneratedRs2Profile(Rs2::kRs2StreamDepth, Rs2::kRs2FormatZ16, width, height, rate);
}
Rs2::Rs2StreamProfile Rs2TestColour(uint32_t width, uint32_t height, int32_t rate, int32_t format)
{
    return GeneratedRs2Profile(Rs2::kRs2StreamColour, format, width, height, rate);
}

class Realsense2ManagerTest : public ::testing::Test
{
protected:
    // Must stay declared before m_manager, whose initialiser already passes it to the loader.
    // Members are destroyed in reverse order, so the manager also goes before the fixture lets go
    // of the world.
    std::shared_ptr<GeneratedRs2World> m_world = std::make_shared<GeneratedRs2World>();
    Realsense2Manager m_manager{GeneratedRealsense2Runtime::Loader(m_world)};
};

// No loader is given here, so the test relies on a machine where the real runtime can't be loaded.
// After the failed Init the other calls must still be callable: lookups give null, removal gives
// false and a recording doesn't start.
TEST(Realsense2ManagerPlatformTest, WithoutTheRuntimeInitFailsWith1114)
{
    Realsense2Manager manager;
    EXPECT_EQ(Realsense2Manager::GetManager(), &manager);
    ReportCapture reports;
    EXPECT_EQ(manager.Init(true), 1114);
    EXPECT_TRUE(reports.Contains("Failed to load Realsense2.dll"));
    EXPECT_FALSE(manager.HasDevices());
    EXPECT_EQ(manager.GetInstance(0), nullptr);
    EXPECT_FALSE(manager.RemoveInstanceByName(""));
    manager.StartRecording("never");
    EXPECT_FALSE(manager.IsRecording());
}

// Camera A shows that at equal size the higher rate wins. B shows that 1280x720 at 30 Hz beats
// 640x480 at 60 Hz, so rate alone doesn't decide. C offers a colour profile at 90 Hz, which must
// be passed over for a depth one at 6 Hz.
TEST_F(Realsense2ManagerTest, TheBestZ16ProfileIsChosen)
{
    m_world->AddCamera("A", {Rs2TestDepth(640, 480, 30), Rs2TestDepth(640, 480, 60)});
    m_world->AddCamera("B", {Rs2TestDepth(1280, 720, 30), Rs2TestDepth(640, 480, 60)});
    m_world->AddCamera("C", {Rs2TestColour(640, 480, 90, Rs2::kRs2FormatBgra8), Rs2TestDepth(424, 240, 6),
                             Rs2TestDepth(848, 480, 6)});
    ReportCapture reports;
    ASSERT_EQ(m_manager.Init(false), 0);
    EXPECT_TRUE(reports.Contains("Initing Realsense2 devices"));
    EXPECT_TRUE(reports.Contains("Realsense2 init done."));
    EXPECT_TRUE(reports.Contains("   (Video Stream: Format1 1280x720@ 30Hz)"));
    EXPECT_TRUE(reports.Contains("Realsense sensor consists of 2 streams: "));
    ASSERT_TRUE(m_manager.HasDevices());
    ASSERT_EQ(m_manager.GetInstanceCount(), 3u);
    const struct
    {
        uint32_t width, height;
        int32_t rate;
    } expected[] = {{640, 480, 60}, {1280, 720, 30}, {848, 480, 6}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const Core::Realsense2Instance& instance = *m_manager.GetInstance(i);
        EXPECT_EQ(instance.GetDepthProfile().frameRate, expected[i].rate) << i;
        EXPECT_EQ(instance.m_depthWidth, expected[i].width) << i;
        EXPECT_EQ(instance.m_depthHeight, expected[i].height) << i;
        EXPECT_FALSE(instance.m_colour);
    }
    EXPECT_EQ(m_manager.GetInstance(0)->m_name, "A");
    // Devices added already: Init does nothing more.
    EXPECT_EQ(m_manager.Init(false), 0);
    EXPECT_EQ(m_world->contexts, 1);
}

// Three cameras fail in different ways: one has no sensor, one has only a colour sensor, and one
// has a depth sensor without a Z16 profile. None of them makes Init fail; it returns 0 with an
// empty list.
TEST_F(Realsense2ManagerTest, CamerasWithoutADepthStreamAreLeftOut)
{
    auto noSensors = m_world->AddCamera("none", {});
    noSensors->m_sensors.clear();
    auto noDepth = m_world->AddCamera("nodepth", {}, {Rs2TestColour(640, 480, 30, Rs2::kRs2FormatBgra8)});
    // The depth sensor is the first in the list, so erasing that element leaves a camera with
    // colour alone.
    noDepth->m_sensors.erase(noDepth->m_sensors.begin());
    m_world->AddCamera("noz16", {GeneratedRs2Profile(Rs2::kRs2StreamDepth, 9, 640, 480, 30)});
    ReportCapture reports;
    ASSERT_EQ(m_manager.Init(true), 0);
    EXPECT_TRUE(reports.Contains("No sensors found, ignoring camera."));
    EXPECT_TRUE(reports.Contains("No depth sensor found, ignoring camera."));
    EXPECT_EQ(m_manager.GetInstanceCount(), 0u);
    EXPECT_FALSE(m_manager.HasDevices());
}

TEST_F(Realsense2ManagerTest, ColourRunsOnlyWithABgra8Profile)
{
    auto withColour = m_world->AddCamera("rgb", {Rs2TestDepth(64, 48, 30)},
                                         {Rs2TestColour(32, 24, 30, Rs2::kRs2FormatBgra8)});
    // This colour format isn't BGRA8, so the camera must still be added for its depth but run
    // without colour.
    m_world->AddCamera("yuv", {Rs2TestDepth(64, 48, 30)}, {Rs2TestColour(32, 24, 30, 2)});
    ASSERT_EQ(m_manager.Init(true), 0);
    ASSERT_EQ(m_manager.GetInstanceCount(), 2u);
    Core::Realsense2Instance& first = *m_manager.GetInstance(0);
    EXPECT_TRUE(first.m_colour);
    EXPECT_EQ(first.m_colourWidth, 32u);
    EXPECT_FALSE(m_manager.GetInstance(1)->m_colour);

    // Before the first depth frame nothing is copied, colour neither.
    std::vector<uint16_t> depth(64 * 48, 7);
    std::vector<uint32_t> colour(32 * 24, 7);
    // Both pitches are in bytes: 32 colour pixels of 4 bytes and 64 depth values of 2 bytes each
    // make rows of 128. The buffers start out filled with 7, so an untouched one can be told from
    // a copied one.
    RealsenseTextureData data{colour.data(), depth.data(), 32 * 4, 64 * 2};
    first.UpdateTextures(data);
    EXPECT_EQ(depth[0], 7);
    EXPECT_EQ(colour[0], 7u);

    // Colour before depth: still nothing until a depth frame is there.
    ASSERT_TRUE(withColour->Colour()->Deliver(0x11223344));
    // Deliver doesn't promise that the instance has taken the frame yet. Copying without waiting
    // for the count would make the checks below depend on timing.
    ASSERT_TRUE(GeneratedWaitUntil([&] { return first.GetColourFrameCount() == 1; }));
    ASSERT_TRUE(withColour->Depth()->Deliver(900));
    ASSERT_TRUE(GeneratedWaitUntil([&] { return first.GetDepthFrameCount() == 1; }));
    first.UpdateTextures(data);
    EXPECT_EQ(depth[64 * 48 - 1], 900);
    EXPECT_EQ(colour[32 * 24 - 1], 0x11223344u);

    ReportCapture reports;
    // A null depth destination is refused with a report, even though the colour destination is
    // valid.
    first.UpdateTextures(RealsenseTextureData{colour.data(), nullptr, 32 * 4, 0});
    EXPECT_TRUE(reports.Contains("Invalid texture data supplied to Realsense2Manager::UpdateTextures"));
}

TEST(Realsense2CopyTest, DepthRowsAreRawOrFloats)
{
    // 320 wide into floats: three fraction bits dropped.
    std::vector<uint16_t> narrow(320 * 2, 800);
    std::vector<float> floats(320 * 2, -1.0f);
    CopyDepthRows(narrow.data(), 320, 2, floats.data(), 320 * 4);
    // 800 >> 3 is 100, which is then divided by 65535 to about 0.0015.
    EXPECT_FLOAT_EQ(floats[0], 100.0f / 65535.0f);
    EXPECT_FLOAT_EQ(floats[639], 100.0f / 65535.0f);
    // Other widths keep the value.
    std::vector<uint16_t> wide(640, 800);
    // One row of 640 values with room for 8 more floats. The pitch is larger than the row, and the
    // -1 after the last value must survive.
    std::vector<float> wideFloats(640 + 8, -1.0f);
    CopyDepthRows(wide.data(), 640, 1, wideFloats.data(), (640 + 8) * 4);
    EXPECT_FLOAT_EQ(wideFloats[639], 800.0f / 65535.0f);
    EXPECT_EQ(wideFloats[640], -1.0f);
    // A 2-byte pitch: rows copied unchanged, padding left alone.
    std::vector<uint16_t> rows(640 * 2);
    // The largest value is 1279 * 37 = 47323, so nothing wraps and no two values are equal. A row
    // copied from the wrong place would therefore show. The filler 0xAAAA is 43690, not a multiple
    // of 37, so it can't be mistaken for copied data.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint16_t(i * 37);
    std::vector<uint16_t> out(656 * 2, 0xAAAA);
    CopyDepthRows(rows.data(), 640, 2, out.data(), 656 * 2);
    EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 640, out.begin()));
    // The second row starts at element 656 of the output, after 16 elements of padding, and not at
    // 640.
    EXPECT_TRUE(std::equal(rows.begin() + 640, rows.end(), out.begin() + 656));
    EXPECT_EQ(out[640], 0xAAAA);
}

// Change takes the cameras that go first and those that come second. Removing A and B in one call
// catches a loop that skips the element after an erased one, which would leave B behind.
TEST_F(Realsense2ManagerTest, PluggingAndUnplugging)
{
    auto a = m_world->AddCamera("A", {Rs2TestDepth(16, 8, 30)});
    auto b = m_world->AddCamera("B", {Rs2TestDepth(16, 8, 30)});
    auto c = m_world->AddCamera("C", {Rs2TestDepth(16, 8, 30)});
    ASSERT_EQ(m_manager.Init(false), 0);
    ASSERT_EQ(m_manager.GetInstanceCount(), 3u);
    ReportCapture reports;
    // Two neighbours go together.
    m_world->Change({a, b}, {});
    EXPECT_TRUE(reports.Contains("Realsense camera was plugged or unplugged.."));
    EXPECT_TRUE(reports.Contains("Realsense sensor unplugged - A"));
    EXPECT_TRUE(reports.Contains("Realsense sensor unplugged - B"));
    ASSERT_EQ(m_manager.GetInstanceCount(), 1u);
    EXPECT_EQ(m_manager.GetInstance(0)->m_name, "C");
    // An unplugged camera's sensor must still be stopped and closed, and exactly once.
    EXPECT_EQ(a->Depth()->m_stops, 1);
    EXPECT_EQ(a->Depth()->m_closes, 1);
    EXPECT_TRUE(m_manager.HasDevices());
    // The last one: no devices.
    m_world->Change({c}, {});
    EXPECT_EQ(m_manager.GetInstanceCount(), 0u);
    EXPECT_FALSE(m_manager.HasDevices());
    // Back again: a new instance that runs.
    m_world->Change({}, {c});
    EXPECT_TRUE(reports.Contains("Realsense Device plugged in: 0"));
    ASSERT_EQ(m_manager.GetInstanceCount(), 1u);
    EXPECT_TRUE(m_manager.HasDevices());
    // Looked up afresh, because the instance from before the unplugging has been removed and a
    // reference to it would dangle.
    Core::Realsense2Instance& again = *m_manager.GetInstance(0);
    ASSERT_TRUE(c->Depth()->Deliver(5));
    EXPECT_TRUE(GeneratedWaitUntil([&] { return again.GetDepthFrameCount() == 1; }));
    EXPECT_TRUE(m_manager.RemoveInstanceByName("C"));
    EXPECT_FALSE(m_manager.RemoveInstanceByName("C"));
    EXPECT_FALSE(m_manager.HasDevices());
}

// Colour and depth are separate sensors, so both are checked for having been closed once. Plugging
// the camera in after the shutdown must not bring an instance back.
TEST_F(Realsense2ManagerTest, ShutdownStopsEveryCamera)
{
    auto a = m_world->AddCamera("A", {Rs2TestDepth(16, 8, 30)}, {Rs2TestColour(8, 8, 30, Rs2::kRs2FormatBgra8)});
    ASSERT_EQ(m_manager.Init(true), 0);
    EXPECT_TRUE(a->Colour()->IsStarted());
    m_manager.Shutdown();
    EXPECT_FALSE(m_manager.HasDevices());
    EXPECT_FALSE(m_manager.IsLoaded());
    EXPECT_FALSE(a->Colour()->IsStarted());
    EXPECT_EQ(a->Colour()->m_closes, 1);
    EXPECT_EQ(a->Depth()->m_closes, 1);
    // The runtime tells a manager that let go of it nothing more.
    m_world->Change({}, {a});
    EXPECT_EQ(m_manager.GetInstanceCount(), 0u);
}

// The first camera's frames go to the recording, colour turned from the
// camera's B, G, R, A into R, G, B, A.
TEST_F(Realsense2ManagerTest, TheFirstCameraIsRecorded)
{
    TestSupport::TempFolder temp;
    auto camera = m_world->AddCamera("first", {Rs2TestDepth(8, 4, 30)},
                                     {Rs2TestColour(4, 2, 30, Rs2::kRs2FormatBgra8)});
    m_world->AddCamera("second", {Rs2TestDepth(8, 4, 30)});
    // Without a camera there is nothing to record, so the call before Init must leave recording
    // off.
    m_manager.StartRecording(temp / "none");
    EXPECT_FALSE(m_manager.IsRecording());
    ASSERT_EQ(m_manager.Init(true), 0);
    m_manager.StartRecording(temp / "take");
    ASSERT_TRUE(m_manager.IsRecording());
    Core::Realsense2Instance& first = *m_manager.GetInstance(0);
    ASSERT_TRUE(camera->Colour()->Deliver(0x44332211));
    // The colour frame has to be there before the first depth frame, since it is the depth frames
    // that are counted as written and both entries need a colour picture.
    ASSERT_TRUE(GeneratedWaitUntil([&] { return first.GetColourFrameCount() == 1; }));
    for (uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(camera->Depth()->Deliver(500 + i));
        // Waiting until a frame is written before delivering the next keeps the two from running
        // together, so the file holds 500 first and 501 second.
        ASSERT_TRUE(GeneratedWaitUntil([&] { return m_manager.GetRecording().GetWrittenFrameCount() == i + 1; }));
    }
    m_manager.StopRecording();
    EXPECT_FALSE(m_manager.IsRecording());

    std::ifstream in(temp / "take.Realsense2", std::ios::binary);
    // The index entries follow the header directly. An entry holds the offset of its frame, where
    // the packed colour comes first and the packed depth right behind it.
    DepthRecordingHeader header;
    in.read(reinterpret_cast<char*>(&header), sizeof(header));
    EXPECT_EQ(header.m_frameCount, 2u);
    EXPECT_EQ(header.m_depthWidth, 8u);
    EXPECT_EQ(header.m_colourWidth, 4u);
    DepthRecordingIndexEntry entries[2];
    in.read(reinterpret_cast<char*>(entries), sizeof(entries));
    in.seekg(std::streamoff(entries[1].m_offset));
    std::vector<uint8_t> packed(entries[1].m_colourSize + entries[1].m_depthSize);
    in.read(reinterpret_cast<char*>(packed.data()), std::streamsize(packed.size()));
    std::vector<uint8_t> colour(4 * 2 * 4);
    // lzf_decompress returns the number of bytes it unpacked and 0 on failure, so comparing with
    // the full 4 * 2 * 4 = 32 bytes also catches a damaged or short block.
    ASSERT_EQ(lzf_decompress(packed.data(), entries[1].m_colourSize, colour.data(), unsigned(colour.size())),
              colour.size());
    // On a little-endian machine 0x44332211 lies in memory as 11 22 33 44, that is B, G, R, A.
    // Swapping the first and third byte gives 33 22 11 44.
    EXPECT_EQ((std::vector<uint8_t>(colour.begin(), colour.begin() + 4)), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x44}));
    std::vector<uint16_t> depth(8 * 4);
    ASSERT_EQ(lzf_decompress(packed.data() + entries[1].m_colourSize, entries[1].m_depthSize, depth.data(),
                             unsigned(depth.size() * 2)),
              depth.size() * 2);
    EXPECT_EQ(depth, std::vector<uint16_t>(8 * 4, 501));
}

} // namespace
} // namespace Halvenmark::Test
