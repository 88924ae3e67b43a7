#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sound hardware as the player's sound device sees it: device names and
// one open output stream. SDL's audio subsystem does the work (any driver it
// finds, its dummy driver in tests). Main thread only.
namespace Halvenmark::Platform {

// The names of the playback (or capture) devices; false when no audio
// driver can be started.
[[nodiscard]] bool ListAudioDevices(bool capture, std::vector<std::string>& names);

// Opens a stereo 32-bit float output on the named device (empty: the
// system's default) and starts it playing silence. 0 on failure.
uint32_t OpenAudioOutput(const std::string& name, int32_t sampleRate);
// Seconds of sound queued between a write and the speaker, 0 when unknown.
double GetAudioOutputLatency(uint32_t output);
void CloseAudioOutput(uint32_t output);

// The driver in use, empty before one started.
std::string GetAudioDriverName();

} // namespace Halvenmark::Platform
