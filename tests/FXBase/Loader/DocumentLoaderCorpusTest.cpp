#include <gtest/gtest.h>

#include "TestSupport/CorpusReplay.h"
#include "fuzz/ProjectLoaderFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the project reader is read again, so a fault
// found once stays fixed. Passing means: no crash, no sanitizer report.
TEST(DocumentLoaderCorpusTest, EveryStoredProjectTextIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus("project", FeedProjectText, files));
    EXPECT_GE(files, 5);
}

} // namespace
} // namespace Halvenmark::Fuzz
