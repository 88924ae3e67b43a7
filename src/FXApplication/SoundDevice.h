#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::FXBase {

// The process's sound output: lists the playback and capture devices and
// keeps one output open. Device numbers count from 1 ("Default", the
// system's default device, then each device the system lists); 0 is none.
// There are no ASIO devices on this platform, and nothing is decoded or
// played until media playback arrives: the open output plays silence.
class SoundDevice
{
public:
    struct DeviceEntry
    {
        int32_t number = 0;
        std::string name;
    };

    static constexpr const char* kDefaultDeviceName = "Default";

    SoundDevice();
    ~SoundDevice();

    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    static SoundDevice* GetInstance() { return s_instance; }

    // False when no audio driver is available.
    bool EnumDevices(std::vector<DeviceEntry>& out);
    bool EnumCaptureDevices(std::vector<std::string>& out);
    bool EnumAsioDevices(std::vector<DeviceEntry>& out);

    // Opens output device `outputNumber` (0: none, answers false). The capture
    // and ASIO choices are remembered; no capture stream is opened yet.
    bool Create(int32_t outputNumber, int32_t sampleRate, int32_t optionA, int32_t optionB, int32_t asioNumber,
                int32_t captureNumber, int32_t optionC);
    void Close();

    bool IsOpen() const { return m_output != 0; }
    int32_t GetOutputNumber() const { return m_outputNumber; }
    int32_t GetCaptureNumber() const { return m_captureNumber; }
    // Seconds between a write and the speaker.
    double GetOutputLatency() const;

private:
    static SoundDevice* s_instance;

    uint32_t m_output = 0;
    int32_t m_outputNumber = 0;
    int32_t m_captureNumber = 0;
    int32_t m_asioNumber = 0;
};

} // namespace Halvenmark::FXBase
