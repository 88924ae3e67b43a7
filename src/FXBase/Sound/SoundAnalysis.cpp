#include "FXBase/Sound/SoundAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/File/AtomicFile.h"
#include "Core/File/FileStream.h"
#include "Core/Math/FFT.h"

namespace Halvenmark::FXBase {

namespace {

constexpr int32_t kHalfSpectrum = SoundAnalysis::kFftSize / 2;
// A block's level is divided by the loudest recent mean, never by less.
constexpr float kLevelFloor = 0.05f;
constexpr float kBandFloor = 0.0001f;
// Beats laid from the markers, at most (a guard for absurd rates).
constexpr int64_t kMaxBeatSteps = int64_t(1) << 24;

int32_t ReadInt32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void WriteInt32(std::vector<uint8_t>& out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The low 16 bits of value x 32767 truncated toward zero: values past
// full scale wrap, as the files have always held them.
uint16_t ToStored(float value)
{
    double scaled = std::trunc(double(value) * double(SoundAnalysis::kScale));
    if (!std::isfinite(scaled))
        scaled = 0.0;
    scaled = std::clamp(scaled, -4.0e18, 4.0e18);
    return static_cast<uint16_t>(static_cast<int64_t>(scaled));
}

float FromStored(const uint8_t* p)
{
    return float(static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8)) / SoundAnalysis::kScale;
}

} // namespace

// The FFT's working arrays, allocated once per analysis.
struct SoundAnalysis::Scratch
{
    float re[kFftSize];
    float im[kFftSize];
    float window[kFrameLength];
};

SoundAnalysis::SoundAnalysis()
    : m_meanRing(size_t(kStatisticsFrames) * kMaxChannels, 0.0f),
      m_peakRing(size_t(kStatisticsFrames) * kMaxChannels, 0.0f),
      m_bandRing(size_t(kStatisticsFrames) * kMaxBands * kMaxChannels, 0.0f), m_block(size_t(kFrameLength)),
      m_scratch(std::make_unique<Scratch>())
{
    for (int32_t j = 0; j < kFrameLength; ++j)
        m_scratch->window[j] = std::clamp(std::min(0.05f * float(j), 0.05f * float(kFftSize - 1 - j)), 0.0f, 1.0f);
}

SoundAnalysis::~SoundAnalysis() = default;

float SoundAnalysis::BandCentre(int32_t band, int32_t bands)
{
    return std::pow(2.0f, float(band) * 0.5f) * 1000.0f * std::pow(2.0f, -float(bands / 2 + 1) * 0.5f);
}

void SoundAnalysis::BuildBandTable(int32_t rate)
{
    const float step = float(rate) * 0.5f / float(kFftSize);
    int32_t bin = 1;
    float frequency = step;
    const float root2 = std::sqrt(2.0f);
    for (int32_t b = 0; b < kMaxBands; ++b)
    {
        m_firstBin[b] = m_lastBin[b] = 0;
        if (b >= m_bands || !(step > 0.0f))
            continue;
        const float centre = BandCentre(b, m_bands);
        const float low = centre / root2;
        const float high = centre * root2;
        while (frequency < low)
        {
            frequency += step;
            ++bin;
        }
        m_firstBin[b] = bin;
        while (frequency <= high)
        {
            frequency += step;
            ++bin;
        }
        m_lastBin[b] = bin;
    }
}

void SoundAnalysis::ResetStatistics()
{
    std::fill(m_meanRing.begin(), m_meanRing.end(), 0.0f);
    std::fill(m_peakRing.begin(), m_peakRing.end(), 0.0f);
    std::fill(m_bandRing.begin(), m_bandRing.end(), 0.0f);
    m_blockCounter = 0;
}

void SoundAnalysis::AnalyseBlock(const float* samples, int32_t count, int32_t stride, int32_t c)
{
    // The recent past, older frames weighing less.
    const int64_t n = m_blockCounter;
    const int32_t past = int32_t(std::min<int64_t>(n, kStatisticsFrames));
    float maxMean = 0.0f;
    float maxPeak = 0.0f;
    float bandSquares[kMaxBands] = {};
    for (int32_t i = 0; i < past; ++i)
    {
        const float w = 1.0f - float((n - i) % kStatisticsFrames) / float(kStatisticsFrames);
        maxMean = std::max(maxMean, w * m_meanRing[size_t(i) * kMaxChannels + size_t(c)]);
        maxPeak = std::max(maxPeak, w * m_peakRing[size_t(i) * kMaxChannels + size_t(c)]);
        const float* bands = &m_bandRing[size_t(i) * kMaxBands * kMaxChannels];
        for (int32_t b = 0; b < kMaxBands; ++b)
        {
            const float v = w * bands[size_t(b) * kMaxChannels + size_t(c)];
            bandSquares[b] += v * v;
        }
    }
    float maxRms = 0.0f;
    for (const float squares : bandSquares)
        maxRms = std::max(maxRms, std::sqrt(squares / float(kStatisticsFrames)));
    const float normaliser = (maxRms + maxPeak) * 0.5f;

    // Windowed block, zero-padded to the transform's size.
    Scratch& s = *m_scratch;
    const int32_t used = std::min(count, kFrameLength);
    float absSum = 0.0f;
    for (int32_t j = 0; j < used; ++j)
    {
        const float x = samples[size_t(j) * size_t(stride)];
        absSum += std::fabs(x);
        s.re[j] = x * s.window[j];
    }
    std::fill(s.re + used, s.re + kFftSize, 0.0f);
    std::fill(s.im, s.im + kFftSize, 0.0f);
    Core::FFT(Core::kFFTForward, kFftOrder, s.re, s.im);

    const size_t slot = size_t(n % kStatisticsFrames);
    float* ringBands = &m_bandRing[slot * kMaxBands * kMaxChannels];
    float values[kMaxBands] = {};
    float peak = 0.0f;
    for (int32_t b = 0; b < m_bands; ++b)
    {
        float magnitude = 0.0f;
        const int32_t last = std::min(m_lastBin[b], kHalfSpectrum - 1);
        for (int32_t k = m_firstBin[b]; k <= last; ++k)
            magnitude += std::sqrt(s.re[k] * s.re[k] + s.im[k] * s.im[k]);
        values[b] = 10.0f * magnitude;
        peak = std::max(peak, std::fabs(values[b]));
    }
    for (int32_t b = 0; b < kMaxBands; ++b)
        ringBands[size_t(b) * kMaxChannels + size_t(c)] = values[b];
    m_peakRing[slot * kMaxChannels + size_t(c)] = peak;
    const float mean = count > 0 ? absSum / float(count) : 0.0f;
    m_meanRing[slot * kMaxChannels + size_t(c)] = mean;

    ChannelHistory& history = m_history[c];
    const float level = mean / std::max(maxMean, kLevelFloor);
    const float bandDivisor = std::max(normaliser, kBandFloor);
    {
        const auto guard = m_live ? std::unique_lock<std::mutex>(m_lock) : std::unique_lock<std::mutex>();
        const size_t at = size_t(history.writeIndex);
        history.level[at] = level;
        for (int32_t b = 0; b < m_bands; ++b)
            history.bands[b][at] = values[b] * m_bandScale / bandDivisor;
        history.writeIndex = (history.writeIndex + 1) % m_blocks;
    }
    ++m_blockCounter;
}

bool SoundAnalysis::InitLive(int32_t bands, int32_t inputChannels, int32_t historySamples, int32_t sampleRate)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    ClearHistory();
    m_bands = std::clamp(bands, 0, kMaxBands);
    m_inputChannels = std::max(inputChannels, 0);
    m_channels = std::min(m_inputChannels, kMaxChannels);
    m_blocks = std::max((std::max(historySamples, 0) + kFrameLength - 1) / kFrameLength, 1);
    m_sampleRate = sampleRate;
    BuildBandTable(sampleRate);
    AllocateHistory();
    ResetStatistics();
    m_pending.assign(size_t(kFrameLength) * size_t(std::max(m_inputChannels, 1)), 0.0f);
    m_pendingFrames = 0;
    m_live = true;
    return true;
}

