#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/ObjFileFuzzTarget.h"
#include "TestPaths.h"

namespace Halvenmark::Fuzz {
namespace {

std::vector<uint8_t> ReadSeed(const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "obj" / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the OBJ reader is read and imported again,
// so a fault found once stays fixed. Passing means: no crash, no sanitizer
// report (the feed checks what an accepted file builds).
TEST(ObjFileCorpusTest, EveryStoredObjFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(
        TestSupport::ReplayCorpus("obj", [](const uint8_t* data, size_t size) { FeedObjFile(data, size); }, files));
    EXPECT_GE(files, 9);
}

TEST(ObjFileCorpusTest, TheSeedsAreAcceptedOrRefusedAsWritten)
{
    const struct
    {
        const char* file;
        bool read;
    } seeds[] = {{"triangle.obj", true},         {"cube-groups.obj", true},    {"relative.obj", true},
                 {"early-material.obj", true},   {"outside-tables.obj", true}, {"zero-index.obj", false},
                 {"long-token.obj", false},      {"long-material.obj", false}, {"long-number.obj", false}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadSeed(seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedObjFile(bytes.data(), bytes.size()), seed.read);
    }
}

// What the fuzzer's stored corpus cannot stand in for in a build without
// it: every byte of the richest seed, set in turn to characters that change
// the meaning of a line, is read and imported without a fault.
TEST(ObjFileCorpusTest, EveryByteSetToAHostileCharacterIsReadSafely)
{
    TestSupport::ReportCapture capture;
    const std::vector<uint8_t> bytes = ReadSeed("cube-groups.obj");
    ASSERT_GT(bytes.size(), 300u);
    int refused = 0;
    for (size_t offset = 0; offset < bytes.size(); ++offset)
    {
        for (const uint8_t value : {'\0', '\n', '/', '-', '0', 'f', 'g', '9'})
        {
            std::vector<uint8_t> damaged = bytes;
            damaged[offset] = value;
            if (!FeedObjFile(damaged.data(), damaged.size()))
                ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace Halvenmark::Fuzz
