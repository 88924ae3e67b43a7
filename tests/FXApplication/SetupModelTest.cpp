// The setup dialog's lists and choices, the adapter selection they end in,
// and the choice of sound devices by name.
#include <gtest/gtest.h>

#include "FXApplication/LaunchSettings.h"
#include "FXApplication/SetupModel.h"
#include "FXApplication/SoundDeviceChoice.h"

namespace Halvenmark::FXApplication {
namespace {

// The description fills both the name and the description, so a check on either finds the same
// text. Outputs are added in the order given, and the display choices in these tests count in that
// order.
Core::RenderAdapterInfo Adapter(const std::string& description, uint32_t index,
                                std::vector<std::pair<std::string, Platform::Rect>> outputs)
{
    Core::RenderAdapterInfo adapter;
    adapter.name = description;
    adapter.description = description;
    adapter.index = index;
    for (const auto& [name, rect] : outputs)
    {
        Core::RenderOutputInfo output;
        output.deviceName = name;
        output.left = rect.left;
        output.top = rect.top;
        output.right = rect.right;
        output.bottom = rect.bottom;
        adapter.outputs.Add(output);
    }
    return adapter;
}

// The GeForce stands second, so a result of index 1 can't come from simply taking the first entry.
// The three displays lie side by side, with left edges at 0, 1920 and 4480, so a left edge alone
// tells which display was chosen.
Core::Array<Core::RenderAdapterInfo> IntegratedThenGeForce()
{
    Core::Array<Core::RenderAdapterInfo> adapters;
    adapters.Add(Adapter("Intel(R) UHD Graphics 630", 0, {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}}}));
    adapters.Add(Adapter("NVIDIA GeForce RTX 3070", 1,
                         {{"\\\\.\\DISPLAY2", {1920, 0, 4480, 1440}}, {"\\\\.\\DISPLAY3", {4480, 0, 6400, 1080}}}));
    return adapters;
}

TEST(SetupModelTest, PreselectsTheDiscreteAdapterAndListsItsDisplays)
{
    SetupModel model;
    model.Initialise(LaunchSettings{}, IntegratedThenGeForce(), {}, true);
    EXPECT_EQ(model.m_adapter, 1);
    // An entry is the adapter's description with its index in parentheses.
    EXPECT_EQ(model.m_adapterEntries[1], "NVIDIA GeForce RTX 3070 (1)");
    // The display list follows the chosen adapter, not the first one.
    EXPECT_EQ(model.m_displayEntries, (std::vector<std::string>{"\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"}));
    EXPECT_EQ(model.m_resolution, SetupModel::kDefaultResolution);
    EXPECT_STREQ(SetupModel::kResolutions[model.m_resolution], "1920x1080");

    Core::Array<Core::RenderAdapterInfo> intelOnly;
    // With no other adapter to prefer, the choice stays at 0. The adapter has no outputs, which
    // preselection must bear.
    intelOnly.Add(Adapter("Intel(R) Iris Xe", 0, {}));
    EXPECT_EQ(SetupModel::PreselectAdapter(intelOnly), 0);
}

TEST(SetupModelTest, RunWritesTheChosenAdapterDisplayAndSize)
{
    SetupModel model;
    LaunchSettings launch;
    model.Initialise(launch, IntegratedThenGeForce(), {{1, "Default"}, {2, "Speakers"}}, true);
    // The choices are set after Initialise, which makes its own preselection. Display 1 counts
    // within the preselected GeForce, not over all monitors, so it means DISPLAY3, whose left edge
    // is 4480.
    model.m_display = 1;
    model.m_resolution = 2;
    model.m_aspect = 1;
    model.m_fullscreen = false;
    model.m_doubleVBlank = false;
    // The monitor list may be empty here, because a fixed size such as 800x600 doesn't depend on
    // any monitor.
    model.Run(launch, {});
    EXPECT_EQ(launch.m_adapterName, "NVIDIA GeForce RTX 3070");
    EXPECT_EQ(launch.m_displayName, "\\\\.\\DISPLAY3");
    EXPECT_EQ(launch.m_displayRect.left, 4480);
    // Both outputs of the adapter are counted and listed, although only one display was chosen.
    EXPECT_EQ(launch.m_outputCount, 2);
    EXPECT_EQ(launch.m_displayRects.size(), 2u);
    EXPECT_EQ(launch.m_width, 800);
    EXPECT_EQ(launch.m_height, 600);
    EXPECT_EQ(launch.m_monitorAspect[0], 16);
    EXPECT_TRUE(launch.m_windowed);
    EXPECT_EQ(launch.m_swapInterval, 1);
    EXPECT_EQ(launch.m_soundDeviceIndex, 1); // autodetect

    // The desktop size is that of the monitor under the chosen display.
    model.m_resolution = SetupModel::kDesktopResolution;
    // Display 0 is DISPLAY2, so the size must come from the second monitor: 4480 - 1920 = 2560
    // wide and 1440 high. Taking the first monitor would give 1920x1080.
    model.m_display = 0;
    model.Run(launch, {{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}});
    EXPECT_EQ(launch.m_width, 2560);
    EXPECT_EQ(launch.m_height, 1440);
    // A second selection lists the displays once, not twice.
    EXPECT_EQ(launch.m_displayRects.size(), 2u);
}

