#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FXBase/Sound/Sound.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundDevice.h"

namespace Halvenmark::FXBase {

// Compressed or wave audio played through the process-wide sound device.
// Without a device, or before a file opened, every operation is silent:
// queries answer 0 or false and nothing plays.
class SoundStream : public Sound
{
public:
    static constexpr int32_t kAnalysisBands = 16;
    // Samples are clamped to this before they become 16-bit values.
    static constexpr float kSampleLimit = 0.999f;

    SoundStream();
    ~SoundStream() override;

    int32_t GetSoundType() const override { return kTypeStream; }
    bool Play() override;
    float GetVolume() const override;
    void SetVolume(float volume) override;
    float GetPosition() const override;
    void SetPosition(float seconds) override;
    bool IsPaused() const override;
    bool IsPlaying() const override;
    void PlayUnlessPaused() override;
    // Stops the device stream and clears the owner.
    void Stop() override;
    // Decodes the file on the first call. Output frame i reads the source
    // at R x (start + frameSeconds x frameIndex) + i x R / outputRate,
    // interpolated between neighbours when the rates differ; positions
    // before the start, or past the end without loop, are silent, and with
    // loop wrap to the start. A mono sound feeds both outputs, more channels
    // give their first two.
    int32_t GetSamples(int16_t* buffer, int32_t capacityFrames, int32_t outputRate, double start,
                       double frameSeconds, int32_t frameIndex, bool loop) override;
    const SoundAnalysis* GetAnalysis() const override { return m_analysis.get(); }
    // Frees the device stream and opens the stored name again, looping; the
    // decoded samples and the analysis stay.
    bool Load() override;

    // Keeps the name and opens the file through the device.
    bool Load(const std::string& fileName, bool loop);
    // Decodes the whole file to float samples once; false without a device
    // or file bytes, or when nothing decodes.
    bool EnsureDecoded();
    // Fills the analysis from the whole decoded file; false without a
    // device or when the file does not decode.
    bool AnalyseSound(SoundAnalysis& analysis);
    void SetAnalysis(std::unique_ptr<SoundAnalysis> analysis) { m_analysis = std::move(analysis); }

    const Core::SoundStreamRecord& GetRecord() const { return m_record; }
    uint32_t GetDecodedFrames() const { return m_decodedFrames; }

private:
    // The device when this stream has a device stream to act on.
    Core::BaseSoundDevice* StreamDevice() const;

    Core::SoundStreamRecord m_record;
    std::unique_ptr<SoundAnalysis> m_analysis;
    // A second analysis the stream may own; nothing makes one yet.
    std::unique_ptr<SoundAnalysis> m_secondAnalysis;
    std::unique_ptr<float[]> m_decoded;
    uint32_t m_decodedFrames = 0;
    int32_t m_decodedChannels = 0;
    int32_t m_decodedRate = 0;
};

} // namespace Halvenmark::FXBase
