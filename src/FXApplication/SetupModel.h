#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/Array.h"
#include "D3D11/RenderAdapterInfo.h"
#include "FXBase/Sound/SoundDevice.h"
#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::FXApplication {

struct LaunchSettings;

// What the setup dialog shows and what its Run button writes back, apart
// from any drawing: the adapter, display, resolution, aspect and sound
// lists, the preselections and the check boxes.
class SetupModel
{
public:
    static constexpr int32_t kResolutionCount = 21;
    static constexpr int32_t kDesktopResolution = 0;
    static constexpr int32_t kDefaultResolution = 11;
    static constexpr int32_t kAspectCount = 4;
    static const char* const kResolutions[kResolutionCount];
    static const char* const kAspects[kAspectCount];
    static constexpr const char* kNoSoundEntry = "No audio driver found - audio playback disabled";

    // The first adapter whose description names a discrete vendor, else 0.
    static int32_t PreselectAdapter(const Core::Array<Core::RenderAdapterInfo>& adapters);

    // Fills the lists and check boxes from the launch settings. `soundListed`
    // false puts the single no-sound entry in the sound list.
    void Initialise(const LaunchSettings& launch, const Core::Array<Core::RenderAdapterInfo>& adapters,
                    const std::vector<FXBase::SoundDevice::DeviceEntry>& sounds, bool soundListed);
    // A new adapter choice lists that adapter's displays, the first chosen.
    void SelectAdapter(int32_t index);

    // Writes the choices into the launch settings. `monitors` are the
    // desktop rectangles of the displays, the first the primary, for the
    // "<Desktop>" resolution.
    void Run(LaunchSettings& launch, const std::vector<Platform::Rect>& monitors) const;

    std::vector<std::string> m_adapterEntries;
    std::vector<std::string> m_displayEntries;
    std::vector<std::string> m_soundEntries;
    int32_t m_adapter = -1;
    int32_t m_display = -1;
    int32_t m_resolution = kDefaultResolution;
    int32_t m_aspect = 0;
    int32_t m_sound = 0;
    bool m_autodetect = false;
    bool m_fullscreen = true;
    bool m_vsync = true;
    bool m_doubleVBlank = true;
    bool m_looping = false;
    bool m_soundAutodetect = true;
    bool m_noSound = false;

private:
    Core::Array<Core::RenderAdapterInfo> m_adapters;
    std::vector<FXBase::SoundDevice::DeviceEntry> m_sounds;
};

} // namespace Halvenmark::FXApplication
