/*
 * Stores loudness and band values frame by frame and answers how loud the sound was over the last
 * few frames or at a given time. Allocate shapes the arrays and the setters fill them. The
 * windowed reads walk backwards from a position with falling weights, and RingIndex maps each step
 * to a stored frame. For a live history they replace the caller's position with the shared
 * m_readPosition and hold m_lock for the whole read, so position and frames belong together.
 */
#include "Core/System/SoundLevelHistory.h"

#include <algorithm>
#include <cmath>

namespace Halvenmark::Core {

namespace {

constexpr int32_t kMaxFrames = 1 << 25;

// How much a frame's loudness lets its bands through.
float Gate(float level)
{
    // Silence still lets a tenth through: level 0 gives 0.1, 0.25 gives 0.6, and 0.45 or more
    // opens the gate fully.
    return std::min(2.0f * std::fabs(level) + 0.1f, 1.0f);
}

// Readers of a live history take its lock; a file's history never changes
// while it is read.
std::unique_lock<std::mutex> LockIfLive(std::mutex& lock, bool live)
{
    // The empty lock owns no mutex and releases nothing. The caller must keep the result in a
    // named variable, or the lock would end with the statement.
    return live ? std::unique_lock<std::mutex>(lock) : std::unique_lock<std::mutex>();
}

} // namespace

// Needs m_blocks above 0, since it is the divisor; callers test that first. With a length of 100,
// -1 becomes 99 and -250 becomes -50, then 50, whatever loop says. Index 130 becomes 30 with loop
// and -1 without.
int32_t SoundLevelHistory::RingIndex(int32_t index, bool loop) const
{
    const int32_t length = m_blocks;
    if (index < 0)
    {
        // Adding the length until the index is not negative, in one step.
        index %= length;
        // The remainder keeps the sign of the dividend in C++, so it can still be negative here.
        if (index < 0)
            index += length;
    }
    if (loop)
        index %= length;
    return index < length ? index : -1;
}

// The sample rate and the live flag are kept; only the data, the shape and the positions are
// reset.
void SoundLevelHistory::ClearHistory()
{
    for (ChannelHistory& channel : m_history)
    {
        channel.level = {};
        for (std::vector<float>& band : channel.bands)
            band = {};
        channel.writeIndex = 0;
    }
    m_channels = m_bands = m_blocks = 0;
    m_readPosition = 0;
}

void SoundLevelHistory::AllocateHistory()
{
    for (int32_t c = 0; c < kMaxChannels; ++c)
    {
        ChannelHistory& channel = m_history[c];
        // Channels and bands beyond the shape get empty arrays, so they must not be indexed; the
        // range checks in the readers and setters rest on this.
        const size_t length = c < m_channels ? size_t(m_blocks) : 0;
        channel.level.assign(length, 0.0f);
        for (int32_t b = 0; b < kMaxBands; ++b)
            channel.bands[b].assign(b < m_bands ? length : 0, 0.0f);
        channel.writeIndex = 0;
    }
}

// Takes no lock itself, because GetLevel already holds the mutex and a std::mutex cannot be locked
// twice by one thread.
float SoundLevelHistory::ReadLevel(int32_t band, int32_t frames, float smoothing, int32_t skip, int32_t position,
                                   uint32_t channelMask, bool loop) const
{
    if (m_channels <= 0 || m_blocks <= 0)
        return 0.0f;
    if (m_live)
        position = m_readPosition;
    // Smoothing 0 gives a plain mean. Smoothing 1 gives weights 1, 0.7 and 0.49, so levels 0.5,
    // 0.2 and 0.1 in one channel make 0.689 / 2.19, about 0.31.
    const float decay = 1.0f - 0.3f * smoothing;
    // The share is taken over all stored channels, not over those in the mask: one of two channels
    // at a steady 0.8 reads as 0.4.
    const float perChannel = 1.0f / static_cast<float>(m_channels);
    const bool hasBand = band >= 0 && band < m_bands;
    float weight = 1.0f;
    float sum = 0.0f;
    float weights = 0.0f;
    // The position is one past the newest frame, so with skip 0 the walk starts at the newest.
    int32_t index = position - 1 - skip;
    for (int32_t step = 0; step < frames; ++step, --index)
    {
        const int32_t frame = RingIndex(index, loop);
        float value = 0.0f;
        if (frame >= 0 && (band < 0 || hasBand))
        {
            for (int32_t c = 0; c < m_channels; ++c)
            {
                if (!(channelMask & (1u << c)))
                    continue;
                const float level = m_history[c].level[size_t(frame)];
                value += band < 0 ? std::fabs(level)
                                  : std::fabs(m_history[c].bands[band][size_t(frame)] * Gate(level));
            }
        }
        sum += weight * perChannel * value;
        weights += weight;
        weight *= decay;
    }
    // With no steps taken the weights are still 0, and this test avoids the division.
    if (!(weights > 0.0f))
        return 0.0f;
    return std::min(sum / weights, 1.0f);
}

float SoundLevelHistory::GetLevel(int32_t band, int32_t frames, float smoothing, int32_t skip, int32_t position,
                                  uint32_t channelMask, bool loop) const
{
    const auto guard = LockIfLive(m_lock, m_live);
    return ReadLevel(band, frames, smoothing, skip, position, channelMask, loop);
}

float SoundLevelHistory::ReadWeighted(int32_t frames, float smoothing, int32_t skip, int32_t position,
                                      uint32_t channelMask, const float* bandWeights, bool loop) const
{
    // The array behind bandWeights must hold at least m_bands values, as the inner loop reads that
    // many.
    if (m_channels <= 0 || m_blocks <= 0 || !bandWeights)
        return 0.0f;
    if (m_live)
        position = m_readPosition;
    const float decay = 1.0f - 0.3f * smoothing;
    const float perChannel = 1.0f / static_cast<float>(m_channels);
    float weight = 1.0f;
    float sum = 0.0f;
    // The small start value keeps the division below defined when there are no frames. It costs
    // next to nothing otherwise: one frame of 0.5 gives 0.5 / 1.0001.
    float weights = 0.0001f;
    int32_t index = position - 1 - skip;
    for (int32_t step = 0; step < frames; ++step, --index)
    {
        const int32_t frame = RingIndex(index, loop);
        float value = 0.0f;
        if (frame >= 0)
        {
            for (int32_t c = 0; c < m_channels; ++c)
            {
                if (!(channelMask & (1u << c)))
                    continue;
                const ChannelHistory& channel = m_history[c];
                const float gate = Gate(channel.level[size_t(frame)]);
                for (int32_t b = 0; b < m_bands; ++b)
                    value += bandWeights[b] * std::fabs(channel.bands[b][size_t(frame)] * gate);
            }
        }
        sum += weight * perChannel * value;
        weights += weight;
        weight *= decay;
    }
    // Only the top is capped; negative band weights can bring the answer below 0.
    return std::min(sum / weights, 1.0f);
}

float SoundLevelHistory::GetWeightedLevel(int32_t frames, float smoothing, int32_t skip, int32_t position,
                                          uint32_t channelMask, const float* bandWeights, bool loop) const
{
    const auto guard = LockIfLive(m_lock, m_live);
    return ReadWeighted(frames, smoothing, skip, position, channelMask, bandWeights, loop);
}

void SoundLevelHistory::GetBandLevels(float* out16, int32_t frames, float smoothing, int32_t skip, int32_t position,
                                      uint32_t channelMask, const float* bandWeights, bool loop) const
{
    if (!out16)
        return;
    // Clearing comes before the early return, so the caller gets 16 defined values even from an
    // empty history. Bands past m_bands stay 0.
    std::fill(out16, out16 + kMaxBands, 0.0f);
    const auto guard = LockIfLive(m_lock, m_live);
    if (m_channels <= 0 || m_blocks <= 0 || !bandWeights || frames <= 0)
        return;
    if (m_live)
        position = m_readPosition;
    const float decay = 1.0f - 0.3f * smoothing;
    const float perStep = 1.0f / static_cast<float>(frames) / static_cast<float>(m_channels);
    float weight = 1.0f;
    float weights = 0.0001f;
    int32_t index = position - 1 - skip;
    for (int32_t step = 0; step < frames; ++step, --index)
    {
        const int32_t frame = RingIndex(index, loop);
        // A frame past the end adds no value, but its weight still counts below, so it reads as
        // silence.
        for (int32_t c = 0; c < m_channels && frame >= 0; ++c)
        {
            if (!(channelMask & (1u << c)))
                continue;
            const ChannelHistory& channel = m_history[c];
            const float gate = Gate(channel.level[size_t(frame)]);
            for (int32_t b = 0; b < m_bands; ++b)
                out16[b] += perStep * weight * bandWeights[b] * std::fabs(channel.bands[b][size_t(frame)] * gate);
        }
        weights += weight;
        weight *= decay;
    }
    for (int32_t b = 0; b < kMaxBands; ++b)
        out16[b] = std::min(out16[b] / weights, 1.0f);
}

// Returns the value as stored, without the absolute value that GetLevel takes. At 44,100 Hz, time
// 100 is frame 4,410,000 / 51,200 = 86 plus the lead of 4, so 90; looping over 50 frames reads
// frame 40.
float SoundLevelHistory::GetLevelAtTime(int32_t channel, int64_t time, bool loop) const
{
    const auto guard = LockIfLive(m_lock, m_live);
    int64_t frame = TimeToFrame(time);
    // Both tests must come before the remainder: a length of 0 cannot divide, and a negative frame
    // would stay negative and index before the array.
    if (frame < 0 || m_blocks <= 0)
        return 0.0f;
    if (loop)
        frame %= m_blocks;
    if (channel < 0 || channel >= m_channels || frame >= m_blocks)
        return 0.0f;
    return m_history[channel].level[size_t(frame)];
}

// The band value comes back without the loudness gate that the windowed reads apply.
float SoundLevelHistory::GetBandAtTime(int32_t band, int32_t channel, int64_t time, bool loop) const
{
    const auto guard = LockIfLive(m_lock, m_live);
    int64_t frame = TimeToFrame(time);
    if (frame < 0 || m_blocks <= 0)
        return 0.0f;
    if (loop)
        frame %= m_blocks;
    if (channel < 0 || channel >= m_channels || band < 0 || band >= m_bands || frame >= m_blocks)
        return 0.0f;
    return m_history[channel].bands[band][size_t(frame)];
}

bool SoundLevelHistory::Allocate(int32_t channels, int32_t bands, int32_t frames, int32_t sampleRate)
{
    // Clearing before the shape is checked is what leaves the history empty after a refusal.
    ClearHistory();
    if (channels < 1 || channels > kMaxChannels || bands < 1 || bands > kMaxBands || frames < 1 ||
        frames > kMaxFrames)
        return false;
    m_channels = channels;
    m_bands = bands;
    m_blocks = frames;
    m_sampleRate = sampleRate > 0 ? sampleRate : kDefaultSampleRate;
    AllocateHistory();
    return true;
}

void SoundLevelHistory::SetFrameLevel(int32_t channel, int32_t frame, float level)
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_blocks)
        return;
    m_history[channel].level[size_t(frame)] = level;
}

