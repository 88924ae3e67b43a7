#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/SvgFileFuzzTarget.h"
#include "TestPaths.h"

namespace Halvenmark::Fuzz {
namespace {

std::vector<uint8_t> ReadSvgSeed(const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "svg" / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the SVG reader is read and imported again,
// so a fault found once stays fixed. Passing means: no crash, no sanitizer
// report (the feed checks the lists and what they build).
TEST(SvgFileCorpusTest, EveryStoredSvgFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(
        TestSupport::ReplayCorpus("svg", [](const uint8_t* data, size_t size) { FeedSvgFile(data, size); }, files));
    EXPECT_GE(files, 8);
}

TEST(SvgFileCorpusTest, TheSeedsGiveGeometryOrNoneAsWritten)
{
    const struct
    {
        const char* file;
        bool geometry;
        bool malformed;
    } seeds[] = {{"shapes.svg", true, false},    {"paths.svg", true, false},     {"hidden.svg", true, false},
                 {"crossing.svg", true, false},  {"not-finite.svg", false, true}, {"broken.svg", false, true},
                 {"deep.svg", false, true},      {"words.svg", false, false}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadSvgSeed(seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedSvgFile(bytes.data(), bytes.size()), seed.geometry);
        EXPECT_EQ(capture.Contains("Error: SVG file is malformed"), seed.malformed);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
