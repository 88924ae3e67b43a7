#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Halvenmark::Core {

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
class BaseSoundDevice
{
public:
    static constexpr int32_t kStopped = 0;
    static constexpr int32_t kPaused = 1;
    static constexpr int32_t kPlaying = 2;

    virtual ~BaseSoundDevice() = default;

    // Reads the whole file through a file stream (so from the mounted
    // archive when there is one) into the record and opens a stream on it,
    // filling handle, rate and channels. False, with the warning "Already
    // loaded", when the record already holds bytes.
    virtual bool LoadSound(SoundStreamRecord& record, const std::string& fileName, bool loop) = 0;
    // Frees the stream and the bytes and clears the record.
    virtual void FreeSound(SoundStreamRecord& record) = 0;
    virtual int32_t GetPlayState(const SoundStreamRecord& record) = 0;
    virtual void SetPlayState(SoundStreamRecord& record, int32_t state, bool restart) = 0;
    virtual float GetPosition(const SoundStreamRecord& record) = 0;
    virtual void SetPosition(SoundStreamRecord& record, float seconds) = 0;
    virtual float GetSoundVolume(const SoundStreamRecord& record) = 0;
    virtual void SetSoundVolume(SoundStreamRecord& record, float volume) = 0;
    virtual float GetLatency() = 0;

    // Names of the devices in use, shown by diagnostics; empty for none.
    std::string m_playbackDeviceName;
    std::string m_asioCaptureDeviceName;
    std::string m_captureDeviceName;
};

// The sound device of the process, or null when no audio output is open.
// The player opens none until the media layer exists, so every sound
// operation is silent there.
extern BaseSoundDevice* g_soundDevice;

} // namespace Halvenmark::Core