// The range checks are left to the overload with a channel; an empty history has no channels, so
// nothing is written.
void SoundLevelHistory::SetFrameBand(int32_t band, int32_t frame, float level)
{
    for (int32_t c = 0; c < m_channels; ++c)
        SetFrameBand(c, band, frame, level);
}

void SoundLevelHistory::SetFrameBand(int32_t channel, int32_t band, int32_t frame, float level)
{
    if (channel < 0 || channel >= m_channels || band < 0 || band >= m_bands || frame < 0 || frame >= m_blocks)
        return;
    m_history[channel].bands[band][size_t(frame)] = level;
}

float SoundLevelHistory::GetFrameLevel(int32_t channel, int32_t frame) const
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_blocks)
        return 0.0f;
    return m_history[channel].level[size_t(frame)];
}

float SoundLevelHistory::GetFrameBand(int32_t channel, int32_t band, int32_t frame) const
{
    if (channel < 0 || channel >= m_channels || band < 0 || band >= m_bands || frame < 0 || frame >= m_blocks)
        return 0.0f;
    return m_history[channel].bands[band][size_t(frame)];
}

// The array holds GetRingLength floats in ring order, not in order of age. The pointer must be
// fetched again after Allocate, which may move the storage.
const float* SoundLevelHistory::LevelHistory(int32_t channel) const
{
    return channel >= 0 && channel < m_channels ? m_history[channel].level.data() : nullptr;
}

const float* SoundLevelHistory::BandHistory(int32_t channel, int32_t band) const
{
    if (channel < 0 || channel >= m_channels || band < 0 || band >= m_bands)
        return nullptr;
    return m_history[channel].bands[band].data();
}

// This is the published position that readers start from, not the writeIndex of a channel.
int32_t SoundLevelHistory::GetWritePosition() const
{
    const auto guard = LockIfLive(m_lock, m_live);
    return m_readPosition;
}

// Locks even when the history is not live, unlike the readers. The frames before the position
// should be written first, since a live reader starts from it as soon as the lock is free.
void SoundLevelHistory::SetWritePosition(int32_t position)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_readPosition = position;
}

} // namespace Halvenmark::Core
