#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::FXBase {
class Sound;
}

namespace Halvenmark::Core {

class SoundLevelHistory;

// A live input of the sound device: the name it shows and the analysis the
// device keeps of it (not owned; null until the device fills one).
struct SoundInputChannel
{
    std::string name;
    const SoundLevelHistory* analysis = nullptr;
};

// What the sound device keeps of one opened stream: its handle (0 for
// none), format and the file's bytes, which the stream plays from.
struct SoundStreamRecord
{
    uint64_t handle = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    std::unique_ptr<uint8_t[]> fileBytes;
    uint64_t fileSize = 0;
};

// The process-wide audio output as the document layer uses it: streams are
// loaded, played, paused, positioned and freed through it. Play states: 0
// stopped, 1 paused, 2 playing.
//
// One device exists at a time: constructing one publishes it in
// g_soundDevice (a second one is reported, then replaces the first) and
// destroying any clears it. Every operation of this class answers its
// neutral value, so a device that plays nothing is safe to call.
class BaseSoundDevice
{
public:
    static constexpr int32_t kStopped = 0;
    static constexpr int32_t kPaused = 1;
    static constexpr int32_t kPlaying = 2;

    BaseSoundDevice();
    virtual ~BaseSoundDevice();

    BaseSoundDevice(const BaseSoundDevice&) = delete;
    BaseSoundDevice& operator=(const BaseSoundDevice&) = delete;

    virtual bool Start() { return true; }
    virtual bool Stop() { return true; }
    virtual bool Pause() { return true; }
    virtual float GetVolume() { return 0.0f; }
    virtual void SetVolume(float /*volume*/) {}

    // Reads the whole file through a file stream (so from the mounted
    // archive when there is one) into the record and opens a stream on it,
    // filling handle, rate and channels. False, with the warning "Already
    // loaded", when the record already holds bytes.
    virtual bool LoadSound(SoundStreamRecord& /*record*/, const std::string& /*fileName*/, bool /*loop*/)
    {
        return false;
    }
    // Frees the stream and the bytes and clears the record.
    virtual void FreeSound(SoundStreamRecord& /*record*/) {}
    virtual int32_t GetPlayState(const SoundStreamRecord& /*record*/) { return kStopped; }
    virtual void SetPlayState(SoundStreamRecord& /*record*/, int32_t /*state*/, bool /*restart*/) {}
    virtual float GetPosition(const SoundStreamRecord& /*record*/) { return 0.0f; }
    virtual void SetPosition(SoundStreamRecord& /*record*/, float /*seconds*/) {}
    virtual float GetSoundVolume(const SoundStreamRecord& /*record*/) { return 0.0f; }
    virtual void SetSoundVolume(SoundStreamRecord& /*record*/, float /*volume*/) {}
    // Opens capture device n (from 1; 0 closes capture).
    virtual bool SetCaptureDevice(int32_t /*number*/) { return false; }

    // Seconds between a write and the speaker, 0 until an output is open.
    float GetLatency() const { return m_latency; }

    // The devices in use, filled by the device that opens them: numbers from
    // 1 with 0 for none, names shown by diagnostics and empty for none.
    int32_t m_playbackDeviceNumber = 0;
    std::string m_playbackDeviceName;
    int32_t m_asioCaptureDeviceNumber = 0;
    std::string m_asioCaptureDeviceName;
    int32_t m_captureDeviceNumber = 0;
    std::string m_captureDeviceName;
    float m_latency = 0.0f;

    // The inputs the device captures and analyses, in the device's order.
    int32_t GetNumInputChannels() const { return static_cast<int32_t>(m_inputChannels.size()); }
    // Null for an index outside the list.
    const SoundInputChannel* GetInputChannel(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_inputChannels.size() ? &m_inputChannels[size_t(index)]
                                                                               : nullptr;
    }
    std::vector<SoundInputChannel> m_inputChannels;
    // What the opened capture device records, with its volume, gain and
    // analysis; null while capture is closed. Not owned.
    FXBase::Sound* m_captureSource = nullptr;
};

// The sound device of the process, or null before the program made one.
extern BaseSoundDevice* g_soundDevice;

} // namespace Halvenmark::Core
