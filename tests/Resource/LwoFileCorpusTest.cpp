#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/LwoFileFuzzTarget.h"
#include "TestPaths.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the LightWave reader is read and imported
// again, so a fault found once stays fixed. Passing means: no crash, no
// sanitizer report.
TEST(LwoFileCorpusTest, EveryStoredLightWaveFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(
        TestSupport::ReplayCorpus("lwo", [](const uint8_t* data, size_t size) { FeedLwoFile(data, size); }, files));
    EXPECT_GE(files, 7);
}

// The seeds go deep: the well-formed ones are read and imported; the ones
// with an index or a tag that names nothing are refused.
TEST(LwoFileCorpusTest, TheSeedsAreReadOrRefusedAsMade)
{
    const struct
    {
        const char* file;
        bool read;
    } seeds[] = {{"quad.lwo", true},        {"patch.lwo", true},           {"curve-bone.lwo", true},
                 {"envelope-nodes.lwo", true}, {"huge-size.lwo", true},    {"bad-index.lwo", false},
                 {"bad-surface-tag.lwo", false}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "lwo" / seed.file,
                         std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedLwoFile(bytes.data(), bytes.size()), seed.read);
    }
}

// Every byte of the well-formed seeds in turn set to a few hostile values:
// the reader and the import either take the file or refuse it, never crash.
TEST(LwoFileCorpusTest, EveryByteOfTheSeedsCorruptedReadsOrFailsCleanly)
{
    for (const char* file : {"quad.lwo", "patch.lwo", "curve-bone.lwo", "envelope-nodes.lwo"})
    {
        SCOPED_TRACE(file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "lwo" / file, std::ios::binary);
        const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(seed.size(), 100u);
        TestSupport::ReportCapture capture;
        int read = 0;
        for (size_t at = 12; at < seed.size(); ++at)
            for (const uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)})
            {
                std::vector<uint8_t> bytes = seed;
                bytes[at] = value;
                read += FeedLwoFile(bytes.data(), bytes.size()) ? 1 : 0;
            }
        // Most corruptions only change values.
        EXPECT_GT(read, 0);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
