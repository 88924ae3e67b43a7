#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/FileStream.h"
#include "FXBase/Sound/SoundDevice.h"

namespace Halvenmark::FXBase::Testing {

// The bytes of a sound file the fake device understands: "FAKE", rate and
// channel count as 32-bit integers, then the float samples interleaved.
inline std::string MakeSoundFile(int32_t rate, int32_t channels, const std::vector<float>& samples)
{
    std::string bytes = "FAKE";
    bytes.append(reinterpret_cast<const char*>(&rate), 4);
    bytes.append(reinterpret_cast<const char*>(&channels), 4);
    bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
    return bytes;
}

// A sound device that reads files through the file streams like the real
// one (so the mounted archive and the disk behave as in the player) and
// decodes the files of MakeSoundFile to their samples; anything else opens
// but does not decode. Records the play-state requests.
class FakeSoundDevice : public SoundDevice
{
public:
    FakeSoundDevice() { Core::g_soundDevice = this; }
    ~FakeSoundDevice() override { Core::g_soundDevice = nullptr; }

    bool LoadSound(Core::SoundStreamRecord& record, const std::string& fileName, bool loop) override
    {
        if (record.fileBytes)
            return false;
        Core::FileStream file;
        if (!file.Open(fileName))
            return false;
        const uint64_t size = file.GetSize();
        record.fileBytes = std::make_unique<uint8_t[]>(size + 1);
        record.fileSize = file.Read(record.fileBytes.get(), size);
        record.handle = ++m_handles;
        if (record.fileSize >= 12 && std::memcmp(record.fileBytes.get(), "FAKE", 4) == 0)
        {
            std::memcpy(&record.sampleRate, record.fileBytes.get() + 4, 4);
            std::memcpy(&record.channels, record.fileBytes.get() + 8, 4);
        }
        m_looping = loop;
        return true;
    }
    void FreeSound(Core::SoundStreamRecord& record) override
    {
        record = Core::SoundStreamRecord{};
        ++m_frees;
    }
    int32_t GetPlayState(const Core::SoundStreamRecord& /*record*/) override { return m_state; }
    void SetPlayState(Core::SoundStreamRecord& /*record*/, int32_t state, bool restart) override
    {
        m_state = state;
        m_requests.push_back({state, restart});
    }
    float GetPosition(const Core::SoundStreamRecord& /*record*/) override { return m_position; }
    void SetPosition(Core::SoundStreamRecord& /*record*/, float seconds) override { m_position = seconds; }
    float GetSoundVolume(const Core::SoundStreamRecord& /*record*/) override { return m_volume; }
    void SetSoundVolume(Core::SoundStreamRecord& /*record*/, float volume) override { m_volume = volume; }

    uint32_t DecodeSound(const Core::SoundStreamRecord& record, std::unique_ptr<float[]>& samples,
                         uint32_t& byteSize, int32_t& channels, int32_t& sampleRate) override
    {
        ++m_decodes;
        if (record.fileSize < 12 || record.channels <= 0 || record.sampleRate <= 0)
            return 0;
        byteSize = static_cast<uint32_t>(record.fileSize - 12);
        const size_t count = byteSize / sizeof(float);
        samples = std::make_unique<float[]>(count);
        std::memcpy(samples.get(), record.fileBytes.get() + 12, count * sizeof(float));
        channels = record.channels;
        sampleRate = record.sampleRate;
        return static_cast<uint32_t>(count / static_cast<size_t>(channels));
    }

    struct Request
    {
        int32_t state;
        bool restart;
    };
    std::vector<Request> m_requests;
    int32_t m_state = 0;
    float m_position = 0.0f;
    float m_volume = 1.0f;
    int m_decodes = 0;
    int m_frees = 0;
    bool m_looping = false;

private:
    uint64_t m_handles = 0;
};

} // namespace Halvenmark::FXBase::Testing
