#include "fuzz/EffectFuzzTargets.h"

#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input is fed to its reader again, so a fault found
// once stays fixed. Passing means: no crash, no sanitizer report.
TEST(EffectCorpusTest, EveryStoredInputIsReadSafely)
{
    const std::filesystem::path root = std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus";
    int files = 0;
    for (const char* reader : {"effect", "effectblob"})
    {
        const std::filesystem::path folder = root / reader;
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            TestSupport::ReportCapture capture;
            if (std::string(reader) == "effect")
                FeedEffectSource(bytes.data(), bytes.size());
            else
                FeedEffectBlob(bytes.data(), bytes.size());
            ++files;
        }
    }
    EXPECT_GE(files, 6);
}

} // namespace
} // namespace Halvenmark::Fuzz
