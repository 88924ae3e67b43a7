#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/BvhFileFuzzTarget.h"

// Every stored fuzzing input of the BVH reader is read again, whole and cut
// after each of its bytes, so a fault found once stays fixed, and the seeds
// give the joints and frames they were written for.

namespace Halvenmark::Fuzz {
namespace {

std::vector<uint8_t> ReadBvhSeed(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path SeedFolder()
{
    return std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "bvhfile";
}

TEST(BvhFileCorpusTest, EveryStoredMotionFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "bvhfile", [](const uint8_t* data, size_t size) { FeedBvhFile(data, size); }, files));
    EXPECT_GE(files, 7);
}

// The reader meets every keyword, name and number broken off at the end of
// the text, in an exact-sized copy so that a read one past the cut is caught.
TEST(BvhFileCorpusTest, EverySeedCutShortIsReadSafely)
{
    int cuts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SeedFolder()))
    {
        SCOPED_TRACE(entry.path().string());
        const std::vector<uint8_t> bytes = ReadBvhSeed(entry.path());
        for (size_t size = 0; size <= bytes.size(); ++size, ++cuts)
        {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size));
            FeedBvhFile(cut.data(), cut.size());
        }
    }
    EXPECT_GE(cuts, 700);
}

TEST(BvhFileCorpusTest, TheSeedsGiveTheirJointsAndFrames)
{
    const struct
    {
        const char* file;
        int jointsAndFrames;
    } seeds[] = {{"skeleton.bvh", 2 + 2},         {"root-at-end.bvh", 0},  {"joint-without-name.bvh", 1 + 1},
                 {"frame-time-cut.bvh", 1 + 0},   {"tabs.bvh", 1 + 1},     {"carriage-returns.bvh", 2 + 3},
                 {"odd-numbers.bvh", 1 + 1}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadBvhSeed(SeedFolder() / seed.file);
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedBvhFile(bytes.data(), bytes.size()), seed.jointsAndFrames);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
