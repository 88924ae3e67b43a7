// The block compressors as post effects, seen from outside: the built
// player plays two projects (tests/fixtures/compression) whose 3D scene
// shows only its background (0.8, 0.6, 0.4) under a compression node.
// "QRT Compression" keeps red and green through its two-channel round trip
// and drops blue; "DXT Compression" keeps the colour within what its 5:6:5
// blocks with ordered dither can hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {
// Its own names: unity builds put neighbouring suites in one file.
namespace CompressionEndToEnd {

constexpr uint32_t kOutputWidth = 640;
constexpr uint32_t kOutputHeight = 360;
// The root's background as stored bytes.
constexpr int kBackground[3] = {204, 153, 102};

// Counts the pixels whose channels are off the expected bytes by more than
// the tolerance; reports the first.
int CountOff(const std::vector<uint8_t>& capture, const int (&expected)[3], int tolerance)
{
    int off = 0;
    for (size_t i = 0; i + 3 < capture.size(); i += 4)
    {
        bool wrong = false;
        for (int c = 0; c < 3; ++c)
            wrong = wrong || std::abs(int(capture[i + c]) - expected[c]) > tolerance;
        if (wrong && off++ == 0)
            ADD_FAILURE() << "pixel " << i / 4 % kOutputWidth << ", " << i / 4 / kOutputWidth << " is "
                          << int(capture[i]) << " " << int(capture[i + 1]) << " " << int(capture[i + 2]);
    }
    return off;
}

std::vector<uint8_t> PlayOneFrame(const char* archive, const std::string& name, const TestSupport::TempFolder& folder)
{
    const std::vector<Testing::CapturedRun> runs = Testing::CaptureFrames(archive, {5}, folder / "runs");
    EXPECT_EQ(runs.size(), 1u);
    if (runs.size() != 1)
        return {};
    EXPECT_EQ(runs[0].exitCode, 0);
    return Testing::ReadRgbaCapture(runs[0].folder + "/" + name + ".png", kOutputWidth, kOutputHeight);
}

TEST(CompressionEndToEndGLTest, QRTCompressionKeepsRedAndGreenAndDropsBlue)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<uint8_t> capture = PlayOneFrame(HM_QRT_COMPRESSION_ARCHIVE, "qrt", folder);
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(CountOff(capture, {kBackground[0], kBackground[1], 0}, 2), 0);
}

TEST(CompressionEndToEndGLTest, DXTCompressionPlaysAndKeepsTheColourNear)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<uint8_t> capture = PlayOneFrame(HM_DXT_COMPRESSION_ARCHIVE, "dxt", folder);
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(CountOff(capture, kBackground, 12), 0);
}

} // namespace CompressionEndToEnd
} // namespace
} // namespace Halvenmark::FXApplication
