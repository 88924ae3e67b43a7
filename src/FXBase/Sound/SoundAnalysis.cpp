#include "FXBase/Sound/SoundAnalysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Core/Math/FFT.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"

namespace Halvenmark::FXBase {

namespace {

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

int16_t ToStored(float value)
{
    return static_cast<int16_t>(std::clamp(value, 0.0f, 1.0f) * SoundAnalysis::kScale);
}

// The first FFT bin of each band, bands spread evenly over the octaves of
// the spectrum, each at least one bin wide; edges[bands] ends the last.
std::vector<int32_t> BandEdges(int32_t bands)
{
    constexpr int32_t kBins = SoundAnalysis::kBlockSize / 2;
    const double octaves = std::log2(double(kBins));
    std::vector<int32_t> edges(static_cast<size_t>(bands) + 1);
    edges[0] = 1;
    for (int32_t b = 1; b < bands; ++b)
    {
        const auto edge = static_cast<int32_t>(std::lround(std::pow(2.0, octaves * b / bands)));
        edges[static_cast<size_t>(b)] = std::max(edge, edges[static_cast<size_t>(b) - 1] + 1);
    }
    edges[static_cast<size_t>(bands)] = kBins;
    return edges;
}

} // namespace

bool SoundAnalysis::Load(const std::string& path)
{
    Core::FileStream stream;
    if (!stream.Open(path))
        return false;
    const uint64_t size = stream.GetSize();
    const uint64_t largest = kHeaderSize + uint64_t(kMaxChannels + kMaxBands) * uint64_t(kMaxBlocks) * 2;
    if (size < kHeaderSize || size > largest)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (stream.Read(bytes.data(), size) != size)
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
    const int32_t blockSize = ReadInt32(bytes + 12);
    const int32_t blocks = ReadInt32(bytes + 16);
    const int32_t sampleRate = ReadInt32(bytes + 20);
    if (version != kVersion || channels < 1 || channels > kMaxChannels || bands < 1 || bands > kMaxBands ||
        blockSize != kBlockSize || blocks < 1 || blocks > kMaxBlocks || sampleRate <= 0)
        return false;
    const uint64_t values = uint64_t(channels + bands) * uint64_t(blocks);
    if (size != kHeaderSize + values * 2)
        return false;
    m_curves.resize(static_cast<size_t>(values));
    const uint8_t* p = bytes + kHeaderSize;
    for (size_t i = 0; i < m_curves.size(); ++i, p += 2)
        m_curves[i] = static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
    m_channels = channels;
    m_bands = bands;
    m_blocks = blocks;
    m_sampleRate = sampleRate;
    return true;
}

std::vector<uint8_t> SoundAnalysis::ToBytes() const
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + m_curves.size() * 2);
    for (const int32_t value : {kVersion, m_channels, m_bands, kBlockSize, m_blocks, m_sampleRate})
        WriteInt32(out, value);
    for (const int16_t value : m_curves)
    {
        out.push_back(static_cast<uint8_t>(uint16_t(value)));
        out.push_back(static_cast<uint8_t>(uint16_t(value) >> 8));
    }
    return out;
}

bool SoundAnalysis::Save(const std::string& path) const
{
    const std::vector<uint8_t> bytes = ToBytes();
    return Core::WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool SoundAnalysis::Analyse(const float* samples, int32_t channels, uint32_t byteSize, int32_t sampleRate,
                            int32_t bands)
{
    m_curves.clear();
    m_channels = m_bands = m_blocks = 0;
    m_sampleRate = 0;
    if (!samples || channels <= 0 || sampleRate <= 0 || bands < 1 || bands > kMaxBands)
        return false;
    const uint64_t frames = byteSize / sizeof(float) / uint64_t(channels);
    const uint64_t blocks = (frames + kBlockSize - 1) / kBlockSize;
    if (blocks == 0 || blocks > uint64_t(kMaxBlocks))
        return false;
    m_channels = std::min(channels, kMaxChannels);
    m_bands = bands;
    m_blocks = static_cast<int32_t>(blocks);
    m_sampleRate = sampleRate;
    m_curves.assign(size_t(m_channels + m_bands) * size_t(m_blocks), 0);

    const std::vector<int32_t> edges = BandEdges(bands);
    std::vector<float> re(kBlockSize), im(kBlockSize), window(kBlockSize);
    for (int32_t i = 0; i < kBlockSize; ++i)
        window[size_t(i)] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * float(i) / float(kBlockSize));
    for (int32_t block = 0; block < m_blocks; ++block)
    {
        // The last block is padded with silence.
        const uint64_t first = uint64_t(block) * kBlockSize;
        const uint64_t count = std::min<uint64_t>(kBlockSize, frames - first);
        for (int32_t c = 0; c < m_channels; ++c)
        {
            double energy = 0.0;
            for (uint64_t i = 0; i < count; ++i)
            {
                const double s = samples[(first + i) * uint64_t(channels) + uint64_t(c)];
                energy += s * s;
            }
            m_curves[size_t(c) * size_t(m_blocks) + size_t(block)] =
                ToStored(static_cast<float>(std::sqrt(energy / kBlockSize)));
        }
        for (int32_t i = 0; i < kBlockSize; ++i)
        {
            float mix = 0.0f;
            if (uint64_t(i) < count)
                for (int32_t c = 0; c < m_channels; ++c)
                    mix += samples[(first + uint64_t(i)) * uint64_t(channels) + uint64_t(c)];
            re[size_t(i)] = mix / float(m_channels) * window[size_t(i)];
            im[size_t(i)] = 0.0f;
        }
        Core::FFT(Core::kFFTForward, kBlockOrder, re.data(), im.data());
        for (int32_t b = 0; b < m_bands; ++b)
        {
            // A full-scale sine centred on a bin reads 1: the transform
            // divides by the size, the window halves the peak and the
            // negative frequencies hold the other half.
            float peak = 0.0f;
            for (int32_t bin = edges[size_t(b)]; bin < edges[size_t(b) + 1]; ++bin)
                peak = std::max(peak, std::hypot(re[size_t(bin)], im[size_t(bin)]));
            m_curves[size_t(m_channels + b) * size_t(m_blocks) + size_t(block)] = ToStored(peak * 4.0f);
        }
    }
    return true;
}

int16_t SoundAnalysis::GetLevel(int32_t channel, int32_t block) const
{
    if (channel < 0 || channel >= m_channels || block < 0 || block >= m_blocks)
        return 0;
    return m_curves[size_t(channel) * size_t(m_blocks) + size_t(block)];
}

int16_t SoundAnalysis::GetBand(int32_t band, int32_t block) const
{
    if (band < 0 || band >= m_bands || block < 0 || block >= m_blocks)
        return 0;
    return m_curves[size_t(m_channels + band) * size_t(m_blocks) + size_t(block)];
}

void SoundAnalysis::AddMarker(int32_t position)
{
    m_markers.push_back({position, 0});
}

void SoundAnalysis::FinishMarkers()
{
    std::stable_sort(m_markers.begin(), m_markers.end(),
                     [](const Marker& a, const Marker& b) { return a.position < b.position; });
    // Positions come from user text and may lie far apart.
    for (size_t i = 0; i < m_markers.size(); ++i)
    {
        const int64_t gap = i + 1 < m_markers.size() ? int64_t(m_markers[i + 1].position) - m_markers[i].position : 0;
        m_markers[i].interval = static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX));
    }
}

} // namespace Halvenmark::FXBase
