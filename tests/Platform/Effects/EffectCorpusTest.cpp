#include "fuzz/EffectFuzzTargets.h"

#include "TestSupport/CorpusReplay.h"

#include <gtest/gtest.h>

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input is fed to its reader again, so a fault found
// once stays fixed. Passing means: no crash, no sanitizer report.
TEST(EffectCorpusTest, EveryStoredInputIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus("effect", FeedEffectSource, files));
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus("effectblob", FeedEffectBlob, files));
    EXPECT_GE(files, 6);
}

} // namespace
} // namespace Halvenmark::Fuzz
