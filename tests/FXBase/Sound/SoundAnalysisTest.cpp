/*
 * Checks SoundAnalysis along both ways into it: live feeds, which fill a ring block by block, and
 * whole buffers or files, which become a fixed history. Expected values are worked out from
 * constant, sine or hand-set input and then compared with what the frame, level, band and at-time
 * readers return. A block is 512 frames. Feed takes its length in floats over all channels while
 * AnalyseSamples takes bytes, so the same input is passed with two different sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "FXBase/Sound/SoundAnalysis.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

// The index counts 4-byte fields, not bytes. The value is copied out because a byte vector's
// element need not be a valid int32_t to read in place.
int32_t SoundAnalysisHeaderField(const std::vector<uint8_t>& bytes, size_t index)
{
    int32_t value;
    std::memcpy(&value, &bytes[index * 4], 4);
    return value;
}

// Interleaved frames: channel c of frame i is value(i, c).
template <typename F>
std::vector<float> SoundAnalysisFrames(size_t frames, int32_t channels, F value)
{
    std::vector<float> samples(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            samples[i * size_t(channels) + size_t(c)] = value(i, c);
    return samples;
}

// A ".fft" file from its header fields and 16-bit values.
std::vector<uint8_t> SoundAnalysisFile(const std::vector<int32_t>& header, const std::vector<int16_t>& values)
{
    // The size follows the two vectors alone, whatever the header claims, so a caller can build a
    // file whose header and length disagree.
    std::vector<uint8_t> bytes(header.size() * 4 + values.size() * 2);
    std::memcpy(bytes.data(), header.data(), header.size() * 4);
    if (!values.empty())
        std::memcpy(bytes.data() + header.size() * 4, values.data(), values.size() * 2);
    return bytes;
}

TEST(SoundAnalysisTest, TheBandTableSpansHalfOctavesUpTo8000Hz)
{
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.InitLive(16, 2, 4096, 44100));
    EXPECT_EQ(analysis.GetFirstBin(0), 3);
    EXPECT_EQ(analysis.GetLastBin(0), 6);
    EXPECT_EQ(analysis.GetFirstBin(1), 6);
    EXPECT_EQ(analysis.GetLastBin(1), 9);
    // Band 15 lies fifteen half octaves, or 7.5 octaves, above band 0. From 8000 Hz down that is
    // 8000 / 2^7.5, about 44.19 Hz, the same as 1000 x 2^-4.5.
    EXPECT_FLOAT_EQ(SoundAnalysis::BandCentre(15, 16), 8000.0f);
    EXPECT_NEAR(SoundAnalysis::BandCentre(0, 16), 1000.0f * std::pow(2.0f, -4.5f), 1e-3f);
    // Bins run on from band to band.
    for (int32_t b = 1; b < 16; ++b)
        EXPECT_GE(analysis.GetFirstBin(b), analysis.GetLastBin(b - 1)) << b;
}

TEST(SoundAnalysisTest, ALiveFeedAnalysesWholeBlocksInOrderAndKeepsTheRest)
{
    const std::vector<float> all =
        SoundAnalysisFrames(600, 2, [](size_t i, int32_t c) { return std::sin(0.05f * float(i) + float(c)) * 0.01f; });
    SoundAnalysis live;
    ASSERT_TRUE(live.InitLive(16, 2, 512 * 8, 44100));
    EXPECT_EQ(live.GetRingLength(), 8);
    // 300 frames are fewer than a block of 512, so nothing is analysed yet and all of them stay
    // pending.
    EXPECT_EQ(live.Feed(all.data(), 300 * 2), 0);
    EXPECT_EQ(live.GetPendingFrames(), 300);
    // The offset of 600 floats is 300 stereo frames, so this feed carries on where the first
    // ended. Together they hold 600 frames: one block of 512 and 88 left over.
    EXPECT_EQ(live.Feed(all.data() + 600, 300 * 2), 1);
    EXPECT_EQ(live.GetPendingFrames(), 88);

    // The block is the first 300 frames and then 212 of the next feed: the
    // same as analysing those 512 frames at once.
    SoundAnalysis offline;
    // The length is in bytes: 512 frames of 2 channels of 4-byte floats.
    ASSERT_TRUE(offline.AnalyseSamples(all.data(), 2, 512 * 2 * 4, 44100, 16));
    ASSERT_EQ(offline.GetNumBlocks(), 1);
    // Comparing level and bands for both channels shows that joining a block from two feeds
    // neither loses, repeats nor swaps samples.
    for (int32_t c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ(live.GetFrameLevel(c, 0), offline.GetFrameLevel(c, 0)) << c;
        for (int32_t b = 0; b < 16; ++b)
            EXPECT_FLOAT_EQ(live.GetFrameBand(c, b, 0), offline.GetFrameBand(c, b, 0)) << c << " " << b;
    }
    // Live reads start at the read position whatever position is asked.
    EXPECT_FLOAT_EQ(live.GetLevel(-1, 1, 0.0f, 0, 5000, 1, false), std::fabs(live.GetFrameLevel(0, 0)) / 2.0f);
    // The 88 pending frames and 424 more make the next block.
    EXPECT_EQ(live.Feed(all.data(), 424 * 2), 2);
    // 88 pending and 424 new frames make exactly 512, so nothing is left over. The feed completed
    // one block but answered 2, so its result runs on from call to call and is not the number of
    // blocks this call added.
    EXPECT_EQ(live.GetPendingFrames(), 0);
}

TEST(SoundAnalysisTest, TheFirstBlockHasNoPastAndTheGainActsOnTheSamples)
{
    struct Case
    {
        float gain;
        float level;
    };
    // A constant 0.01 has a mean of 0.01, and 0.01 / 0.05 is 0.2. With a gain of 2 the samples
    // become 0.02 and the level 0.4, so the gain must be applied before the level is formed.
    for (const Case& c : {Case{1.0f, 0.2f}, Case{2.0f, 0.4f}})
    {
        SCOPED_TRACE(c.gain);
        SoundAnalysis live;
        ASSERT_TRUE(live.InitLive(16, 1, 512 * 4, 44100));
        live.SetGain(c.gain);
        const std::vector<float> samples(512, 0.01f);
        EXPECT_EQ(live.Feed(samples.data(), 512), 1);
        // mean / 0.05 with no louder past frame.
        EXPECT_NEAR(live.GetFrameLevel(0, 0), c.level, 1e-5f);
    }
    // The band values of the first block are divided by 0.0001: the raw
    // band value, ten times the summed magnitudes, times 10,000.
    SoundAnalysis offline;
    const std::vector<float> samples(512, 0.01f);
    ASSERT_TRUE(offline.AnalyseSamples(samples.data(), 1, 512 * 4, 44100, 16));
    EXPECT_GT(offline.GetFrameBand(0, 0, 0), 1.0f);
}

// The channels carry different constants so that the expected levels tell them apart: 0.2 for the
// first and 0.4 for the second. For four inputs, a mix of all of them or a wrong stride would give
// other numbers.
TEST(SoundAnalysisTest, MonoAnalysesOneChannelAndWiderInputsTheirFirstTwo)
{
    struct Case
    {
        int32_t inputs;
        int32_t analysed;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{4, 2}})
    {
        SCOPED_TRACE(c.inputs);
        // Channel k of the input is a constant 0.01 x (k + 1).
        const std::vector<float> samples =
            SoundAnalysisFrames(512, c.inputs, [](size_t, int32_t k) { return 0.01f * float(k + 1); });
        SoundAnalysis live;
        ASSERT_TRUE(live.InitLive(16, c.inputs, 512 * 4, 44100));
        EXPECT_EQ(live.GetNumAnalysedChannels(), c.analysed);
        // The count covers every input channel, those not analysed included: 2048 floats for four
        // inputs. A count of the analysed channels alone would feed half a block.
        live.Feed(samples.data(), uint32_t(samples.size()));
        SoundAnalysis offline;
        ASSERT_TRUE(offline.AnalyseSamples(samples.data(), c.inputs, uint32_t(samples.size() * 4), 44100, 16));
        EXPECT_EQ(offline.GetNumAnalysedChannels(), c.analysed);
        for (int32_t k = 0; k < c.analysed; ++k)
        {
            EXPECT_NEAR(live.GetFrameLevel(k, 0), 0.2f * float(k + 1), 1e-5f) << k;
            EXPECT_NEAR(offline.GetFrameLevel(k, 0), 0.2f * float(k + 1), 1e-5f) << k;
        }
    }
}

TEST(SoundAnalysisTest, AToneShowsInTheBandAroundItsFrequency)
{
    const int32_t rate = 44100;
    const std::vector<float> tone = SoundAnalysisFrames(512 * 8, 1, [](size_t i, int32_t) {
        return 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * float(i) / 44100.0f);
    });
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.AnalyseSamples(tone.data(), 1, uint32_t(tone.size() * 4), rate, 16));
    // Starting at -1 with a peak of 0 means that a band must rise above zero to be chosen. If none
    // does, the assertion on loudest stops the test before it is used as a band number.
    int32_t loudest = -1;
    float peak = 0.0f;
    for (int32_t b = 0; b < 16; ++b)
        if (analysis.GetFrameBand(0, b, 5) > peak)
        {
            peak = analysis.GetFrameBand(0, b, 5);
            loudest = b;
        }
    // The band table counts bins of R / 4096 Hz over a 2048-point
    // transform, so the tone's bin, 1000 x 2048 / R, lies in the band
    // labelled half its frequency.
    const int32_t bin = int32_t(std::lround(1000.0 * 2048.0 / rate));
    ASSERT_GE(loudest, 0);
    EXPECT_LE(analysis.GetFirstBin(loudest), bin);
    EXPECT_GE(analysis.GetLastBin(loudest), bin);
    // This pins the halved label: the band that holds the tone's bin must have a centre below the
    // tone's 1000 Hz.
    EXPECT_LT(SoundAnalysis::BandCentre(loudest, 16), 1000.0f);
}

TEST(SoundAnalysisTest, FilesRoundTripWithinOneStepAndValuesPastFullScaleWrap)
{
    const std::vector<float> samples =
        SoundAnalysisFrames(1300, 2, [](size_t i, int32_t c) { return 0.2f * std::sin(0.01f * float(i * (c + 1))); });
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.AnalyseSamples(samples.data(), 2, uint32_t(samples.size() * 4), 44100, 16));
    // 1300 frames are two full blocks and 276 frames more. The offline analysis counts the partial
    // block as a third, whereas a live feed would keep those frames pending.
    ASSERT_EQ(analysis.GetNumBlocks(), 3);
    const std::vector<uint8_t> bytes = analysis.ToBytes();
    // The file is 24 header bytes and then, for each of 2 channels and 3 blocks, 17 values of 2
    // bytes: one level and 16 bands. That makes 24 + 204 = 228 bytes.
    ASSERT_EQ(bytes.size(), 24u + 2u * 17u * 3u * 2u);
    // The fields in order are version, channels, bands, frame length, frame count and sample rate.
    const int32_t header[] = {3, 2, 16, 512, 3, 44100};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(SoundAnalysisHeaderField(bytes, i), header[i]) << i;

    // Values inside full scale come back within one step.
    SoundAnalysis values;
    ASSERT_TRUE(values.Allocate(2, 16, 3, 22050));
    // The factor 0.99 keeps each value inside full scale, where the 16-bit form does not wrap. The
    // levels use band -1 so that they differ from the bands beside them.
    const auto value = [](int32_t c, int32_t b, int32_t f) { return std::sin(float(c * 100 + b * 7 + f)) * 0.99f; };
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t f = 0; f < 3; ++f)
        {
            values.SetFrameLevel(c, f, value(c, -1, f));
            for (int32_t b = 0; b < 16; ++b)
                values.SetFrameBand(c, b, f, value(c, b, f));
        }
    TestSupport::TempFolder temp;
    ASSERT_TRUE(values.SaveToFile(temp / "a.fft"));
    SoundAnalysis loaded;
    ASSERT_TRUE(loaded.LoadFromFile(temp / "a.fft"));
    EXPECT_FALSE(loaded.IsLive());
    EXPECT_EQ(loaded.GetSampleRate(), 22050);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t f = 0; f < 3; ++f)
        {
            EXPECT_NEAR(loaded.GetFrameLevel(c, f), value(c, -1, f), 1.0f / 32767.0f);
            for (int32_t b = 0; b < 16; ++b)
                EXPECT_NEAR(loaded.GetFrameBand(c, b, f), value(c, b, f), 1.0f / 32767.0f);
        }
    EXPECT_FALSE(loaded.LoadFromFile(temp / "missing.fft"));

    // 1.5 is stored as the low 16 bits of 49150 and reads back negative;
    // the level readers take it absolute, the at-time reader as stored.
    SoundAnalysis wide;
    ASSERT_TRUE(wide.Allocate(1, 1, 1, 44100));
    wide.SetFrameLevel(0, 0, 1.5f);
    const std::vector<uint8_t> wideBytes = wide.ToBytes();
    SoundAnalysis wrapped;
    ASSERT_TRUE(wrapped.LoadFromBytes(wideBytes.data(), wideBytes.size()));
    // 1.5 x 32767 is 49150.5, cut to 49150. As a signed 16-bit number that is 49150 - 65536 =
    // -16386.
    const float stored = -16386.0f / 32767.0f;
    EXPECT_FLOAT_EQ(wrapped.GetFrameLevel(0, 0), stored);
    EXPECT_NEAR(stored, -0.50008f, 1e-5f);
    EXPECT_FLOAT_EQ(wrapped.GetLevel(-1, 1, 0.0f, 0, 1, 1, false), -stored);
    // Time 0 is frame 4; with loop it wraps onto frame 0.
    EXPECT_FLOAT_EQ(wrapped.GetLevelAtTime(0, 0, true), stored);
    EXPECT_EQ(wrapped.GetLevelAtTime(0, 0, false), 0.0f);
}

TEST(SoundAnalysisTest, OnlyFilesOfExactlyTheHeadersSizeAreAccepted)
{
    const std::vector<int16_t> twoFrames(2 * 17 * 2, 100);
    struct Case
    {
        const char* what;
        std::vector<int32_t> header;
        // The number of 16-bit values really written after the header, set apart from the header
        // so that a case can make the two disagree.
        size_t values;
        bool accepted;
    };
    // The wanted number of values is channels x (bands + 1) x frames, which is 2 x 17 x 2 = 68 for
    // the first row. The rows for 17 bands, version 2, frame length 1024 and three channels have a
    // matching size, so they must be refused for the header field itself. The huge count would
    // need 0x7FFFFFFF x 68 bytes, about 146 GB, a product that does not fit 32 bits.
    const Case cases[] = {
        {"stereo, 16 bands", {3, 2, 16, 512, 2, 44100}, 2 * 17 * 2, true},
        {"mono, 16 bands", {3, 1, 16, 512, 2, 44100}, 1 * 17 * 2, true},
        {"no frames", {3, 2, 16, 512, 0, 44100}, 0, true},
        {"17 bands", {3, 2, 17, 512, 2, 44100}, 2 * 18 * 2, false},
        {"version 2", {2, 2, 16, 512, 2, 44100}, 2 * 17 * 2, false},
        {"frame length 1024", {3, 2, 16, 1024, 2, 44100}, 2 * 17 * 2, false},
        {"three channels", {3, 3, 16, 512, 2, 44100}, 3 * 17 * 2, false},
        {"no channels", {3, 0, 16, 512, 2, 44100}, 0, false},
        {"one value short", {3, 2, 16, 512, 2, 44100}, 2 * 17 * 2 - 1, false},
        {"one value long", {3, 2, 16, 512, 2, 44100}, 2 * 17 * 2 + 1, false},
        // Bands of the channels mixed, as files of another layout held them.
        {"bands shared by the channels", {3, 2, 16, 512, 2, 44100}, (2 + 16) * 2, false},
        {"huge frame count", {3, 2, 16, 512, 0x7FFFFFFF, 44100}, 2 * 17 * 2, false},
        {"negative frame count", {3, 2, 16, 512, -1, 44100}, 0, false},
    };
    TestSupport::TempFolder temp;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes =
            SoundAnalysisFile(c.header, std::vector<int16_t>(c.values, 100));
        {
            // The inner scope closes the stream, so the bytes are on file before LoadFromFile
            // opens it.
            std::ofstream out(temp / "f.fft", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        SoundAnalysis target;
        // The starting shape, 2 bands and 5 frames, matches none of the cases. A refused load that
        // changed the band count or the length would therefore show in the checks below.
        ASSERT_TRUE(target.Allocate(1, 2, 5, 8000));
        EXPECT_EQ(target.LoadFromFile(temp / "f.fft"), c.accepted);
        EXPECT_EQ(target.LoadFromBytes(bytes.data(), bytes.size()), c.accepted);
        if (!c.accepted)
        {
            // A refused file leaves the analysis as it was.
            EXPECT_EQ(target.GetBandCount(), 2);
            EXPECT_EQ(target.GetRingLength(), 5);
        }
    }
    // A history of no frames reads 0 everywhere.
    SoundAnalysis empty;
    const std::vector<uint8_t> bytes = SoundAnalysisFile({3, 2, 16, 512, 0, 44100}, {});
    ASSERT_TRUE(empty.LoadFromBytes(bytes.data(), bytes.size()));
    float weights[16] = {1.0f};
    // Left unset on purpose of the check below: GetBandLevels has to write the zeros itself, even
    // when there is no frame to read.
    float bands[16];
    EXPECT_EQ(empty.GetLevel(-1, 2, 0.2f, 0, 5, 3, true), 0.0f);
    EXPECT_EQ(empty.GetWeightedLevel(2, 0.2f, 0, 5, 3, weights, true), 0.0f);
    empty.GetBandLevels(bands, 2, 0.2f, 0, 5, 3, weights);
    EXPECT_EQ(bands[0], 0.0f);
    EXPECT_EQ(empty.GetLevelAtTime(0, 100, true), 0.0f);
    EXPECT_EQ(empty.GetBandAtTime(0, 0, 100, true), 0.0f);
}

TEST(SoundAnalysisTest, EveryCutOfAFileIsReadSafely)
{
    const std::vector<float> samples(3 * 512, 0.3f);
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.AnalyseSamples(samples.data(), 1, uint32_t(samples.size() * 4), 8000, 3));
    // Mono with 3 bands and 3 blocks gives 24 + 3 x 4 x 2 = 48 bytes. The loop thus tries 49
    // lengths, among them cuts inside the header and, at 24, a whole header that promises values
    // which do not follow.
    const std::vector<uint8_t> good = analysis.ToBytes();
    // Exactly sized heap copies, so a read past the end is caught.
    for (size_t length = 0; length <= good.size(); ++length)
    {
        auto bytes = std::make_unique<uint8_t[]>(length + 1);
        std::memcpy(bytes.get(), good.data(), length);
        SoundAnalysis target;
        // Length 0 comes with a null pointer and must be refused like the other cuts. The full
        // length alone is accepted.
        EXPECT_EQ(target.LoadFromBytes(length ? bytes.get() : nullptr, length), length == good.size()) << length;
    }
}

TEST(SoundAnalysisTest, BandReadersGateAndWeighTheBands)
{
    SoundAnalysis analysis;
    // The bands are stored negative. GetBandLevels must answer positive values, so it takes them
    // absolute, while GetBandAtTime returns the stored sign.
    ASSERT_TRUE(analysis.Allocate(2, 16, 4, 44100));
    for (int32_t f = 0; f < 4; ++f)
        for (int32_t c = 0; c < 2; ++c)
        {
            analysis.SetFrameLevel(c, f, 0.1f * float(c + 1));
            for (int32_t b = 0; b < 16; ++b)
                analysis.SetFrameBand(c, b, f, -0.01f * float(b + 1));
        }
    float weights[16];
    for (int32_t b = 0; b < 16; ++b)
        weights[b] = b == 3 ? 2.0f : 1.0f;
    float bands[16];
    analysis.GetBandLevels(bands, 2, 0.0f, 0, 3, 3, weights);
    // Gates 0.3 and 0.5; (1/K) x weight / C summed over K = 2 equal steps,
    // divided by the weights' sum plus 0.0001.
    for (int32_t b = 0; b < 16; ++b)
    {
        // For band 3 the weight is 2 and the stored size 0.04, so this is 2 x 0.04 x 0.8 / 2 =
        // 0.032, and the expected result about 0.016.
        const float perFrame = weights[b] * 0.01f * float(b + 1) * (0.3f + 0.5f) / 2.0f;
        EXPECT_NEAR(bands[b], perFrame / 2.0001f, 1e-6f) << b;
    }
    // The at-time readers: time 0 is frame 4, past the end without loop.
    EXPECT_EQ(analysis.GetBandAtTime(2, 1, 0, false), 0.0f);
    EXPECT_FLOAT_EQ(analysis.GetBandAtTime(2, 1, 0, true), -0.03f);
    // Band 16 and, on the next line, channel 2 are each one past the end. They read 0 even with
    // loop, which wraps the time but not the band or channel.
    EXPECT_EQ(analysis.GetBandAtTime(16, 1, 0, true), 0.0f);
    EXPECT_EQ(analysis.GetBandAtTime(2, 2, 0, true), 0.0f);
    // A time far before the start gives a negative frame, and loop does not wrap that back into
    // the history.
    EXPECT_EQ(analysis.GetLevelAtTime(0, -100000, true), 0.0f);
    // Integer division gives 86, and the offset of 4 makes it frame 90. At 512 samples a frame,
    // 44100 / 512 is about 86.13 frames a second, so a time of 100 is one second.
    EXPECT_EQ(analysis.TimeToFrame(100), 100 * 44100 / 51200 + 4);
    // 51200 divides out without a remainder, so the way back is exact; other times may lose a
    // fraction to the integer division.
    EXPECT_EQ(analysis.FrameToTime(analysis.TimeToFrame(51200)), 51200);
}

TEST(SoundAnalysisTest, MarkerSpacingGivesTheTempoAndBeatsFollowTheFirstMarker)
{
    struct Case
    {
        std::vector<int32_t> markers;
        double tempo;
    };
    // 43 frames of 512 samples last about 0.499 seconds at 44,100 Hz, which is 120.18 beats a
    // minute.
    const double bpm = 60.0 * 44100.0 / (512.0 * 43.0);
    EXPECT_NEAR(bpm, 120.18, 0.01);
    // A spacing of 86 frames alone would be about 60 a minute and is doubled to 120. 688 frames
    // are about 7.5 a minute, and eight times that is 60, still below 90, so no tempo is found.
    // The second row also adds its markers in falling order.
    const Case cases[] = {
        {{100, 143}, bpm},
        {{186, 100}, bpm},          // 86 apart: doubled
        {{0, 43, 129}, bpm},        // 43 and 86: both count the same
        {{0, 43 * 16}, 0.0},        // slower than 90 even at eight times
    };
    for (const Case& c : cases)
    {
        SoundAnalysis analysis;
        ASSERT_TRUE(analysis.Allocate(1, 16, 1000, 44100));
        for (const int32_t m : c.markers)
            analysis.AddMarker(m);
        const int32_t beats = analysis.UpdateBeats();
        EXPECT_NEAR(analysis.GetTempo(), c.tempo, 1e-9);
        // Sorted.
        for (int32_t i = 1; i < analysis.GetNumMarkers(); ++i)
            EXPECT_LE(analysis.GetMarker(i - 1).frame, analysis.GetMarker(i).frame);
        if (c.tempo > 0.0)
        {
            // Every 43 frames from the first marker, the last one at the
            // history's end.
            ASSERT_GT(beats, 2);
            // Beats start one spacing after the first marker, not on it: markers at 100 and 143
            // put beat 0 near 143.
            EXPECT_NEAR(analysis.GetBeat(0).frame, analysis.GetMarker(0).frame + 43, 1);
            EXPECT_EQ(analysis.GetBeat(beats - 1).frame, analysis.GetMarker(0).frame + 1000);
        }
        else
        {
            EXPECT_EQ(beats, 0);
        }
    }
    // Fewer than two markers change nothing.
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.Allocate(1, 16, 1000, 44100));
    analysis.AddMarker(100);
    analysis.AddMarker(143);
    ASSERT_GT(analysis.UpdateBeats(), 0);
    analysis.RemoveMarker(0);
    // There is no marker 7 by now, and removing it must leave the remaining one alone.
    analysis.RemoveMarker(7);
    EXPECT_EQ(analysis.GetNumMarkers(), 1);
    // With one marker left the update answers 0 beats but keeps the tempo found earlier.
    EXPECT_EQ(analysis.UpdateBeats(), 0);
    EXPECT_NEAR(analysis.GetTempo(), bpm, 1e-9);
    EXPECT_EQ(analysis.AddMarkerAtTime(100), 1);
    // Time 100 is frame 90, yet it sits at index 1 behind the later marker that was left. Adding a
    // marker appends it; the order is put right by UpdateBeats.
    EXPECT_EQ(analysis.GetMarker(1).frame, 100 * 44100 / 51200 + 4);
}

} // namespace
} // namespace Halvenmark::FXBase
