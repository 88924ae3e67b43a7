#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/ObjectFileFuzzTarget.h"
#include "TestPaths.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the object file reader is read again, so a
// fault found once stays fixed. Passing means: no crash, no sanitizer report.
TEST(ObjectFileCorpusTest, EveryStoredObjectFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(
        TestSupport::ReplayCorpus("hob", [](const uint8_t* data, size_t size) { FeedObjectFile(data, size); },
                                  files));
    EXPECT_GE(files, 5);
}

// The seeds are files the writer could have made, so the fuzzer starts from
// inputs that go deep; the damaged one is refused.
TEST(ObjectFileCorpusTest, TheSeedsAreReadAsWritten)
{
    const struct
    {
        const char* file;
        bool read;
    } seeds[] = {{"empty.hob", true},         {"retained.hob", true},  {"bad-layer-version.hob", true},
                 {"mesh.hob", true},          {"two-meshes.hob", true}, {"huge-count.hob", false}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "hob" / seed.file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedObjectFile(bytes.data(), bytes.size()), seed.read);
    }
}

// A sweep the fuzzer's stored corpus cannot stand in for in a build
// without it: every word of a file with every kind of record, set in turn
// to values a hostile file would hold, is read without a fault, and a
// refused file leaves the object untouched (the feed checks both).
TEST(ObjectFileCorpusTest, EveryWordSetToAHostileValueIsReadSafely)
{
    TestSupport::ReportCapture capture;
    // Between them the two files hold every kind of record.
    for (const char* file : {"mesh.hob", "retained.hob"})
    {
        SCOPED_TRACE(file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "hob" / file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 1000u);
        int refused = 0;
        for (size_t offset = 0; offset + 4 <= bytes.size(); offset += 4)
        {
            for (const int32_t value : {-1, 0x7FFFFFFF, 0x40000001, 0})
            {
                std::vector<uint8_t> damaged = bytes;
                std::memcpy(damaged.data() + offset, &value, sizeof(value));
                if (!FeedObjectFile(damaged.data(), damaged.size()))
                    ++refused;
            }
        }
        EXPECT_GT(refused, 0);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
