#include "fuzz/ImageFuzzTargets.h"

#include "TestSupport/CorpusReplay.h"

#include <gtest/gtest.h>

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input is fed to its reader again, so a fault found
// once stays fixed. Passing means: no crash, no sanitizer report.
TEST(ImageCorpusTest, EveryStoredInputIsReadSafely)
{
    int files = 0;
    for (const char* reader : {"png", "bmp", "tga", "hdr", "exr", "texturefile"})
        ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
            reader, [reader](const uint8_t* data, size_t size) { Feed(reader, data, size); }, files));
    EXPECT_GT(files, 5);
}

} // namespace
} // namespace Halvenmark::Fuzz
