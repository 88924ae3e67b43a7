#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FXBase/Application/CommsTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/CommsFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

// Every stored fuzzing input of the comms stream is decoded and applied
// again, so a fault found once stays fixed. Passing means: no crash, no
// sanitizer report.
TEST(CommsCorpusTest, EveryStoredInputIsDecodedSafely)
{
    FXBase::Testing::DataHome home;
    const std::filesystem::path folder = std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "comms";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TestSupport::ReportCapture capture;
        FeedComms(bytes.data(), bytes.size());
        ++files;
    }
    EXPECT_GT(files, 10);
}

} // namespace
} // namespace Halvenmark::Fuzz
