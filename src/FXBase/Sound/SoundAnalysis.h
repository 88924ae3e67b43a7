#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/SoundLevelHistory.h"

namespace Halvenmark::FXBase {

// The level and frequency bands of a sound, one value per block of 512
// frames, computed once from the decoded samples and cached in a file beside
// the sound. Also holds the markers the user set on the sound.
//
// File layout, little-endian: six 32-bit integers (version 3, channel count
// 1 or 2, band count 1 to 16, block size 512, block count, sample rate), then
// each channel's level curve, then each band's curve (of the channels
// mixed), every value a 16-bit integer of the value in 0..1 times 32767.
// The engine reads the curves through the level history it is.
class SoundAnalysis : public Core::SoundLevelHistory
{
public:
    static constexpr int32_t kVersion = 3;
    static constexpr int32_t kBlockSize = 512;
    static constexpr int32_t kBlockOrder = 9; // 2^9 = kBlockSize
    static constexpr int32_t kMaxChannels = 2;
    static constexpr int32_t kMaxBands = 16;
    static constexpr uint32_t kHeaderSize = 24;
    // Blocks accepted from a file: over 100 hours at 48 kHz.
    static constexpr int32_t kMaxBlocks = 1 << 25;
    static constexpr float kScale = 32767.0f;

    // A marker position (the caller's unit) and the distance to the next
    // marker (0 for the last), derived by FinishMarkers.
    struct Marker
    {
        int32_t position = 0;
        int32_t interval = 0;
    };

    SoundAnalysis() = default;

    // Reads an analysis file through the file streams (the mounted archive
    // when there is one). False, leaving the curves as they were, when the
    // file is missing, its header is not of this layout or its length does
    // not match the header.
    bool Load(const std::string& path);
    bool LoadFromBytes(const uint8_t* bytes, uint64_t size);
    // Writes the file as a whole or not at all; false with a report.
    bool Save(const std::string& path) const;
    std::vector<uint8_t> ToBytes() const;

    // Fills the curves from interleaved float samples (byteSize bytes of
    // them); channels past the second are left out. False, with the curves
    // emptied, for no samples, a bad format or a band count outside 1..16.
    bool Analyse(const float* samples, int32_t channels, uint32_t byteSize, int32_t sampleRate, int32_t bands);
    bool IsValid() const { return m_blocks > 0; }

    int32_t GetNumChannels() const { return m_channels; }
    int32_t GetNumBands() const { return m_bands; }
    int32_t GetNumBlocks() const { return m_blocks; }
    int32_t GetSampleRate() const { return m_sampleRate; }
    // The stored 16-bit values; 0 outside the curves.
    int16_t GetLevel(int32_t channel, int32_t block) const;
    using Core::SoundLevelHistory::GetLevel;
    int16_t GetBand(int32_t band, int32_t block) const;

    void AddMarker(int32_t position);
    // Sorts the markers in ascending order and derives their intervals.
    void FinishMarkers();
    void ClearMarkers() { m_markers.clear(); }
    int32_t GetNumMarkers() const { return static_cast<int32_t>(m_markers.size()); }
    const Marker& GetMarker(int32_t index) const { return m_markers[static_cast<size_t>(index)]; }

private:
    std::vector<Marker> m_markers;
};

} // namespace Halvenmark::FXBase
