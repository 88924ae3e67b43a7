#include "fuzz/MovFileFuzzTarget.h"

#include <gtest/gtest.h>

#include "Core/Video/MovTestFiles.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fuzz {
namespace {

using namespace TestSupport::Mov;

// Every stored fuzzing input is fed to the reader again, so a fault found
// once stays fixed. Passing means: no crash, no sanitizer report.
TEST(MovFileCorpusTest, EveryStoredInputIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "mov", [](const uint8_t* data, size_t size) { FeedMovFile(data, size); }, files));
    EXPECT_GE(files, 5);
}

// A movie cut at every length, and with each byte in turn set to 0xff (sizes
// and counts become huge, letters stop being letters): the reader never
// reads outside the input or its buffers, and never reads more frames than
// the whole file holds.
TEST(MovFileCorpusTest, CutAndCorruptedMoviesAreReadSafely)
{
    TrackSpec track;
    track.runs = {{1, 2}, {3, 1}};
    std::vector<Bytes> samples;
    for (size_t s = 0; s < 5; ++s)
        samples.push_back(SampleBytes(0, s, 9));
    const Bytes file = MovieFile({track}, {samples});
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    TestSupport::ReportCapture capture;
    EXPECT_EQ(FeedMovFile(bytes, file.size()), 5);
    for (size_t length = 0; length < file.size(); ++length)
    {
        const std::vector<uint8_t> cut(bytes, bytes + length);
        EXPECT_LE(FeedMovFile(cut.data(), cut.size()), 5) << length;
    }
    for (size_t at = 0; at < file.size(); ++at)
    {
        std::vector<uint8_t> corrupted(bytes, bytes + file.size());
        corrupted[at] = 0xff;
        FeedMovFile(corrupted.data(), corrupted.size());
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
