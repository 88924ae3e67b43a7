#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::Core {

// The analysis history of one sound or capture source as the engine reads
// it: per analysed channel (at most two) one overall level a frame, and the
// band levels of the channels mixed, each frame 512 samples after the one
// before. Values are stored as 0..32767 for 0..1. A live source writes its
// frames into the ring at a moving write position and is read from there.
class SoundLevelHistory
{
public:
    static constexpr int32_t kMaxChannels = 2;
    static constexpr int32_t kMaxBands = 16;
    static constexpr int32_t kDefaultSampleRate = 44100;
    static constexpr float kScale = 32767.0f;

    // Weighted mean of the frames p - 1 - skip, p - 2 - skip, ... (frames
    // steps back), each weighing 1 - 0.3 x smoothing times the one after
    // it: the overall level for a negative band, else the band level scaled
    // by how loud the frame is. Bit c of the mask takes channel c. A
    // negative index wraps by the ring length; with loop the index wraps
    // past the end too, without it a frame past the end counts 0 and keeps
    // its weight. In 0..1; 0 without analysed channels.
    float GetLevel(int32_t band, int32_t frames, float smoothing, int32_t skip, int32_t position,
                   uint32_t channelMask, bool loop) const;
    // As GetLevel, each frame's value the sum over the 16 bands of weight x
    // band level; the weights' sum starts at 0.0001, so no frames give 0.
    float GetWeightedLevel(int32_t frames, float smoothing, int32_t skip, int32_t position, uint32_t channelMask,
                           const float* bandWeights, bool loop) const;

    // A zeroed history of that shape, for live sources and tests; false,
    // leaving it empty, for a shape outside 1..2 channels, 1..16 bands or
    // 1..2^25 frames.
    bool Allocate(int32_t channels, int32_t bands, int32_t frames, int32_t sampleRate);
    // Values are clamped to 0..1; frames and channels outside the ring are
    // ignored.
    void SetFrameLevel(int32_t channel, int32_t frame, float level);
    void SetFrameBand(int32_t band, int32_t frame, float level);

    int32_t GetNumAnalysedChannels() const { return m_channels; }
    int32_t GetRingLength() const { return m_blocks; }
    int32_t GetBandCount() const { return m_bands; }
    int32_t GetRate() const { return m_sampleRate; }
    bool IsLive() const { return m_live; }
    int32_t GetWritePosition() const { return m_writePosition; }
    void SetLive(bool live) { m_live = live; }
    void SetWritePosition(int32_t position) { m_writePosition = position; }

protected:
    SoundLevelHistory() = default;
    ~SoundLevelHistory() = default;

    // The ring index a read step lands on, or -1 for a frame past the end.
    int32_t RingIndex(int32_t index, bool loop) const;
    float Stored(size_t index) const { return static_cast<float>(m_curves[index]) * (1.0f / kScale); }

    int32_t m_channels = 0;
    int32_t m_bands = 0;
    int32_t m_blocks = 0;
    int32_t m_sampleRate = 0;
    // m_channels level curves of m_blocks values, then m_bands band curves.
    std::vector<int16_t> m_curves;
    bool m_live = false;
    int32_t m_writePosition = 0;
};

} // namespace Halvenmark::Core
