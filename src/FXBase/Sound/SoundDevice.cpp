#include "FXBase/Sound/SoundDevice.h"

#include "Base/LogMessage.h"
#include "Platform/Audio/AudioDevices.h"

namespace Halvenmark::FXBase {

SoundDevice::~SoundDevice()
{
    Close();
}

SoundDevice* SoundDevice::GetCurrent()
{
    return dynamic_cast<SoundDevice*>(Core::g_soundDevice);
}

bool SoundDevice::EnumDevices(std::vector<DeviceEntry>& out)
{
    out.clear();
    std::vector<std::string> names;
    if (!Platform::ListAudioDevices(false, names))
        return false;
    out.push_back(DeviceEntry{1, kDefaultDeviceName});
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
    out.push_back(kDefaultDeviceName);
    out.insert(out.end(), names.begin(), names.end());
    return true;
}

bool SoundDevice::EnumAsioDevices(std::vector<DeviceEntry>& out)
{
    out.clear();
    return true;
}

bool SoundDevice::SetCaptureDevice(int32_t number)
{
    if (number <= 0)
    {
        m_captureDeviceNumber = 0;
        m_captureDeviceName.clear();
        return true;
    }
    std::vector<std::string> captures;
    if (!EnumCaptureDevices(captures) || size_t(number) > captures.size())
    {
        HM_WARNING() << "capture device " << number << " does not exist";
        return false;
    }
    m_captureDeviceNumber = number;
    m_captureDeviceName = captures[size_t(number - 1)];
    return true;
}

void SoundDevice::ClearDevices()
{
    m_playbackDeviceNumber = 0;
    m_playbackDeviceName.clear();
    m_asioCaptureDeviceNumber = 0;
    m_asioCaptureDeviceName.clear();
    m_captureDeviceNumber = 0;
    m_captureDeviceName.clear();
    m_latency = 0.0f;
}

bool SoundDevice::Create(int32_t outputNumber, int32_t sampleRate, int32_t, int32_t, int32_t, int32_t captureNumber,
                         int32_t)
{
    HM_INFO() << "SoundDevice.Create";
    Close();
    ClearDevices();
    std::vector<std::string> captures;
    if (captureNumber > 0 && EnumCaptureDevices(captures) && size_t(captureNumber) <= captures.size())
    {
        m_captureDeviceNumber = captureNumber;
        m_captureDeviceName = captures[size_t(captureNumber - 1)];
    }
    if (outputNumber <= 0)
        return false;
    std::string name;
    if (outputNumber > 1)
    {
        std::vector<std::string> names;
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
    m_playbackDeviceNumber = outputNumber;
    m_playbackDeviceName = name.empty() ? kDefaultDeviceName : name;
    m_latency = float(Platform::GetAudioOutputLatency(m_output));
    HM_INFO() << "Using sound device: " << m_playbackDeviceName << " (" << Platform::GetAudioDriverName() << ")";
    HM_INFO() << "SoundDevice.Latency: " << m_latency;
    return true;
}

void SoundDevice::Close()
{
    if (m_output != 0)
        Platform::CloseAudioOutput(m_output);
    m_output = 0;
    m_playbackDeviceNumber = 0;
    m_playbackDeviceName.clear();
    m_latency = 0.0f;
}

uint32_t SoundDevice::DecodeSound(const Core::SoundStreamRecord&, std::unique_ptr<float[]>& samples,
                                  uint32_t& byteSize, int32_t& channels, int32_t& sampleRate)
{
    samples.reset();
    byteSize = 0;
    channels = 0;
    sampleRate = 0;
    HM_WARNING() << "unable to decode soundStream";
    return 0;
}

} // namespace Halvenmark::FXBase
