/*
 * Cuts interleaved float sound into windows of 2,048 samples, runs an FFT on each and keeps 64
 * summed magnitudes per block and channel. ComputeSpectrum or a load fills these blocks; GetBand
 * turns a time into a block number through BlockAt and looks the value up without blending
 * neighbouring blocks. Save and Load handle the file itself and leave the format to SaveToStream
 * and LoadFromStream. The 16-bit sample buffer and the marker list share the object but are
 * neither analysed nor written to the file.
 */
#include "Core/System/SoundBandAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/Math/FFT.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::Core {

namespace {

// Blocks start every 2,048 samples, so a time in hundredths of a second
// lands in block time · rate / (100 · 2048), plus one.
constexpr int64_t kHundredthsPerBlockRate = 100 * SoundSpectrum::kWindowSize;

} // namespace

bool SoundSpectrum::Allocate(int32_t channels, int32_t frames)
{
    // The product is taken in 64 bits, because two large 32-bit counts could overflow before the
    // limit is tested. A refused size returns before any member changes, so an earlier buffer
    // stays in place.
    const uint64_t samples = channels > 0 && frames >= 0 ? uint64_t(channels) * uint64_t(frames) : 0;
    if (channels <= 0 || frames < 0 || samples > kMaxSamples)
    {
        HM_ERROR() << "Sound band analysis: invalid size " << channels << " x " << frames;
        return false;
    }
    m_samples.assign(static_cast<size_t>(samples), 0);
    m_sampleFrames = frames;
    m_valid = true;
    return true;
}

void SoundSpectrum::ComputeSpectrum(const float* samples, int32_t channels, uint32_t byteCount,
                                    int32_t sampleRate)
{
    m_sampleRate = sampleRate;
    m_channels = channels;
    // The old blocks of both channels go first, so a call without samples, or with fewer channels
    // than before, leaves no stale bands to look up.
    for (int c = 0; c < kMaxChannels; ++c)
    {
        m_bandBlocks[c].clear();
        m_numBlocks[c] = 0;
    }
    if (!samples || channels <= 0)
        return;

    // Bytes that do not fill a whole frame are dropped, while the block count rounds up: 5,000
    // frames give (5,000 + 2,047) / 2,048 = 3 blocks, the third holding 904 samples and 1,144
    // zeros.
    const uint64_t frames = byteCount / sizeof(float) / static_cast<uint64_t>(channels);
    const int32_t blocks = static_cast<int32_t>((frames + kWindowSize - 1) / kWindowSize);
    const int analysed = channels < kMaxChannels ? channels : kMaxChannels;

    std::vector<float> re(kWindowSize), im(kWindowSize);
    for (int c = 0; c < analysed; ++c)
    {
        // The zeros matter, since the bin loop below adds into the bands.
        m_bandBlocks[c].assign(static_cast<size_t>(blocks) * kNumBands, 0.0f);
        m_numBlocks[c] = blocks;
        for (int32_t b = 0; b < blocks; ++b)
        {
            // One window of this channel's samples; the last is padded with zeros.
            const uint64_t first = static_cast<uint64_t>(b) * kWindowSize;
            for (int i = 0; i < kWindowSize; ++i)
            {
                const uint64_t frame = first + static_cast<uint64_t>(i);
                re[static_cast<size_t>(i)] =
                    frame < frames ? samples[frame * static_cast<uint64_t>(channels) + static_cast<uint64_t>(c)] : 0.0f;
                // The transform leaves its output in both arrays, so the imaginary part has to be
                // cleared again for every window.
                im[static_cast<size_t>(i)] = 0.0f;
            }
            FFT(kFFTForward, kWindowOrder, re.data(), im.data());

            // Bins 1..1023 summed in groups of 16; bin 0 (the mean) is left out.
            float* bands = &m_bandBlocks[c][static_cast<size_t>(b) * kNumBands];
            // The input is real, so the upper half of the spectrum mirrors the lower and is
            // skipped. Band 0 gets only the 15 bins 1 to 15; bin 1,023 lands in 1,023 / 16 = 63,
            // the last band.
            for (int bin = 1; bin < kWindowSize / 2; ++bin)
                bands[bin / kBinsPerBand] += std::sqrt(re[static_cast<size_t>(bin)] * re[static_cast<size_t>(bin)] +
                                                       im[static_cast<size_t>(bin)] * im[static_cast<size_t>(bin)]);
        }
    }
}

// At 44,100 Hz, time 100 gives 4,410,000 / 204,800 = 21, plus one is block 22. The result is not
// limited to the blocks there are, so callers check or clamp it.
int64_t SoundSpectrum::BlockAt(int32_t time) const
{
    return static_cast<int64_t>(time) * m_sampleRate / kHundredthsPerBlockRate + 1;
}

int32_t SoundSpectrum::GetNumBlocks(int32_t channel) const
{
    return channel >= 0 && channel < kMaxChannels ? m_numBlocks[channel] : 0;
}

// The pointer leads into the channel's own vector and holds only until ComputeSpectrum or a
// successful load replaces the blocks.
const float* SoundSpectrum::GetBlock(int32_t channel, int32_t block) const
{
    if (block < 0 || block >= GetNumBlocks(channel))
        return nullptr;
    return &m_bandBlocks[channel][static_cast<size_t>(block) * kNumBands];
}