TEST(SetupModelTest, SoundChoicesOfTheDialog)
{
    struct Case
    {
        const char* name;
        bool noSound, autodetect;
        bool listed;
        // The choice is a position in the list counted from 0, while the expected value is a
        // device number. Position 2 is the entry {3, "Headphones"}, hence 3. The number 0 stands
        // for no sound and 1 for the default device.
        int32_t chosen;
        int32_t expected;
    };
    const Case cases[] = {
        {"no sound wins over autodetect", true, true, true, 2, 0},
        {"autodetect takes the default", false, true, true, 2, 1},
        {"the chosen device", false, false, true, 2, 3},
        {"only the failure entry", false, false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetupModel model;
        LaunchSettings launch;
        // The same devices are passed even when the case says they weren't listed, so the flag
        // alone decides. The adapter list is empty, so Run must also cope with having no adapter
        // to select.
        model.Initialise(launch, {}, {{1, "Default"}, {2, "Speakers"}, {3, "Headphones"}}, c.listed);
        model.m_noSound = c.noSound;
        model.m_soundAutodetect = c.autodetect;
        model.m_sound = c.chosen;
        model.Run(launch, {});
        EXPECT_EQ(launch.m_soundDeviceIndex, c.expected);
    }
}

TEST(SetupModelTest, WithoutTheDialogThePlusGpuAdapterIsUsed)
{
    LaunchSettings launch;
    // The two -1 stand for no choice made in a dialog, which leaves the adapter to m_adapterName.
    // While that names nothing, the count ends at 1 and no display is named.
    launch.SelectAdapterAndDisplay(IntegratedThenGeForce(), -1, -1);
    EXPECT_EQ(launch.m_outputCount, 1);
    EXPECT_TRUE(launch.m_displayName.empty());
    launch.m_adapterName = "NVIDIA GeForce RTX 3070";
    launch.SelectAdapterAndDisplay(IntegratedThenGeForce(), -1, -1);
    EXPECT_EQ(launch.m_outputCount, 2);
    // Naming the adapter gives its two outputs but still picks no display, so the display
    // rectangle stays without width.
    EXPECT_EQ(launch.m_displayRect.Width(), 0);
}

// A name matches without regard to case and as part of a device's name: "speakers" fits devices 2
// and 3, and the later one, 3, is taken.
TEST(SoundDeviceChoiceTest, ExportedNamesPickTheLastMatch)
{
    const std::vector<FXBase::SoundDevice::DeviceEntry> outputs = {
        {1, "Default"}, {2, "Speakers (Realtek)"}, {3, "Speakers (USB)"}};
    struct Case
    {
        const char* name;
        const char* exported;
        bool noSound, autodetect;
        bool useAsio;
        int32_t output, asio;
    };
    const Case cases[] = {
        {"last match wins", "speakers", false, true, false, 3, 0},
        {"empty name keeps the default", "", false, true, false, 1, 0},
        {"no sound even when a name matches", "speakers", true, true, false, 0, 0},
        {"the dialog's device without autodetect", "speakers", false, false, false, 5, 0},
        {"ASIO off keeps ASIO at 0", "speakers", false, true, false, 3, 0},
        {"ASIO on with no ASIO devices", "speakers", false, true, true, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FXBase::Settings::Audio audio;
        audio.m_exportedPlaybackDevice = c.exported;
        audio.m_exportedAsioDevice = "speakers";
        audio.m_exportedUseAsio = c.useAsio;
        LaunchSettings launch;
        launch.m_noSound = c.noSound;
        launch.m_soundAutodetect = c.autodetect;
        // The list has no device 5, so a result of 5 can come only from the launch settings and
        // not from a match.
        launch.m_soundDeviceIndex = 5;
        // The ASIO list is empty while an ASIO name is set, so asio stays 0 whether ASIO is on or
        // off. No capture device is named, and capture is 1 in each case, even with the sound off.
        const SoundDeviceChoice choice = ChooseSoundDevices(audio, launch, outputs, {"Default", "Mic"}, {});
        EXPECT_EQ(choice.output, c.output);
        EXPECT_EQ(choice.asio, c.asio);
        EXPECT_EQ(choice.capture, 1);
    }
}

TEST(SoundDeviceChoiceTest, DeviceOnTheDummyDriverOpensByNumber)
{
    FXBase::SoundDevice device;
    std::vector<FXBase::SoundDevice::DeviceEntry> outputs;
    ASSERT_TRUE(device.EnumDevices(outputs));
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs[0].name, "Default");
    // Device 0 is "no sound": nothing opens, streams still load.
    EXPECT_TRUE(device.Create(0, 44100, 0, 0, 0, 1, 0));
    EXPECT_FALSE(device.IsOpen());
    // Device numbers count from 1, so number 1 opens outputs[0], and the first number past the
    // list is outputs.size() + 1.
    EXPECT_TRUE(device.Create(1, 44100, 0, 0, 0, 1, 0));
    EXPECT_TRUE(device.IsOpen());
    EXPECT_GT(device.GetLatency(), 0.0f);
    // A number past the list falls back to "no sound".
    EXPECT_TRUE(device.Create(int32_t(outputs.size()) + 1, 44100, 0, 0, 0, 1, 0));
    EXPECT_FALSE(device.IsOpen());
    // The device keeps the number in effect, not the one asked for, and the output opened before
    // is no longer open.
    EXPECT_EQ(device.m_playbackDeviceNumber, 0);
}

} // namespace
} // namespace Halvenmark::FXApplication
