#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The sound hardware as the player's sound device sees it: device names,
// output streams fed by a callback and capture streams read by polling.
// SDL's audio subsystem does the work (any driver it finds; its dummy or
// disk driver in tests). Opening and closing happen on the main thread.
namespace Halvenmark::Platform {

// Fills `frames` stereo float frames; runs on the output's own thread.
using AudioOutputCallback = std::function<void(float* out, uint32_t frames)>;

// The names of the playback (or capture) devices; false when no audio
// driver can be started.
[[nodiscard]] bool ListAudioDevices(bool capture, std::vector<std::string>& names);

// Opens a stereo 32-bit float output on the named device (empty: the
// system's default) and starts it; without a callback it plays silence.
// 0 on failure.
uint32_t OpenAudioOutput(const std::string& name, int32_t sampleRate, AudioOutputCallback callback = {});
// Seconds of sound queued between a write and the speaker, 0 when unknown.
double GetAudioOutputLatency(uint32_t output);
// Stops the callback (it has returned when this returns) and closes.
void CloseAudioOutput(uint32_t output);
// Pauses or resumes the output's callback.
void PauseAudioOutput(uint32_t output, bool paused);

// What a capture stream delivers: float samples interleaved.
struct AudioCaptureFormat
{
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

// Opens capture device `index` (of ListAudioDevices(true, ...)) as float
// samples in the device's own rate and channel count, and starts it. 0 on
// failure.
uint32_t OpenAudioCapture(int32_t index, AudioCaptureFormat& format);
// Moves up to maxFrames captured frames of `channels` floats into out; the
// frames moved. Safe on the thread that polls the capture.
uint32_t ReadAudioCapture(uint32_t capture, int32_t channels, float* out, uint32_t maxFrames);
// False once the device has gone (unplugged, or its server stopped).
bool IsAudioCaptureAlive(uint32_t capture);
// Stops capturing and drops what is queued (nothing queues up after).
void StopAudioCapture(uint32_t capture);
void CloseAudioCapture(uint32_t capture);

// The driver in use, empty before one started.
std::string GetAudioDriverName();

} // namespace Halvenmark::Platform
