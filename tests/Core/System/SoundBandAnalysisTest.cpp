/*
 * Checks the sound band analysis against a slow, independent calculation. A signal with known
 * sines is cut into windows of 2048 frames, and the 64 band values of each window are compared
 * with sums taken from a direct transform. Further tests follow the results through lookup by
 * time, through saving and loading, and through input or limits that must make those steps fail.
 * The last test covers the markers and the sample buffer, which need no computed spectrum.
 */
#include "Core/System/SoundBandAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "Core/Math/FFT.h"
#include "Core/File/MemStream.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A mono signal whose three windows each hold a sine on its own bin.
std::vector<float> ThreeWindowSignal(int frames)
{
    // One bin per window, so frames may be at most 3 * 2048 = 6144; a longer signal would index
    // past this array. With 16 bins to a band the sines fall in bands 2, 6 and 12, which tells the
    // windows apart.
    const int bins[] = {40, 100, 200};
    std::vector<float> samples(static_cast<size_t>(frames));
    // The phase restarts with each window, so a full window holds a whole number of periods and
    // its sine stays on one bin.
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] =
            static_cast<float>(std::sin(kTwoPi * bins[i / 2048] * (i % 2048) / 2048.0));
    return samples;
}

// The bands of one zero-padded window, by the direct transform.
std::vector<float> ReferenceBands(const float* window, int count)
{
    std::vector<float> re(2048, 0.0f), im(2048, 0.0f);
    std::memcpy(re.data(), window, static_cast<size_t>(count) * sizeof(float));
    DFT(kFFTForward, 2048, re.data(), im.data());
    std::vector<float> bands(64, 0.0f);
    // Bin 0, the constant part, is left out, so band 0 sums 15 bins and the others 16. Bin 1023
    // goes to 1023 / 16 = 63, the last band.
    for (int bin = 1; bin < 1024; ++bin)
        bands[static_cast<size_t>(bin / 16)] += std::hypot(re[static_cast<size_t>(bin)], im[static_cast<size_t>(bin)]);
    return bands;
}

TEST(SoundBandAnalysisTest, BlocksFollowWindowsAndPadTheLast)
{
    const std::vector<float> samples = ThreeWindowSignal(5000);
    SoundSpectrum analysis;
    analysis.ComputeSpectrum(samples.data(), 1, 5000 * sizeof(float), 44100);
    ASSERT_EQ(analysis.GetNumBlocks(0), 3);
    EXPECT_EQ(analysis.GetNumBlocks(1), 0);

    // 5000 frames fill two windows and leave 904 for the third, so the reference pads that one
    // with 1144 zeros.
    const int counts[] = {2048, 2048, 5000 - 4096};
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE(block);
        const std::vector<float> expected = ReferenceBands(&samples[static_cast<size_t>(block) * 2048], counts[block]);
        const float* bands = analysis.GetBlock(0, block);
        ASSERT_NE(bands, nullptr);
        for (int b = 0; b < 64; ++b)
            EXPECT_NEAR(bands[b], expected[static_cast<size_t>(b)], 2e-3f) << "band " << b;
    }
    // A full-window sine of amplitude 1 gives 0.5 on its bin.
    EXPECT_NEAR(analysis.GetBlock(0, 0)[40 / 16], 0.5f, 1e-3f);
}

