// The capture layer's decoding and conversion on a stream the media
// libraries can read without a device: a still image of known colours comes
// out as packed blue-green-red-unused rows, and a session over it ends by
// itself at the stream's end.
#include "Platform/Capture/VideoInputStream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Capture/VideoInputDevice.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Platform::Capture::Test {
namespace {

constexpr uint32_t kWidth = 3;
constexpr uint32_t kHeight = 2;
// Long enough never to end a working test; a session that hangs fails
// instead of blocking the run.
constexpr uint32_t kCloseLimitMs = 10000;

// Pixel (x, y) in red, green, blue.
void ColourAt(uint32_t x, uint32_t y, uint8_t rgb[3])
{
    rgb[0] = uint8_t(40 * x + 10);
    rgb[1] = uint8_t(100 * y + 20);
    rgb[2] = uint8_t(7 * (x + y) + 30);
}

std::string WritePortablePixmap(const TestSupport::TempFolder& folder)
{
    std::string text = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            uint8_t rgb[3];
            ColourAt(x, y, rgb);
            text.append(reinterpret_cast<const char*>(rgb), 3);
        }
    return folder.Write("frame.ppm", text);
}

struct RecordingReceiver : FrameReceiver
{
    void OnFrame(const CaptureFrame& frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.emplace_back(frame.pixels, frame.pixels + frame.byteCount);
        width = frame.width;
        height = frame.height;
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    uint32_t width = 0;
    uint32_t height = 0;
};

TEST(VideoInputStreamTest, StillImageArrivesAsPackedBgrxRowsAndTheSessionEndsWithTheStream)
{
    TestSupport::TempFolder folder;
    const std::string path = WritePortablePixmap(folder);
    std::string error;
    std::unique_ptr<FrameProducer> producer = OpenVideoInputStream(path, "image2", error);
    ASSERT_NE(producer, nullptr) << error;
    EXPECT_EQ(producer->GetWidth(), kWidth);
    EXPECT_EQ(producer->GetHeight(), kHeight);

    RecordingReceiver receiver;
    CaptureSession session(std::move(producer));
    ASSERT_TRUE(session.Start(&receiver));
    ASSERT_TRUE(session.WaitClosed(kCloseLimitMs));
    // Ended on its own: there is nothing left to ask to close.
    EXPECT_FALSE(session.RequestClose());
    session.Shutdown();

    ASSERT_EQ(receiver.frames.size(), 1u);
    EXPECT_EQ(receiver.width, kWidth);
    EXPECT_EQ(receiver.height, kHeight);
    const std::vector<uint8_t>& pixels = receiver.frames[0];
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            uint8_t rgb[3];
            ColourAt(x, y, rgb);
            const uint8_t* bgrx = &pixels[(size_t(y) * kWidth + x) * 4];
            EXPECT_EQ(bgrx[0], rgb[2]);
            EXPECT_EQ(bgrx[1], rgb[1]);
            EXPECT_EQ(bgrx[2], rgb[0]);
        }
}

TEST(VideoInputStreamTest, InputsThatDoNotOpenAnswerWhy)
{
    TestSupport::TempFolder folder;
    std::string error;
    EXPECT_EQ(OpenVideoInputStream(folder / "missing.ppm", "image2", error), nullptr);
    EXPECT_NE(error.find("does not open"), std::string::npos) << error;
    EXPECT_EQ(OpenVideoInputStream(folder / "missing.ppm", "no-such-format", error), nullptr);
    EXPECT_EQ(error, "no input format \"no-such-format\"");

    VideoInputChoice choice;
    EXPECT_EQ(OpenVideoInputDevice(choice, error), nullptr);
    EXPECT_EQ(error, "video capture device \"\" is not present");
}

} // namespace
} // namespace Halvenmark::Platform::Capture::Test
