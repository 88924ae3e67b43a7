// Mutations of valid inputs through the sound readers' fuzz targets: every
// cut, every header byte changed and seeded random changes. Under the
// sanitizers a read or write outside a buffer fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "FXBase/Sound/PeImageBuilder.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/SoundFuzzTargets.h"

namespace Halvenmark::FXBase {
namespace {

// The seed must not be empty, because the random pass takes a remainder by its size. A 112-byte
// seed with a 48-byte header gives 113 cuts, 240 header changes and 300 random rounds.
void SoundReaderSweep(const std::vector<uint8_t>& seed, size_t headerBytes,
                      const std::function<void(const uint8_t*, size_t)>& feed)
{
    TestSupport::ReportCapture quiet;
    // Beyond 512 bytes the cut grows in steps of 61, so a longer seed is fed whole here only if a
    // step lands on its size.
    for (size_t length = 0; length <= seed.size(); length += (length < 512 ? 1 : 61))
    {
        // Sized to the cut, so a read past it leaves the buffer instead of finding the rest of the
        // seed.
        std::vector<uint8_t> cut(seed.begin(), seed.begin() + ptrdiff_t(length));
        feed(cut.data(), cut.size());
    }
    for (size_t index = 0; index < std::min(headerBytes, seed.size()); ++index)
        for (const uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF})
        {
            std::vector<uint8_t> bytes = seed;
            bytes[index] = value;
            feed(bytes.data(), bytes.size());
        }
    // The fixed start gives the same inputs on every run. Positions skip the low eight bits, which
    // repeat after short periods in such a generator.
    uint32_t state = 12345;
    for (int round = 0; round < 300; ++round)
    {
        std::vector<uint8_t> bytes = seed;
        for (int k = 0; k < 4; ++k)
        {
            state = state * 1664525u + 1013904223u;
            bytes[(state >> 8) % bytes.size()] = uint8_t(state >> 24);
        }
        feed(bytes.data(), bytes.size());
    }
}

TEST(SoundReaderSweepTest, AnalysisFiles)
{
    SoundAnalysis analysis;
    ASSERT_TRUE(analysis.Allocate(2, 16, 6, 44100));
    for (int32_t f = 0; f < 6; ++f)
        analysis.SetFrameLevel(f % 2, f, 0.1f * float(f));
    SoundReaderSweep(analysis.ToBytes(), 24, &Fuzz::FeedSoundAnalysisFile);
}

TEST(SoundReaderSweepTest, WaveFiles)
{
    std::vector<uint8_t> wave(48 + 64);
    // The sizes agree with the layout: 104 is the file's 112 bytes less the first 8, and the
    // 20-byte format chunk ends at 40, where "data" starts.
    const uint32_t sizes[] = {40 + 64, 20, 1, 2, 44100, 44100 * 4, 4, 16, 64};
    std::memcpy(&wave[0], "RIFF", 4);
    std::memcpy(&wave[4], &sizes[0], 4);
    std::memcpy(&wave[8], "WAVEfmt ", 8);
    std::memcpy(&wave[16], &sizes[1], 4);
    const uint16_t format[] = {1, 2};
    std::memcpy(&wave[20], format, 4);
    std::memcpy(&wave[24], &sizes[4], 4);
    std::memcpy(&wave[28], &sizes[5], 4);
    const uint16_t align[] = {4, 16};
    std::memcpy(&wave[32], align, 4);
    std::memcpy(&wave[40], "data", 4);
    std::memcpy(&wave[44], &sizes[8], 4);
    for (size_t i = 48; i < wave.size(); ++i)
        wave[i] = uint8_t(i * 13);
    SoundReaderSweep(wave, 48, &Fuzz::FeedWaveFile);
}

TEST(SoundReaderSweepTest, PeImages)
{
    std::vector<uint8_t> raw(0x200);
    // A relocation block: page 0x1000, then size 10 for an 8-byte header and one 2-byte entry.
    // Entry 0x3004 is type 3 at offset 4, so it names 0x1004.
    Testing::InMemoryPeImage::Put32(raw, 0x10, 0x1000);
    Testing::InMemoryPeImage::Put32(raw, 0x14, 10);
    Testing::InMemoryPeImage::Put16(raw, 0x18, 0x3004);
    Testing::InMemoryPeImage image = Testing::InMemoryPeImage::WithData(raw);
    image.imageBase = 0x3D000000;
    // In the PE format directory 5 holds the relocations, 0 the exports and 1 the imports.
    image.directories[5][0] = 0x1010;
    image.directories[5][1] = 10;
    image.directories[0][0] = 0x1100;
    image.directories[0][1] = 40;
    image.directories[1][0] = 0x1180;
    image.directories[1][1] = 20;
    SoundReaderSweep(image.Build(), 64 + 248 + 40, &Fuzz::FeedPeImage);
}

} // namespace
} // namespace Halvenmark::FXBase
