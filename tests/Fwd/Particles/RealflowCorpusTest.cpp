/*
 * Feeds stored inputs to the same entry point the fuzzer uses, first the whole corpus for crashes,
 * then nine named seeds whose acceptance is fixed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/RealflowFuzzTarget.h"
#include "TestPaths.h"

namespace Halvenmark::Fuzz {
namespace {

// A file that cannot be opened gives an empty vector. Callers must check for that, or a missing
// seed would pass as a refused one.
std::vector<uint8_t> ReadRealflowSeed(const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "realflow" / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the Realflow readers is read again, so a
// fault found once stays fixed.
TEST(RealflowCorpusTest, EveryStoredRealflowFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "realflow", [](const uint8_t* data, size_t size) { FeedRealflow(data, size); }, files));
    // The lower bound keeps an empty or misplaced folder from passing.
    EXPECT_GE(files, 9);
}

TEST(RealflowCorpusTest, TheSeedsAreTakenOrRefusedAsWritten)
{
    const struct
    {
        const char* file;
        // The expected result of FeedRealflow: 1 if the input was accepted, 0 if it was refused.
        // Unordered key times are accepted.
        int taken;
    } seeds[] = {{"two-particles.bin", 1},   {"version6.bin", 1},      {"count-past-end.bin", 0},
                 {"negative-count.bin", 0},  {"three-tracks.rfa", 1},  {"keys-past-end.rfa", 0},
                 {"tracks-past-end.rfa", 0}, {"version2.rfa", 0},      {"unordered-times.rfa", 1}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadRealflowSeed(seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedRealflow(bytes.data(), bytes.size()), seed.taken);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
