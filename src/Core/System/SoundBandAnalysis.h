#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Core {

class Stream;

// Per-channel band magnitudes of a sound, one block of 64 bands for every
// 2,048 samples, computed once and looked up by time every frame.
class SoundSpectrum
{
public:
    static constexpr int kMaxChannels = 2;      // channels analysed and stored
    static constexpr int kWindowSize = 2048;    // samples per block
    static constexpr int kWindowOrder = 11;     // 2^11 = kWindowSize
    static constexpr int kNumBands = 64;
    static constexpr int kBinsPerBand = 16;
    static constexpr int32_t kFileVersion = 2;
    // Samples that Allocate accepts, all channels together.
    static constexpr uint64_t kMaxSamples = 1ull << 30;

    struct Marker
    {
        int32_t block;
        int32_t reserved; // always 0
    };

    SoundSpectrum() = default;

    // A zero-filled 16-bit buffer of channels × frames samples.
    [[nodiscard]] bool Allocate(int32_t channels, int32_t frames);
    const int16_t* GetSamples() const { return m_samples.data(); }
    int16_t* GetSamples() { return m_samples.data(); }
    int32_t GetSampleFrames() const { return m_sampleFrames; }
    bool IsValid() const { return m_valid; }

    // Interleaved float samples, byteCount bytes in all.
    void ComputeSpectrum(const float* samples, int32_t channels, uint32_t byteCount, int32_t sampleRate);

    // The band's magnitude at a time in hundredths of a second; 0 outside
    // the channels, bands or blocks there are.
    float GetBand(int32_t channel, int32_t band, int32_t time) const;

    [[nodiscard]] bool Save(const std::string& path) const;
    [[nodiscard]] bool Load(const std::string& path);
    [[nodiscard]] bool SaveToStream(Stream& stream) const;
    [[nodiscard]] bool LoadFromStream(Stream& stream);

    // Markers by time (hundredths of a second) or by block; each returns the
    // index of the new entry.
    int32_t AddMarker(int32_t time);
    int32_t AddMarkerValue(int32_t value);
    void RemoveMarker(int32_t index);
    int32_t GetNumMarkers() const { return static_cast<int32_t>(m_markers.size()); }
    const Marker& GetMarker(int32_t index) const { return m_markers[static_cast<size_t>(index)]; }

    int32_t GetNumChannels() const { return m_channels; }
    int32_t GetSampleRate() const { return m_sampleRate; }
    int32_t GetNumBlocks(int32_t channel) const;
    // The 64 bands of one block, or null outside the blocks.
    const float* GetBlock(int32_t channel, int32_t block) const;

private:
    // The block that covers a time in hundredths of a second.
    int64_t BlockAt(int32_t time) const;

    std::vector<float> m_bandBlocks[kMaxChannels];
    int32_t m_numBlocks[kMaxChannels] = {0, 0};
    int32_t m_channels = 0;
    int32_t m_sampleRate = 44100;
    std::vector<int16_t> m_samples;
    int32_t m_sampleFrames = 0;
    bool m_valid = false;
    std::vector<Marker> m_markers;
};

} // namespace Halvenmark::Core
