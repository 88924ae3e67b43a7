#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/System/BaseSoundDevice.h"

namespace Halvenmark::FXBase {

class AsioDriver;
class SoundAnalysis;
class SoundMixer;
class SoundWaveInWASAPI;

// The process's sound device: plays OGG, MP3 and WAV streams from their
// file images through a mixer of its own on an SDL audio output, decodes
// whole files for analysis, opens one live capture source and, given an
// ASIO driver, records and analyses ASIO input pairs.
//
// Output device numbers: 0 is "no sound" (streams load, decode and keep
// time but nothing is heard), 1 the system's default device ("Default"),
// then each device the system lists. Stream positions count bytes of
// 16-bit frames.
class SoundDevice : public Core::BaseSoundDevice
{
public:
    struct DeviceEntry
    {
        int32_t number = 0;
        std::string name;
    };

    // One ASIO input pair (or single channel) and its analysis.
    struct AsioInput
    {
        static constexpr uint32_t kBufferSize = 65536;

        int32_t channel = 0;
        int32_t channelCount = 1;
        std::string name;
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t fill = 0;
        std::unique_ptr<SoundAnalysis> analysis;
    };

    static constexpr const char* kDefaultDeviceName = "Default";
    static constexpr const char* kNoSoundName = "No sound";
    static constexpr int32_t kFrequency = 44100;
    static constexpr int32_t kAsioHistorySamples = 262144;
    static constexpr int32_t kAnalysisBands = 16;

    // Error codes of GetErrorText.
    static constexpr int32_t kErrorNone = 0;
    static constexpr int32_t kErrorFile = 2;
    static constexpr int32_t kErrorDriver = 3;
    static constexpr int32_t kErrorHandle = 5;
    static constexpr int32_t kErrorInit = 8;
    static constexpr int32_t kErrorAlready = 14;
    static constexpr int32_t kErrorDevice = 23;
    static constexpr int32_t kErrorFileFormat = 41;

    SoundDevice();
    ~SoundDevice() override;

    // The process-wide device when it is one of these, else null.
    static SoundDevice* GetCurrent();

    // Appends the output devices from number 1; false when no audio driver
    // is available.
    bool EnumDevices(std::vector<DeviceEntry>& out);
    // The capture endpoints' names, endpoint 0 first.
    bool EnumCaptureDevices(std::vector<std::string>& out);
    // False without an ASIO driver.
    bool EnumAsioDevices(std::vector<DeviceEntry>& out);

    // Opens output device `outputNumber` at `frequency` (falling back to
    // "no sound" at 44,100 Hz when it does not open), then ASIO device
    // `asioNumber` (from 1) or else capture device `captureNumber` (from
    // 1; 0 none). False only when the audio layer cannot start.
    bool Create(int32_t outputNumber, int32_t frequency, int32_t flags, int32_t window, int32_t asioNumber,
                int32_t captureNumber, int32_t classId);
    // Closes capture, ASIO and the output.
    void Shutdown();

    // The text of the last failure ("No Error", "Invalid device" ...);
    // empty before the audio layer started.
    std::string GetErrorText() const;
    static const char* ErrorText(int32_t code);

    bool Start() override;
    bool Stop() override;
    bool Pause() override;
    float GetVolume() override;
    void SetVolume(float volume) override;
    bool LoadSound(Core::SoundStreamRecord& record, const std::string& fileName, bool loop) override;
    void FreeSound(Core::SoundStreamRecord& record) override;
    int32_t GetPlayState(const Core::SoundStreamRecord& record) override;
    void SetPlayState(Core::SoundStreamRecord& record, int32_t state, bool restart) override;
    float GetPosition(const Core::SoundStreamRecord& record) override;
    void SetPosition(Core::SoundStreamRecord& record, float seconds) override;
    float GetSoundVolume(const Core::SoundStreamRecord& record) override;
    void SetSoundVolume(Core::SoundStreamRecord& record, float volume) override;
    bool SetCaptureDevice(int32_t number) override;

    // Decodes the record's file image to 32-bit float samples interleaved
    // by channel, handed to the caller, with their size in bytes, channel
    // count and rate. The frames per channel, or 0 after the warning
    // "unable to decode soundStream".
    virtual uint32_t DecodeSound(const Core::SoundStreamRecord& record, std::unique_ptr<float[]>& samples,
                                 uint32_t& byteSize, int32_t& channels, int32_t& sampleRate);

    // ASIO, over the driver given to SetAsioDriver.
    void SetAsioDriver(std::unique_ptr<AsioDriver> driver);
    bool InitAsio(int32_t number);
    bool StartAsioRecording();
    bool StopAsio();
    // A block from the driver's thread: fed to the input of that channel
    // unless it would overfill the staging buffer.
    void OnAsioInput(int32_t channel, const void* data, uint32_t length);
    void UpdateAsio() {}
    int32_t GetNumAsioInputs() const { return static_cast<int32_t>(m_asioInputs.size()); }
    const AsioInput& GetAsioInput(int32_t index) const { return *m_asioInputs[size_t(index)]; }
    int32_t GetAsioRate() const { return m_asioRate; }

    // Starts the audio layer; false (with a warning) when it cannot.
    bool LoadLibraries();

    bool IsOpen() const { return m_output != 0; }
    SoundWaveInWASAPI* GetCaptureSource() const { return m_capture.get(); }
    SoundMixer* GetMixer() const { return m_mixer.get(); }

private:
    void ClearDevices();
    void CloseCapture();
    void FreeAsio();

    bool m_librariesLoaded = false;
    int32_t m_lastError = kErrorNone;
    uint32_t m_output = 0;
    std::unique_ptr<SoundMixer> m_mixer;
    std::unique_ptr<SoundWaveInWASAPI> m_capture;
    std::unique_ptr<AsioDriver> m_asio;
    std::vector<std::unique_ptr<AsioInput>> m_asioInputs;
    int32_t m_asioRate = 0;
};

} // namespace Halvenmark::FXBase
