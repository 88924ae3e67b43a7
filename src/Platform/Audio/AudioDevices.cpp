#include "Platform/Audio/AudioDevices.h"

#include <cstring>
#include <map>

#include <SDL.h>

namespace Halvenmark::Platform {

namespace {

struct OpenOutput
{
    int32_t sampleRate = 0;
    uint32_t bufferFrames = 0;
};

std::map<uint32_t, OpenOutput>& Outputs()
{
    static std::map<uint32_t, OpenOutput> outputs;
    return outputs;
}

bool EnsureAudio()
{
    return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// No media plays yet: the stream is kept open and fed silence, so the device
// stays claimed and its latency is known.
void FillSilence(void*, Uint8* stream, int length)
{
    std::memset(stream, 0, size_t(length));
}

} // namespace

bool ListAudioDevices(bool capture, std::vector<std::string>& names)
{
    names.clear();
    if (!EnsureAudio())
        return false;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < count; ++i)
    {
        const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
        names.emplace_back(name ? name : "");
    }
    return true;
}

uint32_t OpenAudioOutput(const std::string& name, int32_t sampleRate)
{
    if (!EnsureAudio() || sampleRate <= 0)
        return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = &FillSilence;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &wanted, &obtained, 0);
    if (id == 0)
        return 0;
    SDL_PauseAudioDevice(id, 0);
    Outputs()[id] = OpenOutput{obtained.freq, obtained.samples};
    return id;
}

double GetAudioOutputLatency(uint32_t output)
{
    const auto found = Outputs().find(output);
    if (found == Outputs().end() || found->second.sampleRate <= 0)
        return 0.0;
    return double(found->second.bufferFrames) / double(found->second.sampleRate);
}

void CloseAudioOutput(uint32_t output)
{
    if (Outputs().erase(output) != 0)
        SDL_CloseAudioDevice(output);
}

std::string GetAudioDriverName()
{
    const char* name = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

} // namespace Halvenmark::Platform
