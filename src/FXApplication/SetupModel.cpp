/*
 * Turns launch settings into the setup dialog's lists and choices, and the choices back into
 * launch settings. Initialise fills everything and goes through SelectAdapter, which rebuilds the
 * display list for the adapter; the public fields hold the choices until Run writes them out. Most
 * choices are indices, so the order of the lists and tables carries meaning.
 */
#include "FXApplication/SetupModel.h"

#include <cstdio>
#include <cstdlib>

#include "Core/System/StringUtils.h"
#include "FXApplication/LaunchSettings.h"

namespace Halvenmark::FXApplication {

// Positions count: entry 0 is kDesktopResolution and entry 11, 1920x1080, is kDefaultResolution.
// Run parses the text of the others, so a new entry must keep the same form.
const char* const SetupModel::kResolutions[kResolutionCount] = {
    "<Desktop>", "640x480",   "800x600",   "1024x768",  "1280x720",  "1280x800",  "1280x1024",
    "1400x1050", "1440x900",  "1600x1200", "1680x1050", "1920x1080", "1920x1200", "1024x384",
    "2048x768",  "2560x720",  "1280x360",  "2560x1024", "1280x512",  "1080x1920", "720x1280"};

// kAspectParts in Run follows this order; change the two together.
const char* const SetupModel::kAspects[kAspectCount] = {"4:3", "16:9", "16:10", "5:4"};

// The adapters form the outer loop, so their order decides, not the order of the vendor names: a
// Radeon at 0 wins over a GeForce at 1. An empty list also gives 0, which is why Initialise passes
// -1 for that case itself.
int32_t SetupModel::PreselectAdapter(const Core::Array<Core::RenderAdapterInfo>& adapters)
{
    static constexpr const char* kDiscrete[] = {"nvidia", "geforce", "quadro", "radeon", "firepro", "amd"};
    for (int32_t i = 0; i < adapters.GetCount(); ++i)
    {
        const std::string description = Core::ToLower(adapters[i].description);
        for (const char* vendor : kDiscrete)
            if (description.find(vendor) != std::string::npos)
                return i;
    }
    return 0;
}

void SetupModel::Initialise(const LaunchSettings& launch, const Core::Array<Core::RenderAdapterInfo>& adapters,
                            const std::vector<FXBase::SoundDevice::DeviceEntry>& sounds, bool soundListed)
{
    // Copied before SelectAdapter is called, because that reads the displays from this copy, as
    // Run does later.
    m_adapters = adapters;
    m_adapterEntries.clear();
    for (const Core::RenderAdapterInfo& adapter : adapters)
        m_adapterEntries.push_back(adapter.description + " (" + std::to_string(adapter.index) + ")");
    SelectAdapter(adapters.GetCount() > 0 ? PreselectAdapter(adapters) : -1);
    m_resolution = kDefaultResolution;
    m_aspect = 0;
    m_fullscreen = !launch.m_windowed;
    m_autodetect = launch.m_autodetectAdapter;
    m_vsync = launch.m_vsync;
    m_doubleVBlank = launch.m_swapInterval == 2;

    m_sounds = soundListed ? sounds : std::vector<FXBase::SoundDevice::DeviceEntry>{};
    m_soundEntries.clear();
    for (const FXBase::SoundDevice::DeviceEntry& entry : m_sounds)
        m_soundEntries.push_back(entry.name);
    // This line has no counterpart in m_sounds, so entry 0 fails the `listed` test in Run and
    // yields device 0.
    if (!soundListed)
        m_soundEntries.push_back(kNoSoundEntry);
    m_sound = 0;
    m_noSound = launch.m_noSound;
    m_soundAutodetect = launch.m_soundAutodetect;
    m_looping = launch.m_looping;
}

void SetupModel::SelectAdapter(int32_t index)
{
    m_adapter = index;
    // Cleared before the range check, so that an index outside the list leaves no displays and
    // m_display at -1 rather than those of the previous adapter.
    m_displayEntries.clear();
    m_display = -1;
    if (index < 0 || index >= m_adapters.GetCount())
        return;
    // The displays listed are those of the adapter chosen, so that the
    // display index applies to the outputs it was picked from.
    for (const Core::RenderOutputInfo& output : m_adapters[index].outputs)
        m_displayEntries.push_back(output.deviceName);
    if (!m_displayEntries.empty())
        m_display = 0;
}

void SetupModel::Run(LaunchSettings& launch, const std::vector<Platform::Rect>& monitors) const
{
    launch.m_autodetectAdapter = m_autodetect;
    launch.m_windowed = !m_fullscreen;
    launch.m_vsync = m_vsync;
    launch.m_swapInterval = m_doubleVBlank ? 2 : 1;
    // Done before the resolution is worked out, since the desktop case reads launch.m_displayRect.
    launch.SelectAdapterAndDisplay(m_adapters, m_adapter, m_display);

    if (m_resolution > kDesktopResolution && m_resolution < kResolutionCount)
    {
        int width = 0, height = 0;
        if (std::sscanf(kResolutions[m_resolution], "%dx%d", &width, &height) == 2)
        {
            launch.m_width = width;
            launch.m_height = height;
        }
    }
    else if (m_resolution == kDesktopResolution && !monitors.empty())
    {
        // The monitor is found by the centre of the display's rectangle. A display from 1920 to
        // 3840 across has its centre at 2880, which a monitor from 0 to 1920 does not contain and
        // one from 1920 to 3840 does. Right and bottom edges are exclusive, so a point on a shared
        // edge belongs to one monitor only. If none contains the centre, the first is used.
        const Platform::Rect& display = launch.m_displayRect;
        const int32_t cx = (display.left + display.right) / 2;
        const int32_t cy = (display.top + display.bottom) / 2;
        Platform::Rect chosen = monitors.front();
        for (const Platform::Rect& monitor : monitors)
            if (cx >= monitor.left && cx < monitor.right && cy >= monitor.top && cy < monitor.bottom)
            {
                chosen = monitor;
                break;
            }
        launch.m_width = std::abs(chosen.Width());
        launch.m_height = std::abs(chosen.Height());
    }

    static constexpr int32_t kAspectParts[kAspectCount][2] = {{4, 3}, {16, 9}, {16, 10}, {5, 4}};
    if (m_aspect >= 0 && m_aspect < kAspectCount)
    {
        launch.m_monitorAspect[0] = kAspectParts[m_aspect][0];
        launch.m_monitorAspect[1] = kAspectParts[m_aspect][1];
    }

    const bool listed = m_sound >= 0 && size_t(m_sound) < m_sounds.size();
    // Takes the device's own number, not its position in the list.
    launch.m_soundDeviceIndex = listed ? m_sounds[size_t(m_sound)].number : 0;
    launch.m_soundAutodetect = m_soundAutodetect;
    launch.m_noSound = m_noSound;
    // No sound outranks autodetection, and autodetection outranks the device picked; 1 is the
    // system's default device.
    if (launch.m_noSound)
        launch.m_soundDeviceIndex = 0;
    else if (launch.m_soundAutodetect)
        launch.m_soundDeviceIndex = 1;
    launch.m_looping = m_looping;
}

} // namespace Halvenmark::FXApplication
