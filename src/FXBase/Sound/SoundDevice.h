#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/BaseSoundDevice.h"

namespace Halvenmark::FXBase {

// The process's sound device: lists the playback and capture devices, keeps
// one output open and decodes a stream's file bytes to samples for analysis
// and for audio written with frames. Device numbers count from 1
// ("Default", the system's default device, then each device the system
// lists); 0 is none. There are no ASIO devices on this platform, and no
// sound is loaded, decoded or played: the open output plays silence, which
// keeps the device claimed and its latency known.
class SoundDevice : public Core::BaseSoundDevice
{
public:
    struct DeviceEntry
    {
        int32_t number = 0;
        std::string name;
    };

    static constexpr const char* kDefaultDeviceName = "Default";

    SoundDevice() = default;
    ~SoundDevice() override;

    // The process-wide device when it is one of these, else null.
    static SoundDevice* GetCurrent();

    // False when no audio driver is available.
    bool EnumDevices(std::vector<DeviceEntry>& out);
    bool EnumCaptureDevices(std::vector<std::string>& out);
    bool EnumAsioDevices(std::vector<DeviceEntry>& out);

    // Opens output device `outputNumber` (0: none, answers false) and
    // publishes the devices in use: the output's number, name and latency,
    // and the capture choice's number and name (no capture stream is opened;
    // a number past the list gives none). ASIO stays none.
    bool Create(int32_t outputNumber, int32_t sampleRate, int32_t optionA, int32_t optionB, int32_t asioNumber,
                int32_t captureNumber, int32_t optionC);
    void Close();

    // Chooses capture device n (from 1; 0 chooses none) and publishes its
    // number and name. No capture stream is opened on this platform yet, so
    // the capture source stays none. False, changing nothing, for a number
    // past the list.
    bool SetCaptureDevice(int32_t number) override;

    bool IsOpen() const { return m_output != 0; }
    int32_t GetOutputNumber() const { return m_playbackDeviceNumber; }
    int32_t GetCaptureNumber() const { return m_captureDeviceNumber; }

    // Decodes the record's bytes to 32-bit float samples interleaved by
    // channel, handed to the caller, with their size in bytes, channel count
    // and rate. The number of frames, or 0 after the warning "unable to
    // decode soundStream".
    virtual uint32_t DecodeSound(const Core::SoundStreamRecord& record, std::unique_ptr<float[]>& samples,
                                 uint32_t& byteSize, int32_t& channels, int32_t& sampleRate);

private:
    void ClearDevices();

    uint32_t m_output = 0;
};

} // namespace Halvenmark::FXBase
