/*
 * Checks the movie readers against stored seed files in two ways. The first test replays both
 * corpus folders through the fuzz targets and counts what it fed. The second opens named seeds
 * with the readers themselves and compares the result with a fixed table, so a changed seed file
 * needs its row changed as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Video/DxvFileReader.h"
#include "Core/Video/Qrv16File.h"
#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/MovieFuzzTargets.h"

namespace Halvenmark::Core {
namespace {

std::string SeedPath(const char* reader, const char* file)
{
    return (std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / reader / file).string();
}

TEST(MovieCorpusTest, EveryStoredMovieFileIsReadSafely)
{
    int files = 0;
    // The macro stops the test when the helper fails fatally; a fatal failure inside a called
    // function otherwise ends just that function.
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "dxv", [](const uint8_t* data, size_t size) { Fuzz::FeedDxv(data, size); }, files));
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "qrv16", [](const uint8_t* data, size_t size) { Fuzz::FeedQrv16(data, size); }, files));
    // Matches the table below, 6 dxv and 7 qrv16 seeds, so an empty folder fails while extra seeds
    // are welcome.
    EXPECT_GE(files, 13);
}

// Which seeds open, and which of their first three frames decode.
TEST(MovieCorpusTest, TheSeedsAreOpenedAndDecodedAsWritten)
{
    const struct
    {
        const char* reader;
        const char* file;
        bool opened;
        std::vector<bool> decoded;
    } seeds[] = {
        {"dxv", "three-frames.dxv", true, {true, true, true}},
        {"dxv", "truncated.dxv", true, {true, true, false}},
        {"dxv", "short-record.dxv", true, {true, false, true}},
        {"dxv", "more-rows-than-frame.dxv", true, {true, true, true}},
        {"dxv", "index-past-end.dxv", false, {}},
        {"dxv", "short-header.dxv", false, {}},
        {"qrv16", "three-frames.qrv", true, {true, true, true}},
        {"qrv16", "cut-record.qrv", true, {true, true, false}},
        {"qrv16", "planes-over-record.qrv", true, {true, false, true}},
        {"qrv16", "unfinished.qrv", true, {false, false, false}},
        {"qrv16", "empty-plane-a.qrv", true, {true, true, true}}, // rows of no bytes
        {"qrv16", "index-past-end.qrv", false, {}},
        {"qrv16", "short-header.qrv", false, {}},
    };
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        // A new capture per seed keeps an earlier seed's report from satisfying the check at the
        // end of the loop.
        TestSupport::ReportCapture capture;
        std::vector<bool> decoded;
        // Eight rows at the qrv16 pitch of 8. DecodeFrame gets bare pointers, so a seed with
        // larger planes needs larger buffers here.
        std::vector<uint8_t> a(64);
        std::vector<uint8_t> b(64);
        if (std::string(seed.reader) == "dxv")
        {
            DxvFileReader reader;
            ASSERT_EQ(reader.OpenFromDisk(SeedPath(seed.reader, seed.file)), seed.opened);
            // A refused seed skips the loop, which leaves decoded empty like the {} in its row.
            for (int32_t f = 0; seed.opened && f < 3; ++f)
                decoded.push_back(reader.DecodeFrame(a.data(), 16, f));
        }
        else
        {
            Qrv16File file;
            ASSERT_EQ(file.OpenFromDisk(SeedPath(seed.reader, seed.file)), seed.opened);
            for (int32_t f = 0; seed.opened && f < 3; ++f)
                decoded.push_back(file.DecodeFrame(a.data(), 8, b.data(), f));
        }
        EXPECT_EQ(decoded, seed.decoded);
        // A refused file says which file it was.
        EXPECT_EQ(capture.Contains(seed.file), !seed.opened);
    }
}

} // namespace
} // namespace Halvenmark::Core
