#include "Platform/Audio/AudioDevices.h"

#include <cstring>
#include <map>
#include <memory>

#include <SDL.h>

namespace Halvenmark::Platform {

namespace {

struct OpenOutput
{
    int32_t sampleRate = 0;
    uint32_t bufferFrames = 0;
    AudioOutputCallback callback;
};

struct OpenCapture
{
    int32_t channels = 0;
};

std::map<uint32_t, std::unique_ptr<OpenOutput>>& Outputs()
{
    static std::map<uint32_t, std::unique_ptr<OpenOutput>> outputs;
    return outputs;
}

std::map<uint32_t, OpenCapture>& Captures()
{
    static std::map<uint32_t, OpenCapture> captures;
    return captures;
}

bool EnsureAudio()
{
    return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void FillFromCallback(void* user, Uint8* stream, int length)
{
    auto* output = static_cast<OpenOutput*>(user);
    if (output->callback)
        output->callback(reinterpret_cast<float*>(stream), uint32_t(length) / (2 * sizeof(float)));
    else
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

uint32_t OpenAudioOutput(const std::string& name, int32_t sampleRate, AudioOutputCallback callback)
{
    if (!EnsureAudio() || sampleRate <= 0)
        return 0;
    auto output = std::make_unique<OpenOutput>();
    output->callback = std::move(callback);
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = &FillFromCallback;
    wanted.userdata = output.get();
    SDL_AudioSpec obtained{};
    // SDL converts to what the device takes; the callback always sees
    // stereo float at the asked rate.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &wanted, &obtained, 0);
    if (id == 0)
        return 0;
    output->sampleRate = obtained.freq;
    output->bufferFrames = obtained.samples;
    Outputs()[id] = std::move(output);
    SDL_PauseAudioDevice(id, 0);
    return id;
}

double GetAudioOutputLatency(uint32_t output)
{
    const auto found = Outputs().find(output);
    if (found == Outputs().end() || found->second->sampleRate <= 0)
        return 0.0;
    return double(found->second->bufferFrames) / double(found->second->sampleRate);
}

void CloseAudioOutput(uint32_t output)
{
    const auto found = Outputs().find(output);
    if (found == Outputs().end())
        return;
    // Closing waits for the callback, which reads the record.
    SDL_CloseAudioDevice(output);
    Outputs().erase(found);
}

void PauseAudioOutput(uint32_t output, bool paused)
{
    if (Outputs().count(output) != 0)
        SDL_PauseAudioDevice(output, paused ? 1 : 0);
}

uint32_t OpenAudioCapture(int32_t index, AudioCaptureFormat& format)
{
    format = {};
    if (!EnsureAudio() || index < 0 || index >= SDL_GetNumAudioDevices(1))
        return 0;
    const char* name = SDL_GetAudioDeviceName(index, 1);
    SDL_AudioSpec preferred{};
    if (SDL_GetAudioDeviceSpec(index, 1, &preferred) != 0 || preferred.freq <= 0 || preferred.channels == 0)
    {
        preferred.freq = 44100;
        preferred.channels = 2;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = preferred.freq;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = preferred.channels;
    wanted.samples = 512;
    // No callback: captured audio queues up for ReadAudioCapture.
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 1, &wanted, &obtained, 0);
    if (id == 0)
        return 0;
    format.sampleRate = obtained.freq;
    format.channels = obtained.channels;
    Captures()[id] = OpenCapture{obtained.channels};
    SDL_PauseAudioDevice(id, 0);
    return id;
}

uint32_t ReadAudioCapture(uint32_t capture, int32_t channels, float* out, uint32_t maxFrames)
{
    if (capture == 0 || channels <= 0 || !out)
        return 0;
    const uint32_t frameBytes = uint32_t(channels) * sizeof(float);
    const uint32_t queued = SDL_GetQueuedAudioSize(capture) / frameBytes;
    const uint32_t frames = queued < maxFrames ? queued : maxFrames;
    if (frames == 0)
        return 0;
    return SDL_DequeueAudio(capture, out, frames * frameBytes) / frameBytes;
}

bool IsAudioCaptureAlive(uint32_t capture)
{
    return capture != 0 && SDL_GetAudioDeviceStatus(capture) != SDL_AUDIO_STOPPED;
}

void StopAudioCapture(uint32_t capture)
{
    if (capture == 0)
        return;
    SDL_PauseAudioDevice(capture, 1);
    SDL_ClearQueuedAudio(capture);
}

void CloseAudioCapture(uint32_t capture)
{
    if (Captures().erase(capture) != 0)
        SDL_CloseAudioDevice(capture);
}

std::string GetAudioDriverName()
{
    const char* name = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

} // namespace Halvenmark::Platform
