#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "TestSupport/GuardPage.h"
#include "fuzz/RSSFeedFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the feed reader is read again, so a fault
// found once stays fixed. Passing means: no crash, no hang, no sanitizer
// report.
TEST(RSSFeedCorpusTest, EveryStoredFeedIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus("rss", &FeedRssText, files));
    EXPECT_GE(files, 8);
}

// Each stored feed cut at every byte: a download cut short anywhere reads
// safely.
TEST(RSSFeedCorpusTest, EveryCutOfAStoredFeedIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "rss",
        [](const uint8_t* data, size_t size) {
            for (size_t cut = 0; cut < size; ++cut)
            {
                // An exact-sized copy, so a read past the cut is caught.
                const std::vector<uint8_t> prefix(data, data + cut);
                FeedRssText(prefix.data(), prefix.size());
            }
        },
        files));
    EXPECT_GE(files, 8);
}

// Each stored feed with its terminating zero as the last readable byte of
// memory: a parser that steps past the zero ends the run.
TEST(RSSFeedCorpusTest, EveryStoredFeedIsReadWithinItsBuffer)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "rss",
        [](const uint8_t* data, size_t size) {
            const std::string text(reinterpret_cast<const char*>(data), size);
            const TestSupport::TextBeforeGuardPage body(text);
            if (body.Get())
                FeedRssTextFrom(body.Get(), data, size);
        },
        files));
    EXPECT_GE(files, 11);
}

} // namespace
} // namespace Halvenmark::Fuzz
