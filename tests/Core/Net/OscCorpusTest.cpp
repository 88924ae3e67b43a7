#include <gtest/gtest.h>

#include "TestSupport/CorpusReplay.h"
#include "fuzz/OscFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the OSC receiver is received again and
// checked against the packet library, so a fault found once stays fixed.
// Passing means: no crash, no hang, no sanitizer report.
TEST(OscCorpusTest, EveryStoredDatagramIsReceivedSafely)
{
    OscFeed feed;
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "osc", [&feed](const uint8_t* data, size_t size) { feed.Feed(data, size); }, files));
    EXPECT_GE(files, 8);
}

} // namespace
} // namespace Halvenmark::Fuzz
