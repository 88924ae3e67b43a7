/*
 * Works out which device numbers to open from the project's device names and the launch settings.
 * Names are matched by position in the lists and DeviceEntry::number is not read, so the output
 * list must keep the order of EnumDevices, with Default first. The launch settings affect the
 * output alone.
 */
#include "FXApplication/SoundDeviceChoice.h"

#include "Core/System/StringUtils.h"
#include "FXApplication/LaunchSettings.h"

namespace Halvenmark::FXApplication {

namespace {

std::vector<std::string> Names(const std::vector<FXBase::SoundDevice::DeviceEntry>& entries)
{
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const FXBase::SoundDevice::DeviceEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

} // namespace

int32_t MatchDeviceByName(const std::vector<std::string>& names, const std::string& wanted, int32_t start)
{
    const std::string key = Core::ToLower(wanted);
    // An empty key would be found in every name and so pick the last device.
    if (key.empty())
        return start;
    int32_t choice = start;
    // Runs on after a match, so the last one wins: "usb" against Default, USB Audio, USB Headset
    // gives 3.
    for (size_t i = 0; i < names.size(); ++i)
        if (Core::ToLower(names[i]).find(key) != std::string::npos)
            choice = int32_t(i) + 1;
    return choice;
}

SoundDeviceChoice ChooseSoundDevices(const FXBase::Settings::Audio& audio, const LaunchSettings& launch,
                                     const std::vector<FXBase::SoundDevice::DeviceEntry>& outputs,
                                     const std::vector<std::string>& captures,
                                     const std::vector<FXBase::SoundDevice::DeviceEntry>& asio)
{
    SoundDeviceChoice choice;
    // Without a match, playback and capture fall back to 1, the default device, but ASIO to 0,
    // none.
    const int32_t matched = MatchDeviceByName(Names(outputs), audio.m_exportedPlaybackDevice, 1);
    choice.capture = MatchDeviceByName(captures, audio.m_exportedCaptureDevice, 1);
    if (audio.m_exportedUseAsio && !audio.m_exportedAsioDevice.empty())
        choice.asio = MatchDeviceByName(Names(asio), audio.m_exportedAsioDevice, 0);
    if (launch.m_noSound)
        choice.output = 0;
    else if (launch.m_soundAutodetect)
        choice.output = matched;
    else
        choice.output = launch.m_soundDeviceIndex;
    return choice;
}

} // namespace Halvenmark::FXApplication
