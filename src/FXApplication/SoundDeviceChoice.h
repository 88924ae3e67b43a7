#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Document/Settings.h"
#include "FXBase/Sound/SoundDevice.h"

namespace Halvenmark::FXApplication {

struct LaunchSettings;

// Device numbers handed to the sound device: from 1, 0 meaning none.
struct SoundDeviceChoice
{
    int32_t output = 1;
    int32_t capture = 1;
    int32_t asio = 0;
};

// The position plus 1 of the last device whose lower-cased name contains the
// lower-cased wanted name; `start` when the name is empty or none matches.
int32_t MatchDeviceByName(const std::vector<std::string>& names, const std::string& wanted, int32_t start);

// The project's exported device names against the lists, then the launch
// settings: no sound gives output 0, autodetect the name's match, otherwise
// the setup dialog's device.
SoundDeviceChoice ChooseSoundDevices(const FXBase::Settings::Audio& audio, const LaunchSettings& launch,
                                     const std::vector<FXBase::SoundDevice::DeviceEntry>& outputs,
                                     const std::vector<std::string>& captures,
                                     const std::vector<FXBase::SoundDevice::DeviceEntry>& asio);

} // namespace Halvenmark::FXApplication
