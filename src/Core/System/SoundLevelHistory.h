#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Halvenmark::Core {

// The analysis history of one sound or capture source as the engine reads
// it: per analysed channel (at most two) one overall level a frame and one
// value a frame for each frequency band, each frame 512 samples after the
// one before. A live source writes its frames into a ring at a moving write
// index on its capture thread; readers then start from the read position,
// which is published only after a whole block, under the history's lock.
class SoundLevelHistory
{
public:
    static constexpr int32_t kMaxChannels = 2;
    static constexpr int32_t kMaxBands = 16;
    static constexpr int32_t kFrameLength = 512;
    static constexpr int32_t kDefaultSampleRate = 44100;
    // Hundredths of a second times the rate over this is frames.
    static constexpr int64_t kHundredthsPerFrameRate = 100 * kFrameLength;
    // Frames a time is read ahead by (the analysis's window lead).
    static constexpr int64_t kFrameLead = 4;

    // Weighted mean of the frames p - 1 - skip, p - 2 - skip, ... (frames
    // steps back), each weighing 1 - 0.3 x smoothing times the one after
    // it: the overall level for a negative band, else the band value gated
    // by how loud the frame is (a band of 16 or more sums nothing). Bit c of
    // the mask takes channel c. A negative index wraps by the ring length;
    // with loop the index wraps past the end too, without it a frame past
    // the end counts 0 and keeps its weight. Values are taken absolute; the
    // answer is at most 1, and 0 without analysed channels.
    float GetLevel(int32_t band, int32_t frames, float smoothing, int32_t skip, int32_t position,
                   uint32_t channelMask, bool loop) const;
    // As GetLevel, each frame's value the sum over the 16 bands of weight x
    // gated band value; the weights' sum starts at 0.0001, so no frames
    // give 0.
    float GetWeightedLevel(int32_t frames, float smoothing, int32_t skip, int32_t position, uint32_t channelMask,
                           const float* bandWeights, bool loop) const;
    // The 16 weighted, gated band values of the same read; each at most 1,
    // all 0 without analysed channels. An index before the start wraps to
    // the end; past the end it wraps with loop, else reads silence.
    void GetBandLevels(float* out16, int32_t frames, float smoothing, int32_t skip, int32_t position,
                       uint32_t channelMask, const float* bandWeights, bool loop = true) const;
    // The stored value at a time in hundredths of a second; 0 before the
    // start, outside the history or for a channel or band out of range.
    float GetLevelAtTime(int32_t channel, int64_t time, bool loop) const;
    float GetBandAtTime(int32_t band, int32_t channel, int64_t time, bool loop) const;

    int64_t TimeToFrame(int64_t time) const { return time * m_sampleRate / kHundredthsPerFrameRate + kFrameLead; }
    int64_t FrameToTime(int64_t frame) const
    {
        return m_sampleRate > 0 ? (frame - kFrameLead) * kHundredthsPerFrameRate / m_sampleRate : 0;
    }

    // A zeroed history of that shape, for sources and tests; false, leaving
    // it empty, for a shape outside 1..2 channels, 1..16 bands or 1..2^25
    // frames.
    bool Allocate(int32_t channels, int32_t bands, int32_t frames, int32_t sampleRate);
    // Frames and channels outside the history are ignored. SetFrameBand
    // without a channel writes every channel.
    void SetFrameLevel(int32_t channel, int32_t frame, float level);
    void SetFrameBand(int32_t band, int32_t frame, float level);
    void SetFrameBand(int32_t channel, int32_t band, int32_t frame, float level);
    // The stored value, 0 outside the history.
    float GetFrameLevel(int32_t channel, int32_t frame) const;
    float GetFrameBand(int32_t channel, int32_t band, int32_t frame) const;
    // The history arrays themselves (H floats each), or null.
    const float* LevelHistory(int32_t channel) const;
    const float* BandHistory(int32_t channel, int32_t band) const;

    int32_t GetNumAnalysedChannels() const { return m_channels; }
    int32_t GetRingLength() const { return m_blocks; }
    int32_t GetBandCount() const { return m_bands; }
    int32_t GetRate() const { return m_sampleRate; }
    bool IsLive() const { return m_live; }
    int32_t GetWritePosition() const;
    void SetLive(bool live) { m_live = live; }
    void SetWritePosition(int32_t position);

protected:
    SoundLevelHistory() = default;
    ~SoundLevelHistory() = default;

    struct ChannelHistory
    {
        std::vector<float> level;
        std::vector<float> bands[kMaxBands];
        int32_t writeIndex = 0;
    };

    // The ring index a read step lands on, or -1 for a frame past the end.
    int32_t RingIndex(int32_t index, bool loop) const;
    // Empties the histories; the shape fields go to 0.
    void ClearHistory();
    // Allocates zeroed histories for m_channels, m_bands and m_blocks.
    void AllocateHistory();

    ChannelHistory m_history[kMaxChannels];
    int32_t m_channels = 0;
    int32_t m_bands = 0;
    int32_t m_blocks = 0;
    int32_t m_sampleRate = kDefaultSampleRate;
    bool m_live = false;
    int32_t m_readPosition = 0;
    // Held by a live writer while it publishes a block and by readers of a
    // live history.
    mutable std::mutex m_lock;

private:
    float ReadLevel(int32_t band, int32_t frames, float smoothing, int32_t skip, int32_t position,
                    uint32_t channelMask, bool loop) const;
    float ReadWeighted(int32_t frames, float smoothing, int32_t skip, int32_t position, uint32_t channelMask,
                       const float* bandWeights, bool loop) const;
};

} // namespace Halvenmark::Core
