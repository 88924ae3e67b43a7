#include <gtest/gtest.h>

#include "FXBase/Comms/CommsTestSupport.h"
#include "TestSupport/CorpusReplay.h"
#include "fuzz/CommsFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the comms stream is decoded and applied
// again, so a fault found once stays fixed. Passing means: no crash, no
// sanitizer report.
TEST(CommsCorpusTest, EveryStoredInputIsDecodedSafely)
{
    FXBase::Testing::DataHome home;
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus("comms", FeedComms, files));
    EXPECT_GT(files, 10);
}

} // namespace
} // namespace Halvenmark::Fuzz
