#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "FXBase/Sound/SoundAnalysis.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

int32_t HeaderField(const std::vector<uint8_t>& bytes, size_t index)
{
    int32_t value;
    std::memcpy(&value, &bytes[index * 4], 4);
    return value;
}

TEST(SoundAnalysisTest, FileHoldsTheHeaderThenLevelAndBandCurvesAndReadsBack)
{
    // Two channels at half scale, one block and a bit: two blocks.
    std::vector<float> samples(2 * 600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 == 0 ? 0.5f : -0.25f;
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.Analyse(samples.data(), 2, uint32_t(samples.size() * 4), 44100, 16));
    ASSERT_EQ(analysis.GetNumBlocks(), 2);
    EXPECT_EQ(analysis.GetLevel(0, 0), 16383);
    EXPECT_EQ(analysis.GetLevel(1, 0), 8191);
    // The second block holds 88 of 512 frames; the rest is silence.
    EXPECT_EQ(analysis.GetLevel(0, 1), static_cast<int16_t>(0.5f * std::sqrt(88.0f / 512.0f) * 32767.0f));

    const std::vector<uint8_t> bytes = analysis.ToBytes();
    ASSERT_EQ(bytes.size(), 24u + (2u + 16u) * 2u * 2u);
    const int32_t header[] = {3, 2, 16, 512, 2, 44100};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(HeaderField(bytes, i), header[i]) << i;
    int16_t firstLevel;
    std::memcpy(&firstLevel, &bytes[24], 2);
    EXPECT_EQ(firstLevel, 16383);

    TestSupport::TempFolder temp;
    ASSERT_TRUE(analysis.Save(temp / "a.fft"));
    SoundAnalysis loaded;
    ASSERT_TRUE(loaded.Load(temp / "a.fft"));
    EXPECT_EQ(loaded.ToBytes(), bytes);
    EXPECT_EQ(loaded.GetSampleRate(), 44100);
    EXPECT_FALSE(loaded.Load(temp / "missing.fft"));
}

TEST(SoundAnalysisTest, FilesOfAnotherLayoutOrLengthAreRefused)
{
    std::vector<float> samples(1024, 0.1f);
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.Analyse(samples.data(), 1, uint32_t(samples.size() * 4), 8000, 4));
    const std::vector<uint8_t> good = analysis.ToBytes();
    struct Case
    {
        const char* what;
        size_t field; // header field to change, or 6 for none
        int32_t value;
        int64_t resize; // bytes added (or removed when negative)
    };
    const Case cases[] = {
        {"version 2", 0, 2, 0},       {"three channels", 1, 3, 0}, {"no channels", 1, 0, 0},
        {"17 bands", 2, 17, 0},       {"no bands", 2, 0, 0},       {"block size", 3, 1024, 0},
        {"no blocks", 4, 0, 0},       {"huge block count", 4, 0x7FFFFFFF, 0},
        {"no rate", 5, 0, 0},         {"one byte short", 6, 0, -1}, {"one byte long", 6, 0, 1},
        {"header only", 6, 0, -int64_t(good.size() - 24)}, {"cut header", 6, 0, -int64_t(good.size() - 23)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.field < 6)
            std::memcpy(&bytes[c.field * 4], &c.value, 4);
        bytes.resize(size_t(int64_t(bytes.size()) + c.resize));
        SoundAnalysis target;
        ASSERT_TRUE(target.Analyse(samples.data(), 1, 4 * 512, 8000, 2));
        EXPECT_FALSE(target.LoadFromBytes(bytes.data(), bytes.size()));
        // A refused file leaves the analysis as it was.
        EXPECT_EQ(target.GetNumBands(), 2);
        EXPECT_EQ(target.GetNumBlocks(), 1);
    }
    SoundAnalysis target;
    EXPECT_TRUE(target.LoadFromBytes(good.data(), good.size()));
    EXPECT_FALSE(target.Analyse(nullptr, 1, 4, 8000, 16));
    EXPECT_FALSE(target.Analyse(samples.data(), 1, 4 * 512, 8000, 17));
    EXPECT_FALSE(target.IsValid());
}

TEST(SoundAnalysisTest, EveryCutAndEveryChangedHeaderByteIsReadSafely)
{
    std::vector<float> samples(3 * 512, 0.3f);
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.Analyse(samples.data(), 1, uint32_t(samples.size() * 4), 8000, 3));
    const std::vector<uint8_t> good = analysis.ToBytes();
    // Exactly sized heap copies, so a read past the end is caught.
    for (size_t length = 0; length <= good.size(); ++length)
    {
        auto bytes = std::make_unique<uint8_t[]>(length + 1);
        std::memcpy(bytes.get(), good.data(), length);
        SoundAnalysis target;
        EXPECT_EQ(target.LoadFromBytes(length ? bytes.get() : nullptr, length), length == good.size()) << length;
    }
    for (size_t index = 0; index < SoundAnalysis::kHeaderSize; ++index)
        for (const uint8_t value : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF})
        {
            std::vector<uint8_t> bytes = good;
            bytes[index] = value;
            SoundAnalysis target;
            // Whatever is accepted reads back exactly as it was given.
            if (target.LoadFromBytes(bytes.data(), bytes.size()))
            {
                EXPECT_EQ(target.ToBytes(), bytes) << index << " " << int(value);
            }
        }
}

TEST(SoundAnalysisTest, ASineShowsInTheBandOfItsFrequency)
{
    // Full-scale sines centred on FFT bins 3 and 100 of a 512-frame block.
    const int32_t rate = 51200;
    for (const int32_t bin : {3, 100})
    {
        SCOPED_TRACE(bin);
        std::vector<float> samples(4096);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(2.0f * std::numbers::pi_v<float> * float(bin) * float(i) / 512.0f);
        SoundAnalysis analysis;
        ASSERT_TRUE(analysis.Analyse(samples.data(), 1, uint32_t(samples.size() * 4), rate, 16));
        int32_t loudest = -1;
        int16_t peak = 0;
        for (int32_t band = 0; band < 16; ++band)
            if (analysis.GetBand(band, 2) > peak)
            {
                peak = analysis.GetBand(band, 2);
                loudest = band;
            }
        // Bands split the 8 octaves of the spectrum evenly, half an octave
        // each and at least one bin wide: bin 3 is band 2 on its own, bin
        // 100 lies in band 13 (bins 91 to 127).
        EXPECT_EQ(loudest, bin == 3 ? 2 : 13);
        EXPECT_GT(peak, 32000);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
