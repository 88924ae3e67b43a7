#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FXBase/Sound/SoundDecoder.h"

namespace Halvenmark::FXBase {

// The streams the sound device plays, mixed into one stereo float output.
// The main thread adds, steers and removes streams; the output thread calls
// Mix. A stream's position and length count bytes of its 16-bit frames
// (frames x channels x 2). Mixing allocates nothing.
class SoundMixer
{
public:
    // Stream states, as the device reports them.
    static constexpr int32_t kStopped = 0;
    static constexpr int32_t kPlaying = 1;
    static constexpr int32_t kPaused = 3;
    // Frames decoded at a time.
    static constexpr uint32_t kChunkFrames = 1024;

    explicit SoundMixer(int32_t outputRate);
    ~SoundMixer();

    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    // A handle (never 0) for a new stopped stream.
    uint32_t AddStream(std::unique_ptr<SoundDecoder> decoder, bool loop);
    void RemoveStream(uint32_t handle);
    bool HasStream(uint32_t handle) const;

    // Play from the position (from the start with restart); pause; stop
    // keeps the position.
    void Play(uint32_t handle, bool restart);
    void Pause(uint32_t handle);
    void Stop(uint32_t handle);
    int32_t GetState(uint32_t handle) const;
    void SetVolume(uint32_t handle, float volume);
    float GetVolume(uint32_t handle) const;
    uint64_t GetPosition(uint32_t handle) const;
    void SetPosition(uint32_t handle, uint64_t bytes);
    uint64_t GetLength(uint32_t handle) const;
    int32_t GetStreamRate(uint32_t handle) const;
    int32_t GetStreamChannels(uint32_t handle) const;

    void SetMasterVolume(float volume);
    float GetMasterVolume() const;
    // False while paused as a whole: Mix then writes silence.
    void SetRunning(bool running);
    bool IsRunning() const;

    // Writes `frames` stereo frames: the playing streams, each times its
    // volume, summed and times the master volume.
    void Mix(float* out, uint32_t frames);

private:
    struct Stream;

    Stream* Find(uint32_t handle) const;
    // Decodes the next chunk into the stream's buffer; false at the end.
    static bool Refill(Stream& stream);
    static void MixStream(Stream& stream, float* out, uint32_t frames, int32_t outputRate);

    const int32_t m_outputRate;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Stream>> m_streams;
    uint32_t m_nextHandle = 1;
    float m_masterVolume = 1.0f;
    bool m_running = true;
};

} // namespace Halvenmark::FXBase
