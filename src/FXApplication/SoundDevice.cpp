/*
 * Lists the audio devices the platform reports and keeps at most one output open. The lists and
 * Create share one numbering, and Create fetches the names again to resolve a number, so a number
 * holds only while the platform's list stays the same. The first object constructed becomes the
 * shared instance until it is destroyed.
 */
#include "FXApplication/SoundDevice.h"

#include "Base/LogMessage.h"
#include "Platform/Audio/AudioDevices.h"

namespace Halvenmark::FXBase {

SoundDevice* SoundDevice::s_instance = nullptr;

SoundDevice::SoundDevice()
{
    if (!s_instance)
        s_instance = this;
}

SoundDevice::~SoundDevice()
{
    Close();
    // An object made while another was registered never took the pointer, so it must not clear it.
    if (s_instance == this)
        s_instance = nullptr;
}

bool SoundDevice::EnumDevices(std::vector<DeviceEntry>& out)
{
    out.clear();
    std::vector<std::string> names;
    if (!Platform::ListAudioDevices(false, names))
        return false;
    out.push_back(DeviceEntry{1, kDefaultDeviceName});
    // Names A and B become devices 2 and 3, after Default as 1.
    for (size_t i = 0; i < names.size(); ++i)
        out.push_back(DeviceEntry{int32_t(i) + 2, names[i]});
    return true;
}

bool SoundDevice::EnumCaptureDevices(std::vector<std::string>& out)
{
    out.clear();
    std::vector<std::string> names;
    if (!Platform::ListAudioDevices(true, names))
        return false;
    // Without numbers in this list, a device's position plus 1 serves as its number, so Default
    // has to come first.
    out.push_back(kDefaultDeviceName);
    out.insert(out.end(), names.begin(), names.end());
    return true;
}

bool SoundDevice::EnumAsioDevices(std::vector<DeviceEntry>& out)
{
    out.clear();
    return true;
}

bool SoundDevice::Create(int32_t outputNumber, int32_t sampleRate, int32_t, int32_t, int32_t asioNumber,
                         int32_t captureNumber, int32_t)
{
    // Closing first means that any failure below leaves no output open and the output number at 0.
    Close();
    m_captureNumber = captureNumber;
    m_asioNumber = asioNumber;
    if (outputNumber <= 0)
        return false;
    // Stays empty for device 1, which is how the default device is asked for.
    std::string name;
    if (outputNumber > 1)
    {
        std::vector<std::string> names;
        // Undoes the offset of EnumDevices: with two names, 3 gives index 1, while 4 gives index 2
        // and is refused.
        if (!Platform::ListAudioDevices(false, names) || size_t(outputNumber - 2) >= names.size())
        {
            HM_WARNING() << "sound device " << outputNumber << " does not exist";
            return false;
        }
        name = names[size_t(outputNumber - 2)];
    }
    m_output = Platform::OpenAudioOutput(name, sampleRate);
    if (m_output == 0)
    {
        HM_WARNING() << "unable to open sound device " << outputNumber;
        return false;
    }
    m_outputNumber = outputNumber;
    HM_INFO() << "Sound output on " << (name.empty() ? kDefaultDeviceName : name) << " ("
              << Platform::GetAudioDriverName() << ")";
    return true;
}

void SoundDevice::Close()
{
    if (m_output != 0)
        Platform::CloseAudioOutput(m_output);
    // The zero handle makes a repeated Close harmless; Create and the destructor rely on that.
    m_output = 0;
    m_outputNumber = 0;
}

double SoundDevice::GetOutputLatency() const
{
    return m_output != 0 ? Platform::GetAudioOutputLatency(m_output) : 0.0;
}

} // namespace Halvenmark::FXBase