float SoundSpectrum::GetBand(int32_t channel, int32_t band, int32_t time) const
{
    // Channels past the analysed ones have no bands even when the sound has them.
    if (channel < 0 || channel >= m_channels || channel >= kMaxChannels || band < 0 || band >= kNumBands)
        return 0.0f;
    const int64_t block = BlockAt(time);
    if (block < 0 || block >= m_numBlocks[channel])
        return 0.0f;
    // Blocks lie one after another, 64 values each: block 22, band 5 is element 22 * 64 + 5 =
    // 1,413.
    return m_bandBlocks[channel][static_cast<size_t>(block) * kNumBands + static_cast<size_t>(band)];
}

bool SoundSpectrum::Save(const std::string& path) const
{
    // Written beside its name and renamed when whole, so a failed save
    // leaves the older analysis readable.
    AtomicFile file;
    if (!file.Begin(path))
    {
        HM_ERROR() << "SoundSpectrum.Save: unable to open " << path;
        return false;
    }
    // The short circuit keeps Commit from running after a failed write.
    return SaveToStream(file) && file.Commit();
}

bool SoundSpectrum::Load(const std::string& path)
{
    FileStream stream;
    if (!stream.Open(path, true, false))
    {
        HM_ERROR() << "SoundSpectrum.Load: unable to open " << path;
        return false;
    }
    const bool ok = LoadFromStream(stream);
    stream.Close();
    return ok;
}

bool SoundSpectrum::SaveToStream(Stream& stream) const
{
    // Only the analysed channels have bands, so only they are written.
    const int32_t channels = m_channels < kMaxChannels ? (m_channels > 0 ? m_channels : 0) : kMaxChannels;
    // Five 32-bit values, 20 bytes in the machine's own byte order, come before the bands; then
    // follow all blocks of channel 0 and all blocks of channel 1.
    const int32_t header[5] = {kFileVersion, channels, m_sampleRate, kWindowSize, m_numBlocks[0]};
    bool ok = stream.Write(header, sizeof(header)) == sizeof(header);
    for (int c = 0; c < channels && ok; ++c)
    {
        // Every channel is written with the header's block count.
        std::vector<float> blocks(static_cast<size_t>(m_numBlocks[0]) * kNumBands, 0.0f);
        const size_t kept = std::min(blocks.size(), m_bandBlocks[c].size());
        std::copy(m_bandBlocks[c].begin(), m_bandBlocks[c].begin() + static_cast<std::ptrdiff_t>(kept), blocks.begin());
        const uint64_t bytes = blocks.size() * sizeof(float);
        // No blocks counts as success, so an empty analysis can be saved as a header alone.
        ok = bytes == 0 || stream.Write(blocks.data(), bytes) == bytes;
    }
    if (!ok)
        HM_ERROR() << "SoundSpectrum.Save: write failed";
    return ok;
}

bool SoundSpectrum::LoadFromStream(Stream& stream)
{
    int32_t header[5] = {};
    if (stream.Read(header, sizeof(header)) != sizeof(header))
    {
        HM_ERROR() << "SoundSpectrum.Load: truncated header";
        return false;
    }
    const int32_t version = header[0];
    const int32_t channels = header[1];
    const int32_t blocks = header[4];
    if (version != kFileVersion || channels < 0 || channels > kMaxChannels)
    {
        HM_ERROR() << "SoundSpectrum.Load: unsupported file (version " << version << ", " << channels
                   << " channels)";
        return false;
    }
    // The block count must agree with the bytes that follow.
    const uint64_t remaining = stream.GetSize() - stream.GetPosition();
    // A block takes 64 * 4 = 256 bytes, so two channels of 10 blocks need 5,120. Testing this
    // before the vectors are sized keeps a wrong count from asking for a huge allocation.
    const uint64_t blockBytes = kNumBands * sizeof(float);
    if (blocks < 0 || uint64_t(channels) * uint64_t(blocks) * blockBytes > remaining)
    {
        HM_ERROR() << "SoundSpectrum.Load: block count " << blocks << " does not match the file size";
        return false;
    }

    // The bands are read into locals and the members change only after the last read succeeds, so
    // a failed load leaves the earlier analysis whole.
    std::vector<float> loadedBands[kMaxChannels];
    for (int c = 0; c < channels; ++c)
    {
        loadedBands[c].resize(static_cast<size_t>(blocks) * kNumBands);
        const uint64_t bytes = loadedBands[c].size() * sizeof(float);
        if (bytes > 0 && stream.Read(loadedBands[c].data(), bytes) != bytes)
        {
            HM_ERROR() << "SoundSpectrum.Load: truncated data";
            return false;
        }
    }
    m_channels = channels;
    m_sampleRate = header[2];
    for (int c = 0; c < kMaxChannels; ++c)
    {
        m_bandBlocks[c] = std::move(loadedBands[c]);
        m_numBlocks[c] = c < channels ? blocks : 0;
    }
    return true;
}

int32_t SoundSpectrum::AddMarker(int32_t time)
{
    // The clamp comes before the cast because a high sample rate can push the block number past 32
    // bits. Only the block is stored, so a marker does not move when the sample rate changes
    // later.
    const int64_t block = std::clamp<int64_t>(BlockAt(time), INT32_MIN, INT32_MAX);
    return AddMarkerValue(static_cast<int32_t>(block));
}

int32_t SoundSpectrum::AddMarkerValue(int32_t value)
{
    m_markers.push_back({value, 0});
    return GetNumMarkers() - 1;
}

void SoundSpectrum::RemoveMarker(int32_t index)
{
    HM_ASSERT(index >= 0 && index < GetNumMarkers()) << "SoundSpectrum.RemoveMarker: index out of bounds";
    if (index < 0 || index >= GetNumMarkers())
        return;
    // Later markers move down by one, so indices handed out earlier for them no longer fit.
    m_markers.erase(m_markers.begin() + index);
}

} // namespace Halvenmark::Core