int32_t SoundAnalysis::Feed(const float* samples, uint32_t floatCount)
{
    if (!m_live || m_pending.empty() || m_inputChannels <= 0)
        return 0;
    const auto stride = size_t(m_inputChannels);
    const size_t incoming = samples ? floatCount / stride : 0;
    const size_t pending = size_t(m_pendingFrames);
    const size_t available = incoming + pending;
    const size_t whole = available - available % kFrameLength;
    const auto frameAt = [&](size_t frame, size_t c) {
        return frame < pending ? m_pending[frame * stride + c] : samples[(frame - pending) * stride + c];
    };
    for (int32_t c = 0; c < m_channels; ++c)
        for (size_t start = 0; start < whole; start += kFrameLength)
        {
            for (size_t j = 0; j < size_t(kFrameLength); ++j)
                m_block[j] = frameAt(start + j, size_t(c)) * m_gain;
            AnalyseBlock(m_block.data(), kFrameLength, 1, c);
        }
    // What is left (under a block) waits, in order. Frames that stay in
    // the pending buffer move to its start before new frames follow them.
    const size_t left = available - whole;
    if (whole < pending)
    {
        std::memmove(m_pending.data(), m_pending.data() + whole * stride, (pending - whole) * stride * sizeof(float));
        std::memcpy(m_pending.data() + (pending - whole) * stride, samples, incoming * stride * sizeof(float));
    }
    else if (left > 0)
    {
        std::memcpy(m_pending.data(), samples + (whole - pending) * stride, left * stride * sizeof(float));
    }
    m_pendingFrames = int32_t(left);
    const std::lock_guard<std::mutex> guard(m_lock);
    if (whole > 0 && m_channels > 0)
        m_readPosition = m_history[0].writeIndex;
    return m_readPosition;
}

