#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/SoundLevelHistory.h"

namespace Halvenmark::FXBase {

// The level and frequency-band histories of a sound or a live input, one
// entry per frame of 512 samples for each of up to two channels, every
// entry divided by a measure of the recent past: the level by the loudest
// recent frames, the bands by the recent band energy.
//
// Offline, a sound's decoded samples are analysed once into a history as
// long as the sound and kept in a ".fft" file beside it. Live, an input
// owns a fixed ring that its capture thread feeds; only whole 512-frame
// blocks are analysed and the rest waits for the next feed.
//
// ".fft" files, little-endian: six 32-bit integers (version 3, channels,
// bands, frame length 512, frames H, sample rate), then for each channel
// its level history and each band's history, H 16-bit values each (the
// value x 32767 truncated, its low 16 bits).
//
// The object also keeps the sound's markers (analysis frames) and derives
// a tempo and a beat list from them.
class SoundAnalysis : public Core::SoundLevelHistory
{
public:
    static constexpr int32_t kVersion = 3;
    static constexpr int32_t kFftSize = 2048;
    static constexpr int32_t kFftOrder = 11; // 2^11 = kFftSize
    static constexpr int32_t kStatisticsFrames = 1024;
    static constexpr uint32_t kHeaderSize = 24;
    static constexpr float kScale = 32767.0f;

    struct Marker
    {
        int32_t frame = 0;
        int32_t reserved = 0;
    };

    SoundAnalysis();
    ~SoundAnalysis();

    // Starts a live analysis: `inputChannels` interleaved channels (the
    // first two analysed), a ring of ceil(historySamples / 512) frames.
    bool InitLive(int32_t bands, int32_t inputChannels, int32_t historySamples, int32_t sampleRate);
    // Analyses interleaved samples live; whole 512-frame blocks are
    // analysed and the remainder kept. The read position; 0 (and nothing
    // analysed) when not live.
    int32_t Feed(const float* samples, uint32_t floatCount);
    // Frames of the input waiting for the next block.
    int32_t GetPendingFrames() const { return m_pendingFrames; }

    // The whole sound, interleaved float samples of byteSize bytes, into a
    // history of one entry per 512 frames. False for no samples, a bad
    // format or a band count outside 1..16.
    bool AnalyseSamples(const float* samples, int32_t channels, uint32_t byteSize, int32_t sampleRate,
                        int32_t bands);
    bool IsValid() const { return m_blocks > 0 && m_channels > 0; }

    // Reads a ".fft" file through the file streams (the mounted archive
    // when there is one). False, leaving the analysis as it was, when the
    // file is missing, its header is not accepted, or its size is not the
    // header's exactly.
    bool LoadFromFile(const std::string& path);
    bool LoadFromBytes(const uint8_t* bytes, uint64_t size);
    // Writes the file as a whole or not at all.
    bool SaveToFile(const std::string& path) const;
    std::vector<uint8_t> ToBytes() const;

    int32_t GetNumChannels() const { return m_channels; }
    int32_t GetNumBands() const { return m_bands; }
    int32_t GetNumBlocks() const { return m_blocks; }
    int32_t GetSampleRate() const { return m_sampleRate; }
    // First and last spectrum bins summed for a band.
    int32_t GetFirstBin(int32_t band) const { return m_firstBin[band]; }
    int32_t GetLastBin(int32_t band) const { return m_lastBin[band]; }
    // The centre frequency of band i of B, in Hz at any rate.
    static float BandCentre(int32_t band, int32_t bands);

    void SetGain(float gain) { m_gain = gain; }
    float GetGain() const { return m_gain; }
    void SetBandScale(float scale) { m_bandScale = scale; }

    // Markers: AddMarker appends a frame, AddMarkerAtTime the frame of a
    // time in hundredths of a second; both answer the marker count before.
    int32_t AddMarker(int32_t frame);
    int32_t AddMarkerAtTime(int64_t time);
    void RemoveMarker(int32_t index);
    void ClearMarkers() { m_markers.clear(); }
    int32_t GetNumMarkers() const { return static_cast<int32_t>(m_markers.size()); }
    const Marker& GetMarker(int32_t index) const { return m_markers[static_cast<size_t>(index)]; }
    // Sorts the markers, estimates the tempo from their spacing and lays
    // beats from the first marker. The number of beats; with fewer than two
    // markers nothing changes and the answer is 0.
    int32_t UpdateBeats();
    double GetTempo() const { return m_tempo; }
    int32_t GetNumBeats() const { return static_cast<int32_t>(m_beats.size()); }
    const Marker& GetBeat(int32_t index) const { return m_beats[static_cast<size_t>(index)]; }

private:
    struct Scratch;

    // Makes the band table of B bands at a rate: first and last bins.
    void BuildBandTable(int32_t rate);
    // Analyses n <= 512 samples read at a stride into channel c's history
    // slot; under the lock when live.
    void AnalyseBlock(const float* samples, int32_t count, int32_t stride, int32_t channel);
    void ResetStatistics();

    int32_t m_firstBin[kMaxBands] = {};
    int32_t m_lastBin[kMaxBands] = {};
    int32_t m_inputChannels = 0;
    float m_gain = 1.0f;
    float m_bandScale = 1.0f;
    // Statistics rings, slot = frames analysed mod 1024.
    std::vector<float> m_meanRing;
    std::vector<float> m_peakRing;
    std::vector<float> m_bandRing;
    int64_t m_blockCounter = 0;
    double m_tempo = 0.0;
    std::vector<Marker> m_markers;
    std::vector<Marker> m_beats;
    // Live only: frames of the input waiting for a whole block.
    std::vector<float> m_pending;
    int32_t m_pendingFrames = 0;
    // One block gathered from the pending and new frames.
    std::vector<float> m_block;
    std::unique_ptr<Scratch> m_scratch;
};

} // namespace Halvenmark::FXBase
