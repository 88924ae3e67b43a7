#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/CubeLutFuzzTarget.h"
#include "fuzz/IesProfileFuzzTarget.h"

// Every stored fuzzing input of the lookup readers is read again, so a
// fault found once stays fixed, and the seeds are taken or refused as they
// were written to be.

namespace Halvenmark::Fuzz {
namespace {

std::vector<uint8_t> ReadSeed(const char* reader, const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / reader / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Seed
{
    const char* file;
    int taken;
};

TEST(LookupCorpusTest, EveryStoredTableAndProfileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "cubelut", [](const uint8_t* data, size_t size) { FeedCubeLut(data, size); }, files));
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "iesprofile", [](const uint8_t* data, size_t size) { FeedIesProfile(data, size); }, files));
    EXPECT_GE(files, 17);
}

// Every small seed cut after each of its bytes: the readers meet every
// line, keyword and number broken off at the end of the text.
TEST(LookupCorpusTest, EverySmallSeedCutShortIsReadSafely)
{
    int cuts = 0;
    for (const char* reader : {"cubelut", "iesprofile"})
    {
        const std::filesystem::path folder = std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / reader;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            if (entry.file_size() > 512)
                continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            TestSupport::ReportCapture capture;
            for (size_t size = 0; size <= bytes.size(); ++size, ++cuts)
            {
                // An exact-sized copy, so that a read one past the cut is caught.
                std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size));
                if (std::string(reader) == "cubelut")
                    FeedCubeLut(cut.data(), cut.size());
                else
                    FeedIesProfile(cut.data(), cut.size());
            }
        }
    }
    EXPECT_GE(cuts, 500);
}

// A seed read as both formats counts each reader that made a table: most
// ".cube" headers read as a ".3dl" range line of two values.
TEST(LookupCorpusTest, TheTableSeedsAreTakenOrRefusedAsWritten)
{
    const Seed seeds[] = {
        {"cube-3d-2.cube", 2},        {"cube-1d-crlf.cube", 2},       {"cube-size-huge.cube", 1},
        {"cube-beyond-1gib.cube", 1}, {"cube-size-negative.cube", 1}, {"cube-odd-numbers.cube", 2},
        {"cube-size-bare.cube", 1},   {"3dl-2.3dl", 1},               {"3dl-short.3dl", 1},
        {"3dl-range-thousands.3dl", 0},
    };
    for (const Seed& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadSeed("cubelut", seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedCubeLut(bytes.data(), bytes.size()), seed.taken);
    }
}

TEST(LookupCorpusTest, TheProfileSeedsAreTakenOrRefusedAsWritten)
{
    const Seed seeds[] = {
        {"lm63-2002.ies", 1},         {"tilt-include.ies", 1},     {"counts-overstated.ies", 1},
        {"commas-short-row.ies", 1},  {"no-tag.ies", 0},           {"repeated-angles-zeros.ies", 1},
        {"no-vertical-angles.ies", 1},
    };
    for (const Seed& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadSeed("iesprofile", seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedIesProfile(bytes.data(), bytes.size()), seed.taken);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
