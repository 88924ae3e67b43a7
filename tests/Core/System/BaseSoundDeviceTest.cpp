// The process-wide sound device: one published at a time, and every
// operation of the base safe to call with its neutral answer.
#include <gtest/gtest.h>

#include <memory>

#include "Core/System/BaseSoundDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

TEST(BaseSoundDeviceTest, ASecondDeviceIsReportedAndReplacesTheFirstAndEitherGoingClearsIt)
{
    ASSERT_EQ(g_soundDevice, nullptr);
    // Must be in place before the devices, because the report comes from constructing the second
    // one.
    TestSupport::ReportCapture reports;
    auto first = std::make_unique<BaseSoundDevice>();
    EXPECT_EQ(g_soundDevice, first.get());
    EXPECT_FALSE(reports.Contains("soundDevice singleton allready initialised"));
    auto second = std::make_unique<BaseSoundDevice>();
    EXPECT_TRUE(reports.Contains("soundDevice singleton allready initialised"));
    EXPECT_EQ(g_soundDevice, second.get());
    // The pointer is cleared even though it names the second device, which is still alive. From
    // here until another device is constructed there is no published device.
    first.reset();
    EXPECT_EQ(g_soundDevice, nullptr);
    second.reset();
    EXPECT_EQ(g_soundDevice, nullptr);
}

TEST(BaseSoundDeviceTest, EveryOperationAnswersItsNeutralValue)
{
    // The base keeps no state behind its setters: after a volume of 0.5 the getter still answers
    // 0, and after a request to play the state is still stopped. Code written against the base
    // must not expect to read back what it has set.
    BaseSoundDevice device;
    SoundStreamRecord record;
    EXPECT_TRUE(device.Start());
    EXPECT_TRUE(device.Stop());
    EXPECT_TRUE(device.Pause());
    device.SetVolume(0.5f);
    EXPECT_EQ(device.GetVolume(), 0.0f);
    EXPECT_FALSE(device.LoadSound(record, "missing.wav", true));
    device.FreeSound(record);
    device.SetPlayState(record, BaseSoundDevice::kPlaying, true);
    EXPECT_EQ(device.GetPlayState(record), BaseSoundDevice::kStopped);
    device.SetSoundVolume(record, 0.5f);
    EXPECT_EQ(device.GetSoundVolume(record), 0.0f);
    device.SetPosition(record, 2.0f);
    EXPECT_EQ(device.GetPosition(record), 0.0f);
    EXPECT_FALSE(device.SetCaptureDevice(1));
    EXPECT_EQ(device.GetLatency(), 0.0f);
    // The record has been through load, free, play, volume and position calls by now, and its
    // handle must still be zero.
    EXPECT_EQ(record.handle, 0u);
    EXPECT_TRUE(device.m_playbackDeviceName.empty());
    EXPECT_TRUE(device.m_captureDeviceName.empty());
    EXPECT_TRUE(device.m_asioCaptureDeviceName.empty());
}

} // namespace
} // namespace Halvenmark::Core