bool SoundAnalysis::AnalyseSamples(const float* samples, int32_t channels, uint32_t byteSize, int32_t sampleRate,
                                   int32_t bands)
{
    ClearHistory();
    m_live = false;
    m_pending = {};
    m_pendingFrames = 0;
    if (!samples || channels <= 0 || bands < 0 || bands > kMaxBands)
        return false;
    const uint64_t frames = byteSize / sizeof(float) / uint64_t(channels);
    const uint64_t blocks = (frames + kFrameLength - 1) / kFrameLength;
    if (blocks == 0 || blocks > uint64_t(INT32_MAX))
        return false;
    m_bands = bands;
    m_sampleRate = sampleRate;
    m_channels = std::min(channels, kMaxChannels);
    m_inputChannels = channels;
    m_blocks = int32_t(blocks);
    BuildBandTable(sampleRate);
    AllocateHistory();
    ResetStatistics();
    for (int32_t c = 0; c < m_channels; ++c)
        for (uint64_t first = 0; first < frames; first += kFrameLength)
        {
            const auto count = int32_t(std::min<uint64_t>(kFrameLength, frames - first));
            AnalyseBlock(samples + first * uint64_t(channels) + uint64_t(c), count, channels, c);
        }
    return true;
}

bool SoundAnalysis::LoadFromFile(const std::string& path)
{
    Core::FileStream stream;
    if (!stream.Open(path))
        return false;
    uint8_t header[kHeaderSize];
    const uint64_t size = stream.GetSize();
    if (size < kHeaderSize || stream.Read(header, kHeaderSize) != kHeaderSize)
        return false;
    // The header decides the size; a file of another size is refused before
    // its body is read.
    const int32_t channels = ReadInt32(header + 4);
    const int32_t bands = ReadInt32(header + 8);
    const int32_t frames = ReadInt32(header + 16);
    if (channels < 1 || channels > kMaxChannels || bands < 0 || bands > kMaxBands || frames < 0 ||
        size != kHeaderSize + uint64_t(channels) * uint64_t(bands + 1) * uint64_t(frames) * 2)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::memcpy(bytes.data(), header, kHeaderSize);
    if (stream.Read(bytes.data() + kHeaderSize, size - kHeaderSize) != size - kHeaderSize)
        return false;
    return LoadFromBytes(bytes.data(), size);
}

bool SoundAnalysis::LoadFromBytes(const uint8_t* bytes, uint64_t size)
{
    if (!bytes || size < kHeaderSize)
        return false;
    const int32_t version = ReadInt32(bytes);
    const int32_t channels = ReadInt32(bytes + 4);
    const int32_t bands = ReadInt32(bytes + 8);
    const int32_t frameLength = ReadInt32(bytes + 12);
    const int32_t frames = ReadInt32(bytes + 16);
    const int32_t sampleRate = ReadInt32(bytes + 20);
    if (version != kVersion || frameLength != kFrameLength || channels < 1 || channels > kMaxChannels ||
        bands < 0 || bands > kMaxBands || frames < 0)
        return false;
    if (size != kHeaderSize + uint64_t(channels) * uint64_t(bands + 1) * uint64_t(frames) * 2)
        return false;
    const std::lock_guard<std::mutex> guard(m_lock);
    ClearHistory();
    m_live = false;
    m_pending = {};
    m_pendingFrames = 0;
    m_channels = channels;
    m_inputChannels = channels;
    m_bands = bands;
    m_blocks = frames;
    m_sampleRate = sampleRate;
    BuildBandTable(kDefaultSampleRate);
    AllocateHistory();
    const uint8_t* p = bytes + kHeaderSize;
    for (int32_t c = 0; c < channels; ++c)
    {
        for (int32_t f = 0; f < frames; ++f, p += 2)
            m_history[c].level[size_t(f)] = FromStored(p);
        for (int32_t b = 0; b < bands; ++b)
            for (int32_t f = 0; f < frames; ++f, p += 2)
                m_history[c].bands[b][size_t(f)] = FromStored(p);
    }
    return true;
}

