#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Sound/Sound.h"

namespace Halvenmark::FXBase {

class SoundAnalysis;
class WASAPICapture;

// The live capture source: a sound whose samples are not played but
// analysed. Its analysis is what the capture node and the scene read.
class SoundWaveInWASAPI : public Sound
{
public:
    static constexpr int32_t kBands = 16;
    static constexpr int32_t kHistorySamples = 1048576;

    SoundWaveInWASAPI();
    ~SoundWaveInWASAPI() override;

    // The friendly names of the active capture endpoints.
    static bool EnumCaptureDevices(std::vector<std::string>& out);

    int32_t GetSoundType() const override { return kTypeCapture; }
    bool Play() override { return true; }
    float GetVolume() const override { return 1.0f; }
    void SetVolume(float) override {}
    float GetPosition() const override { return 0.0f; }
    void SetPosition(float) override {}
    bool IsPaused() const override { return false; }
    bool IsPlaying() const override { return true; }
    void PlayUnlessPaused() override {}
    void Stop() override {}
    const SoundAnalysis* GetAnalysis() const override;
    void SetGain(float gain) override { m_gain.store(gain); }
    float GetGain() const override { return m_gain.load(); }

    // Opens endpoint `index` (0-based) and starts capturing into a fresh
    // analysis; false, leaving nothing open, when it cannot.
    bool Open(int32_t index);
    void Close();
    // A packet of float samples from the capture thread.
    void OnSamples(const float* samples, uint32_t byteCount);

    std::string GetDeviceName() const;
    int32_t GetDeviceIndex() const;
    int32_t GetChannels() const { return m_channels; }
    WASAPICapture* GetCapture() const { return m_capture.get(); }
    SoundAnalysis* GetLiveAnalysis() const { return m_analysis.get(); }

private:
    int32_t m_channels = 0;
    int32_t m_reserved = 0;
    std::unique_ptr<SoundAnalysis> m_analysis;
    std::atomic<float> m_gain{1.0f};
    std::unique_ptr<WASAPICapture> m_capture;
};

} // namespace Halvenmark::FXBase
