#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/ParticleCacheFuzzTarget.h"
#include "TestPaths.h"

namespace Halvenmark::Fuzz {
namespace {

std::string SeedPath(const char* file)
{
    return (std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "pcache" / file).string();
}

std::vector<uint8_t> ReadSeed(const char* file)
{
    std::ifstream in(SeedPath(file), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the particle cache reader is opened and
// decoded again, so a fault found once stays fixed.
TEST(ParticleCacheCorpusTest, EveryStoredCacheFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "pcache", [](const uint8_t* data, size_t size) { FeedParticleCache(data, size); }, files));
    EXPECT_GE(files, 6);
}

TEST(ParticleCacheCorpusTest, TheSeedsAreOpenedOrRefusedAsWritten)
{
    const struct
    {
        const char* file;
        bool opened;
    } seeds[] = {{"raw-two-frames.pcache", true},  {"lzf-frame.pcache", true},   {"entry-outside.pcache", true},
                 {"unfinished.pcache", false},     {"index-past-end.pcache", false}, {"short-header.pcache", false}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadSeed(seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedParticleCache(bytes.data(), bytes.size()), seed.opened);
    }
}

// The hand-made LZF seed uses literal runs and overlapping back references:
// it decodes to four copies of one record.
TEST(ParticleCacheCorpusTest, TheCompressedSeedDecodesToItsRecords)
{
    Fwd::ParticleGPUCache cache;
    cache.SetLoaderStep([&cache] { cache.LoadNextQueued(); });
    ASSERT_TRUE(cache.Open(SeedPath("lzf-frame.pcache")));
    std::vector<float> positions(16);
    std::vector<uint32_t> colours(8);
    ASSERT_TRUE(cache.ReadFrame(0, positions.data(), 64, colours.data(), 32));
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(positions[p * 4 + 0], 2.0f);
        EXPECT_EQ(positions[p * 4 + 2], -2.0f);
        EXPECT_EQ(positions[p * 4 + 3], 1.5f);
        EXPECT_EQ(colours[p * 2], 0x3C003C02u);
    }
}

// What the fuzzer's corpus cannot stand in for in a build without it: every
// byte of the two-frame seed and of the compressed seed, set in turn to
// values that change counts, offsets and LZF control bytes, is read safely.
TEST(ParticleCacheCorpusTest, EveryByteSetToAHostileValueIsReadSafely)
{
    TestSupport::ReportCapture capture;
    int opened = 0;
    for (const char* file : {"raw-two-frames.pcache", "lzf-frame.pcache"})
    {
        const std::vector<uint8_t> seed = ReadSeed(file);
        ASSERT_FALSE(seed.empty());
        for (size_t i = 0; i < seed.size(); ++i)
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(0xE0)})
            {
                std::vector<uint8_t> bytes = seed;
                bytes[i] = value;
                opened += FeedParticleCache(bytes.data(), bytes.size()) ? 1 : 0;
            }
    }
    EXPECT_GT(opened, 0);
}

} // namespace
} // namespace Halvenmark::Fuzz