std::vector<uint8_t> SoundAnalysis::ToBytes() const
{
    const auto guard = m_live ? std::unique_lock<std::mutex>(m_lock) : std::unique_lock<std::mutex>();
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + size_t(m_channels) * size_t(m_bands + 1) * size_t(m_blocks) * 2);
    for (const int32_t value : {kVersion, m_channels, m_bands, kFrameLength, m_blocks, m_sampleRate})
        WriteInt32(out, value);
    const auto put = [&out](float value) {
        const uint16_t stored = ToStored(value);
        out.push_back(static_cast<uint8_t>(stored));
        out.push_back(static_cast<uint8_t>(stored >> 8));
    };
    for (int32_t c = 0; c < m_channels; ++c)
    {
        for (const float value : m_history[c].level)
            put(value);
        for (int32_t b = 0; b < m_bands; ++b)
            for (const float value : m_history[c].bands[b])
                put(value);
    }
    return out;
}

bool SoundAnalysis::SaveToFile(const std::string& path) const
{
    const std::vector<uint8_t> bytes = ToBytes();
    return Core::WriteFileAtomically(path, bytes.data(), bytes.size());
}

int32_t SoundAnalysis::AddMarker(int32_t frame)
{
    const auto before = static_cast<int32_t>(m_markers.size());
    m_markers.push_back({frame, 0});
    return before;
}

int32_t SoundAnalysis::AddMarkerAtTime(int64_t time)
{
    const int64_t frame = std::clamp<int64_t>(TimeToFrame(time), INT32_MIN, INT32_MAX);
    return AddMarker(static_cast<int32_t>(frame));
}

void SoundAnalysis::RemoveMarker(int32_t index)
{
    if (index >= 0 && size_t(index) < m_markers.size())
        m_markers.erase(m_markers.begin() + index);
}

int32_t SoundAnalysis::UpdateBeats()
{
    if (m_markers.size() < 2)
        return 0;
    std::stable_sort(m_markers.begin(), m_markers.end(),
                     [](const Marker& a, const Marker& b) { return a.frame < b.frame; });

    // Tempo: each distinct spacing of neighbours gives a tempo, doubled
    // into 90..180 beats a minute where it is slower.
    std::vector<int64_t> spacings;
    for (size_t i = 1; i < m_markers.size(); ++i)
    {
        const int64_t d = int64_t(m_markers[i].frame) - m_markers[i - 1].frame;
        if (d > 0 && std::find(spacings.begin(), spacings.end(), d) == spacings.end())
            spacings.push_back(d);
    }
    const double rate = double(m_sampleRate);
    double total = 0.0;
    int32_t counted = 0;
    for (const int64_t d : spacings)
    {
        double multiplier = 1.0;
        double bpm = 60.0 * rate / (double(kFrameLength) * double(d));
        bool dropped = false;
        while (bpm < 90.0)
        {
            multiplier *= 2.0;
            if (multiplier > 8.0)
            {
                dropped = true;
                break;
            }
            bpm = 60.0 * rate * multiplier / (double(kFrameLength) * double(d));
        }
        if (dropped)
            continue;
        if (bpm > 180.0 && multiplier > 1.0)
            bpm *= 0.5;
        if (bpm < 200.0)
        {
            total += bpm;
            ++counted;
        }
    }
    m_tempo = counted > 0 ? total / counted : 0.0;

    m_beats.clear();
    const int64_t first = m_markers.front().frame;
    if (m_tempo > 0.0 && first < m_blocks)
    {
        const double spacing = 60.0 * rate / (m_tempo * double(kFrameLength));
        for (int64_t k = 1; k <= kMaxBeatSteps; ++k)
        {
            int64_t offset = int64_t(std::trunc(double(k) * spacing));
            offset = std::min<int64_t>(std::max<int64_t>(offset, 10), m_blocks);
            m_beats.push_back({int32_t(std::clamp<int64_t>(first + offset, INT32_MIN, INT32_MAX)), 0});
            if (offset >= m_blocks)
                break;
        }
    }
    return static_cast<int32_t>(m_beats.size());
}

} // namespace Halvenmark::FXBase