TEST(SoundBandAnalysisTest, GetBandIndexesBlocksByTime)
{
    const std::vector<float> samples = ThreeWindowSignal(3 * 2048);
    SoundSpectrum analysis;
    analysis.ComputeSpectrum(samples.data(), 1, static_cast<uint32_t>(samples.size() * sizeof(float)), 44100);

    // block = time · 44100 / 204800 + 1: time 0 reads block 1, time 5 block 2,
    // time 10 block 3, which does not exist.
    struct Case
    {
        int channel, band, time;
        float expected;
    };
    // Band 100 / 16 = 6 is found at time 0 because that reads block 1; band 2 is empty there
    // because its sine lies in block 0. Time 5 gives 220500 / 204800 = 1, plus 1, so block 2. Time
    // -1000 gives a negative block. A block, channel or band out of range must answer 0.
    const Case cases[] = {
        {0, 100 / 16, 0, 0.5f}, {0, 40 / 16, 0, 0.0f}, {0, 200 / 16, 5, 0.5f}, {0, 200 / 16, 10, 0.0f},
        {0, 200 / 16, -1000, 0.0f}, {1, 100 / 16, 0, 0.0f}, {0, 64, 0, 0.0f}, {0, -1, 0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(analysis.GetBand(c.channel, c.band, c.time), c.expected, 2e-3f)
            << c.channel << " " << c.band << " " << c.time;
}

TEST(SoundBandAnalysisTest, AnalysesTwoInterleavedChannelsAtMost)
{
    // Three channels: 0 a sine on bin 64, 1 silent, 2 ignored.
    std::vector<float> samples(3 * 2048);
    for (int i = 0; i < 2048; ++i)
    {
        // Bin 64 falls in band 64 / 16 = 4, the band read below. The step of 3 leaves channel 1 at
        // the zeros the vector starts with.
        samples[static_cast<size_t>(3 * i)] = static_cast<float>(std::sin(kTwoPi * 64 * i / 2048.0));
        samples[static_cast<size_t>(3 * i + 2)] = 1.0f;
    }
    SoundSpectrum analysis;
    analysis.ComputeSpectrum(samples.data(), 3, static_cast<uint32_t>(samples.size() * sizeof(float)), 48000);
    // The count stays as passed in, even though only the first two channels are analysed.
    EXPECT_EQ(analysis.GetNumChannels(), 3);
    EXPECT_EQ(analysis.GetNumBlocks(1), 1);
    EXPECT_NEAR(analysis.GetBlock(0, 0)[4], 0.5f, 1e-3f);
    EXPECT_NEAR(analysis.GetBlock(1, 0)[4], 0.0f, 1e-6f);
    EXPECT_EQ(analysis.GetBand(2, 4, -1000), 0.0f);
}

TEST(SoundBandAnalysisTest, SavedFileLoadsBackAndBadFilesAreRefused)
{
    const std::vector<float> samples = ThreeWindowSignal(5000);
    SoundSpectrum analysis;
    analysis.ComputeSpectrum(samples.data(), 1, 5000 * sizeof(float), 22050);

    // The process id keeps test processes that run at the same time from sharing one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("sound_bands_" + std::to_string(::getpid()) + ".bin");
    ASSERT_TRUE(analysis.Save(path.string()));
    // Five header words of 4 bytes, then three blocks of 64 floats, 256 bytes each: 788 bytes in
    // all.
    EXPECT_EQ(std::filesystem::file_size(path), 20u + 3u * 256u);
    SoundSpectrum loaded;
    ASSERT_TRUE(loaded.Load(path.string()));
    std::filesystem::remove(path);
    EXPECT_EQ(loaded.GetSampleRate(), 22050);
    ASSERT_EQ(loaded.GetNumBlocks(0), 3);
    EXPECT_EQ(std::memcmp(loaded.GetBlock(0, 2), analysis.GetBlock(0, 2), 256), 0);

    // An analysis without blocks makes a header-only file that loads back.
    {
        SoundSpectrum empty;
        MemStream stream;
        ASSERT_TRUE(empty.SaveToStream(stream));
        EXPECT_EQ(stream.GetSize(), 20u);
        // Saving leaves the position behind the header, so loading has to start from the beginning
        // again.
        stream.Seek(0, Stream::kSeekStart);
        SoundSpectrum back;
        EXPECT_TRUE(back.LoadFromStream(stream));
        EXPECT_EQ(back.GetNumChannels(), 0);
        EXPECT_EQ(back.GetSampleRate(), 44100);
    }

    struct Case
    {
        const char* label;
        std::vector<int32_t> words; // header and data as 32-bit words
    };
    // Each row spoils one thing in an otherwise plausible header. The huge count matters because
    // two channels of 0x7fffffff blocks, at 256 bytes each, overflow a 32-bit size.
    const Case cases[] = {
        {"version", {3, 1, 44100, 2048, 0}},
        {"three channels", {2, 3, 44100, 2048, 0}},
        {"negative channels", {2, -1, 44100, 2048, 0}},
        {"blocks past the end", {2, 1, 44100, 2048, 2, /* one block of 64 words follows */}},
        {"huge block count", {2, 2, 44100, 2048, 0x7fffffff}},
        {"negative block count", {2, 1, 44100, 2048, -5}},
        {"truncated header", {2, 1, 44100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<int32_t> words = c.words;
        // The header claims two blocks, 512 bytes, but only 256 bytes follow it.
        if (std::string(c.label) == "blocks past the end")
            words.resize(words.size() + 64, 0);
        MemStream stream;
        stream.Open(words.data(), words.size() * sizeof(int32_t), 0);
        TestSupport::ReportCapture capture;
        SoundSpectrum target;
        EXPECT_FALSE(target.LoadFromStream(stream));
        // A refusal reports exactly once and leaves the target without blocks.
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_EQ(target.GetNumBlocks(0), 0);
    }
}

TEST(SoundBandAnalysisTest, SaveThatCannotFinishLeavesTheOlderFile)
{
    const std::vector<float> samples = ThreeWindowSignal(5000);
    SoundSpectrum analysis;
    analysis.ComputeSpectrum(samples.data(), 1, 5000 * sizeof(float), 22050);
    TestSupport::TempFolder dir;
    const std::string path = dir.Write("song.fft", "older analysis");
    TestSupport::ReportCapture reports;
    // Starts as true so that the check after the block can pass only if Save itself returned
    // false.
    bool saved = true;
    {
        // Room for the header, not for the blocks.
        TestSupport::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.IsActive());
        saved = analysis.Save(path);
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(reports.Contains(std::strerror(EFBIG)));
    EXPECT_EQ(TestSupport::TempFolder::Read(path), "older analysis");
    // The one entry is song.fft itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";
}

TEST(SoundBandAnalysisTest, MarkersAndSampleBuffer)
{
    SoundSpectrum analysis;
    EXPECT_EQ(analysis.AddMarker(5), 0);       // 5 · 44100 / 204800 + 1 = 2
    // The 7 is stored as a block number as it stands, whereas AddMarker first converts a time.
    EXPECT_EQ(analysis.AddMarkerValue(7), 1);
    EXPECT_EQ(analysis.AddMarker(100), 2);     // 22
    // The later markers move down, so the ones at indexes 1 and 2 are now found at 0 and 1.
    analysis.RemoveMarker(0);
    ASSERT_EQ(analysis.GetNumMarkers(), 2);
    EXPECT_EQ(analysis.GetMarker(0).block, 7);
    EXPECT_EQ(analysis.GetMarker(1).block, 22);
    EXPECT_EQ(analysis.GetMarker(1).reserved, 0);
    {
        TestSupport::ReportCapture capture;
        analysis.RemoveMarker(5);
        EXPECT_EQ(capture.Count(), 1u);
    }

    EXPECT_FALSE(analysis.IsValid());
    ASSERT_TRUE(analysis.Allocate(2, 100));
    EXPECT_TRUE(analysis.IsValid());
    EXPECT_EQ(analysis.GetSampleFrames(), 100);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(analysis.GetSamples()[i], 0);
    TestSupport::ReportCapture capture;
    // The product is 0x100010000, which does not fit in 32 bits. Cut to 32 bits it would be
    // 0x10000 and pass for a modest buffer, so the request has to be refused.
    EXPECT_FALSE(analysis.Allocate(0x10000, 0x10000 + 1));
}

} // namespace
} // namespace Halvenmark::Core
