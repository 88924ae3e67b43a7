// The frame blocks the writer leaves in the shared block and the handshake
// around them, as the reading process sees them.
#include "Platform/Process/VideoStreamWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Halvenmark::Platform::Test {
namespace {

constexpr uint8_t kUntouched = 0xAB;
constexpr uint64_t kBlockSize = 64;

struct FrameHeader
{
    uint32_t value = 0;
    uint32_t length = 0;
    uint32_t extraLength = 0;
};

FrameHeader ReadHeader(const uint8_t* block)
{
    FrameHeader header;
    std::memcpy(&header, block, sizeof(header));
    return header;
}

// A writer and the reader of the same channel, the block filled with a
// marker so that every byte the writer touches shows.
class VideoStreamFrameBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_writer.SetTimeoutMs(10);
        ASSERT_TRUE(m_writer.Open(VideoStreamWriter::MakeChannelName(20), kBlockSize));
        std::memset(m_writer.GetBlock(), kUntouched, kBlockSize);
        ASSERT_TRUE(m_reader.Open(m_writer.GetName()));
    }

    // The number of bytes from the start of the block up to the last one
    // the writer changed.
    uint64_t WrittenExtent() const
    {
        const uint8_t* block = m_reader.GetBlock();
        uint64_t extent = 0;
        for (uint64_t i = 0; i < kBlockSize; ++i)
            if (block[i] != kUntouched)
                extent = i + 1;
        return extent;
    }

    VideoStreamWriter m_writer;
    VideoStreamReader m_reader;
};

TEST(VideoStreamWriterClosedTest, WriteFrameBeforeOpenFailsAndSignalsNothing)
{
    VideoStreamWriter writer;
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(writer.WriteFrame(data, 4, nullptr, 0, 0));
    EXPECT_FALSE(writer.Write(data, 4));

    // Opening afterwards finds no data-ready signal left by the failed calls.
    ASSERT_TRUE(writer.Open(VideoStreamWriter::MakeChannelName(21), kBlockSize));
    VideoStreamReader reader;
    ASSERT_TRUE(reader.Open(writer.GetName()));
    EXPECT_FALSE(reader.WaitForData(0));
}

TEST_F(VideoStreamFrameBlockTest, FramesWriteTheHeaderThenOnlyTheirParts)
{
    const uint8_t pixels[6] = {10, 11, 12, 13, 14, 15};
    const uint8_t extra[3] = {7, 8, 9};
    struct Case
    {
        const char* name;
        const uint8_t* data;
        uint32_t length;
        const uint8_t* extra;
        uint32_t extraLength;
        uint32_t value;
    };
    const Case cases[] = {
        {"data only", pixels, 6, nullptr, 0, 4},
        {"data and extra", pixels, 6, extra, 3, 5},
        // The end marker: value -1 and both lengths 0.
        {"end marker", nullptr, 0, nullptr, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(m_writer.GetBlock(), kUntouched, kBlockSize);
        ASSERT_TRUE(m_writer.WriteFrame(c.data, c.length, c.extra, c.extraLength, c.value));
        ASSERT_TRUE(m_reader.WaitForData(0));

        const FrameHeader header = ReadHeader(m_reader.GetBlock());
        EXPECT_EQ(header.value, c.value);
        EXPECT_EQ(header.length, c.length);
        EXPECT_EQ(header.extraLength, c.extraLength);
        const uint8_t* parts = m_reader.GetBlock() + VideoStreamWriter::kFrameHeaderSize;
        if (c.length)
        {
            EXPECT_EQ(std::memcmp(parts, c.data, c.length), 0);
        }
        if (c.extraLength)
        {
            EXPECT_EQ(std::memcmp(parts + c.length, c.extra, c.extraLength), 0);
        }
        EXPECT_EQ(WrittenExtent(), VideoStreamWriter::kFrameHeaderSize + c.length + c.extraLength);
    }
}

TEST_F(VideoStreamFrameBlockTest, WaitForConsumedTakesAnEarlierSignalAtOnceAndTimesOutWithout)
{
    // The reader answered before the writer waits: the wait ends at once and
    // takes the signal, so the next wait finds none and gives up after the
    // time-out.
    ASSERT_TRUE(m_reader.SignalConsumed());
    EXPECT_TRUE(m_writer.WaitForConsumed());
    EXPECT_FALSE(m_writer.WaitForConsumed());

    // Without an answer at all the wait fails the same way.
    VideoStreamWriter unanswered;
    unanswered.SetTimeoutMs(10);
    ASSERT_TRUE(unanswered.Open(VideoStreamWriter::MakeChannelName(22), kBlockSize));
    EXPECT_FALSE(unanswered.WaitForConsumed());
}

} // namespace
} // namespace Halvenmark::Platform::Test
