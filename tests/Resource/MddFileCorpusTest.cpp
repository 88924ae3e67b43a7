#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/MddFileFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

std::vector<uint8_t> ReadMddSeed(const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "mdd" / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the point-cache readers is read again, so a
// fault found once stays fixed.
TEST(MddFileCorpusTest, EveryStoredPointCacheIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(
        TestSupport::ReplayCorpus("mdd", [](const uint8_t* data, size_t size) { FeedMddFile(data, size); }, files));
    EXPECT_GE(files, 9);
}

// A chunked file's header also reads as a small compact cache: those seeds
// are taken twice.
TEST(MddFileCorpusTest, TheSeedsAreTakenOrRefusedAsWritten)
{
    const struct
    {
        const char* file;
        int taken;
    } seeds[] = {{"two-frames.mdd", 1},        {"counts-overflow.mdd", 0},    {"negative-count.mdd", 0},
                 {"cut-short.mdd", 0},         {"three-frames.mddopt", 1},    {"one-chunk.mddchk", 2},
                 {"version7.mddchk", 2},       {"chunk-past-end.mddchk", 1},  {"chunks-overflow.mddchk", 0}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadMddSeed(seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedMddFile(bytes.data(), bytes.size()), seed.taken);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
