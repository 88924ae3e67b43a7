#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FXBase/Sound/Sound.h"

namespace Halvenmark::FXBase {

// A tracker module. This system has no module player: loading always fails
// and the sound stays silent.
class SoundMod : public Sound
{
public:
    static constexpr uint32_t kImportFlags = 0x32204;

    SoundMod() = default;
    ~SoundMod() override { FreeData(); }

    int32_t GetSoundType() const override { return kTypeModule; }
    // Whether a module is loaded; plays nothing.
    bool Play() override { return m_module != 0; }
    float GetVolume() const override { return 0.0f; }
    void SetVolume(float /*volume*/) override {}
    float GetPosition() const override { return 0.0f; }
    void SetPosition(float /*seconds*/) override {}
    bool IsPaused() const override { return false; }
    bool IsPlaying() const override { return false; }
    void PlayUnlessPaused() override {}
    void Stop() override {}
    int32_t GetSamples(int16_t* /*buffer*/, int32_t /*capacityFrames*/, int32_t /*outputRate*/, double /*start*/,
                       double /*frameSeconds*/, int32_t /*frameIndex*/, bool /*loop*/) override
    {
        return 0;
    }
    const SoundAnalysis* GetAnalysis() const override { return nullptr; }
    bool Load() override { return true; }

    // Always false: no module format is read.
    bool LoadModule(const std::string& fileName, uint32_t flags);
    void FreeData();

private:
    uint64_t m_module = 0;
    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_dataSize = 0;
};

} // namespace Halvenmark::FXBase
