#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSupport/ReportCapture.h"
#include "fuzz/ProjectLoaderFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the project reader is read again, so a fault
// found once stays fixed. Passing means: no crash, no sanitizer report.
TEST(DocumentLoaderCorpusTest, EveryStoredProjectTextIsReadSafely)
{
    const std::filesystem::path folder = std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "project";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TestSupport::ReportCapture capture;
        FeedProjectText(bytes.data(), bytes.size());
        ++files;
    }
    EXPECT_GE(files, 5);
}

} // namespace
} // namespace Halvenmark::Fuzz
