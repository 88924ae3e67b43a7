#include "Core/System/SoundLevelHistory.h"

#include <algorithm>
#include <cmath>

namespace Halvenmark::Core {

namespace {

constexpr int32_t kMaxFrames = 1 << 25;

// How much a frame's loudness lets its bands through.
float Loudness(float overall)
{
    return std::min(2.0f * std::fabs(overall) + 0.1f, 1.0f);
}

} // namespace

int32_t SoundLevelHistory::RingIndex(int32_t index, bool loop) const
{
    const int32_t length = m_blocks;
    if (index < 0)
    {
        // Adding the length until the index is not negative, in one step.
        index %= length;
        if (index < 0)
            index += length;
    }
    if (loop)
        index %= length;
    return index < length ? index : -1;
}

float SoundLevelHistory::GetLevel(int32_t band, int32_t frames, float smoothing, int32_t skip, int32_t position,
                                  uint32_t channelMask, bool loop) const
{
    if (m_channels <= 0 || m_blocks <= 0)
        return 0.0f;
    if (m_live)
        position = m_writePosition;
    const float decay = 1.0f - 0.3f * smoothing;
    const float perChannel = 1.0f / static_cast<float>(m_channels);
    const bool hasBand = band >= 0 && band < m_bands;
    const size_t bandBase = hasBand ? size_t(m_channels + band) * size_t(m_blocks) : 0;
    float weight = 1.0f;
    float sum = 0.0f;
    float weights = 0.0f;
    int32_t index = position - 1 - skip;
    for (int32_t step = 0; step < frames; ++step, --index)
    {
        const int32_t frame = RingIndex(index, loop);
        float value = 0.0f;
        if (frame >= 0 && (band < 0 || hasBand))
        {
            const float bandLevel = hasBand ? Stored(bandBase + size_t(frame)) : 0.0f;
            for (int32_t c = 0; c < m_channels; ++c)
            {
                if (!(channelMask & (1u << c)))
                    continue;
                const float overall = Stored(size_t(c) * size_t(m_blocks) + size_t(frame));
                value += band < 0 ? std::fabs(overall) : std::fabs(bandLevel * Loudness(overall));
            }
            value *= perChannel;
        }
        sum += weight * value;
        weights += weight;
        weight *= decay;
    }
    if (!(weights > 0.0f))
        return 0.0f;
    return std::min(sum / weights, 1.0f);
}

float SoundLevelHistory::GetWeightedLevel(int32_t frames, float smoothing, int32_t skip, int32_t position,
                                          uint32_t channelMask, const float* bandWeights, bool loop) const
{
    if (m_channels <= 0 || m_blocks <= 0 || !bandWeights)
        return 0.0f;
    if (m_live)
        position = m_writePosition;
    const float decay = 1.0f - 0.3f * smoothing;
    const float perChannel = 1.0f / static_cast<float>(m_channels);
    const int32_t bands = std::min(m_bands, kMaxBands);
    const size_t blocks = size_t(m_blocks);
    const size_t bandBase = size_t(m_channels) * blocks;
    float weight = 1.0f;
    float sum = 0.0f;
    float weights = 0.0001f;
    int32_t index = position - 1 - skip;
    for (int32_t step = 0; step < frames; ++step, --index)
    {
        const int32_t frame = RingIndex(index, loop);
        float value = 0.0f;
        if (frame >= 0)
        {
            // The bands are shared by the channels; only the loudness that
            // scales them is per channel.
            float bandSum = 0.0f;
            float loudness = 0.0f;
            for (int32_t c = 0; c < m_channels; ++c)
            {
                if (channelMask & (1u << c))
                    loudness += Loudness(Stored(size_t(c) * blocks + size_t(frame)));
            }
            if (loudness > 0.0f)
            {
                for (int32_t b = 0; b < bands; ++b)
                    bandSum += bandWeights[b] * Stored(bandBase + size_t(b) * blocks + size_t(frame));
            }
            value = bandSum * loudness * perChannel;
        }
        sum += weight * value;
        weights += weight;
        weight *= decay;
    }
    return std::min(sum / weights, 1.0f);
}

bool SoundLevelHistory::Allocate(int32_t channels, int32_t bands, int32_t frames, int32_t sampleRate)
{
    m_curves.clear();
    m_channels = m_bands = m_blocks = 0;
    m_sampleRate = 0;
    if (channels < 1 || channels > kMaxChannels || bands < 1 || bands > kMaxBands || frames < 1 ||
        frames > kMaxFrames)
        return false;
    m_channels = channels;
    m_bands = bands;
    m_blocks = frames;
    m_sampleRate = sampleRate > 0 ? sampleRate : kDefaultSampleRate;
    m_curves.assign(size_t(channels + bands) * size_t(frames), 0);
    return true;
}

void SoundLevelHistory::SetFrameLevel(int32_t channel, int32_t frame, float level)
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_blocks)
        return;
    m_curves[size_t(channel) * size_t(m_blocks) + size_t(frame)] =
        static_cast<int16_t>(std::clamp(level, 0.0f, 1.0f) * kScale);
}

void SoundLevelHistory::SetFrameBand(int32_t band, int32_t frame, float level)
{
    if (band < 0 || band >= m_bands || frame < 0 || frame >= m_blocks)
        return;
    m_curves[size_t(m_channels + band) * size_t(m_blocks) + size_t(frame)] =
        static_cast<int16_t>(std::clamp(level, 0.0f, 1.0f) * kScale);
}

} // namespace Halvenmark::Core
