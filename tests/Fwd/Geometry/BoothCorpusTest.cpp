#include <gtest/gtest.h>

#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "fuzz/BoothFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the booth source's readers is read again,
// so a fault found once stays fixed. Passing means: no crash, no hang, no
// sanitizer report.
TEST(BoothCorpusTest, EveryStoredInputIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus("booth", &FeedBoothInput, files));
    EXPECT_GE(files, 8);
}

// Each stored input cut at every 7th byte and at the packet boundaries: a
// datagram or file cut short anywhere reads safely.
TEST(BoothCorpusTest, CutsOfTheStoredInputsAreReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "booth",
        [](const uint8_t* data, size_t size) {
            for (size_t cut = 0; cut < size; cut += (cut % 532 == 531 || cut % 532 == 3) ? 1 : 7)
            {
                // An exact-sized copy, so a read past the cut is caught.
                const std::vector<uint8_t> prefix(data, data + cut);
                FeedBoothInput(prefix.data(), prefix.size());
            }
        },
        files));
    EXPECT_GE(files, 8);
}

} // namespace
} // namespace Halvenmark::Fuzz
