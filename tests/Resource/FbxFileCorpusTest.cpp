#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "fuzz/FbxFileFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

std::vector<uint8_t> ReadFbxSeed(const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "fbx" / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the FBX reader is read again, so a fault
// found once stays fixed: no crash, no sanitizer report, consistent records.
TEST(FbxFileCorpusTest, EveryStoredFbxFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(
        TestSupport::ReplayCorpus("fbx", [](const uint8_t* data, size_t size) { FeedFbxFile(data, size); }, files));
    EXPECT_GE(files, 6);
}

TEST(FbxFileCorpusTest, TheSeedsReadOrFailAsWritten)
{
    const struct
    {
        const char* file;
        bool reads;
    } seeds[] = {{"scene-7400.fbx", true},           {"scene-7500-deflated.fbx", true},
                 {"end-offset-past-file.fbx", false}, {"truncated.fbx", false},
                 {"nested-too-deep.fbx", false},      {"ascii.fbx", false}};
    for (const auto& seed : seeds)
    {
        const std::vector<uint8_t> bytes = ReadFbxSeed(seed.file);
        ASSERT_FALSE(bytes.empty()) << seed.file;
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedFbxFile(bytes.data(), bytes.size()), seed.reads) << seed.file;
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
