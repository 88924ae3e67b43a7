/*
 * Pins down MemStream as a growing byte buffer with a single position, in small tests that each
 * build their own streams. Bytes go in through Write, WriteString, Printf or the fixed-size
 * writers, or arrive as a block handed to Open, and come back through Read, ReadLine or the
 * Contents helper, which ignores the position. Reads, writes and seeks share that position, so a
 * test that has written must seek back before it can read. The third argument of Open decides who
 * frees the block, and the ownership tests follow it through growth, Close, reopening and
 * destruction.
 */
#include "Core/File/MemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

std::string Contents(const MemStream& stream)
{
    // Takes the length from the stream rather than from a terminator, so zero bytes inside the
    // data take part in the comparisons.
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// A stream owning a copy of the bytes, positioned at the start.
void OpenCopy(MemStream& stream, const std::string& bytes)
{
    // Allocated with new[] and never deleted here, because the 1 passed to Open hands the block to
    // the stream. The capacity equals the size, so the first write past the end has to grow.
    uint8_t* block = new uint8_t[bytes.size()];
    std::memcpy(block, bytes.data(), bytes.size());
    stream.Open(block, bytes.size(), 1);
}

TEST(MemStreamTest, NewStreamIsEmptyMemoryStream)
{
    MemStream stream;
    EXPECT_EQ(stream.GetStreamType(), Stream::kTypeMemory);
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetPosition(), 0u);
    EXPECT_EQ(stream.GetCapacity(), 0u);
    EXPECT_EQ(stream.GetOwned(), 0);
    EXPECT_TRUE(stream.IsEOF());
}

TEST(MemStreamTest, FirstWriteGrowsByRegime)
{
    struct Case
    {
        uint64_t size;
        uint64_t capacity;
    };
    // An end below 16384 gets 16384 bytes on top (10 + 16384 = 16394), from there to just below
    // 1048576 it is doubled, and from 1048576 on it grows by half (2000000 gives 3000000). The
    // sizes sit on both sides of each switch; at 16384 itself adding and doubling agree.
    const Case cases[] = {
        {10, 16394},
        {16383, 32767},
        {16384, 32768},
        {20000, 40000},
        {1048575, 2097150},
        {1048576, 1572864},
        {2000000, 3000000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        const std::vector<uint8_t> bytes(c.size, 7);
        MemStream stream;
        EXPECT_EQ(stream.Write(bytes.data(), bytes.size()), c.size);
        EXPECT_EQ(stream.GetCapacity(), c.capacity);
        EXPECT_EQ(stream.GetSize(), c.size);
        EXPECT_EQ(stream.GetPosition(), c.size);
        EXPECT_EQ(stream.GetOwned(), 1);
    }
}

TEST(MemStreamTest, WriteWithinCapacityKeepsBlockAndCutsTheSize)
{
    MemStream stream;
    stream.Write("0123456789", 10);
    const uint8_t* block = stream.GetData();
    EXPECT_EQ(stream.Seek(0, Stream::kSeekStart), 0u);
    EXPECT_EQ(stream.Write("abcd", 4), 4u);
    // A write ends the stream where it stops: four bytes at position 0 shrink the size from 10 to
    // 4, so the old tail "456789" is no longer part of the contents even though the block is the
    // same.
    EXPECT_EQ(stream.GetSize(), 4u);
    EXPECT_EQ(stream.GetPosition(), 4u);
    EXPECT_EQ(stream.GetData(), block);
    EXPECT_EQ(Contents(stream), "abcd");

    // Growth keeps the bytes written so far.
    const std::vector<uint8_t> big(20000, 'z');
    // The position is 4, so this write ends at 20004, past the 16394 bytes the first write
    // reserved, and forces a new block.
    stream.Write(big.data(), big.size());
    EXPECT_EQ(stream.GetSize(), 20004u);
    EXPECT_EQ(Contents(stream).substr(0, 5), "abcdz");
}

TEST(MemStreamTest, ReadsAreClampedToTheEnd)
{
    TestSupport::ReportCapture capture;
    MemStream stream;
    OpenCopy(stream, std::string(100, 'r'));
    EXPECT_EQ(stream.GetCapacity(), 100u);
    stream.Seek(95, Stream::kSeekStart);
    char buffer[100];
    EXPECT_EQ(stream.Read(buffer, 100), 5u);
    EXPECT_EQ(stream.GetPosition(), 100u);
    EXPECT_TRUE(stream.IsEOF());
    EXPECT_EQ(stream.Read(buffer, 100), 0u);
    // A short read at the end is a normal result, so neither the 5-byte read nor the 0-byte one
    // may raise a report.
    EXPECT_EQ(capture.Count(), 0u);
}

TEST(MemStreamTest, InvalidReadsAndWritesAreReportedAndChangeNothing)
{
    TestSupport::ReportCapture capture;
    MemStream stream;
    char buffer[4] = {};
    EXPECT_EQ(stream.Read(buffer, 4), 0u); // no data yet

    stream.Write("abc", 3);
    stream.Seek(0, Stream::kSeekStart);
    EXPECT_EQ(stream.Read(buffer, 0), 0u);
    EXPECT_EQ(stream.Read(nullptr, 2), 0u);
    EXPECT_EQ(stream.Write("x", 0), 0u);
    EXPECT_EQ(stream.Write(nullptr, 2), 0u);
    // An end past 2^64 cannot be a real write.
    stream.Seek(2, Stream::kSeekStart);
    // From position 2 the end would wrap round to 1, which looks as if it fits in the block. The
    // check has to notice the wrap, not just compare the end with the capacity.
    EXPECT_EQ(stream.Write("x", ~uint64_t(0)), 0u);

    EXPECT_EQ(stream.GetSize(), 3u);
    EXPECT_EQ(stream.GetPosition(), 2u);
    EXPECT_EQ(Contents(stream), "abc");
    const auto reports = capture.Take();
    // One report for each refused call: the read without data, the empty and null reads, the empty
    // and null writes, and the wrapping write.
    ASSERT_EQ(reports.size(), 6u);
    for (const auto& report : reports)
    {
        EXPECT_EQ(report.severity, Assert);
        EXPECT_EQ(report.condition, "false");
        EXPECT_EQ(report.text, "invalid param");
    }
}

TEST(MemStreamTest, SeekTargetsPastTheEndLandAtTheEnd)
{
    struct Case
    {
        int64_t start;
        int64_t offset;
        int32_t origin;
        uint64_t expected;
    };
    // A target before the start counts as past the end too: 5 with offset -7 from the start lands
    // at 20, not at 0. An origin that is none of the three constants, here 3, leaves the position
    // at 5.
    const Case cases[] = {
        {0, -1, Stream::kSeekCurrent, 20},
        {5, 10, Stream::kSeekEnd, 20},
        {5, -1, Stream::kSeekEnd, 19},
        {5, 3, Stream::kSeekCurrent, 8},
        {5, 7, Stream::kSeekStart, 7},
        {5, -7, Stream::kSeekStart, 20},
        {5, 21, Stream::kSeekStart, 20},
        {5, 1, 3, 5},
    };
    MemStream stream;
    OpenCopy(stream, std::string(20, 's'));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
        stream.Seek(c.start, Stream::kSeekStart);
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected);
        EXPECT_EQ(stream.GetPosition(), c.expected);
    }
}

TEST(MemStreamTest, ForeignBufferIsCopiedWhenOutgrownAndNeverFreed)
{
    uint8_t buffer[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    {
        MemStream stream;
        EXPECT_TRUE(stream.Open(buffer, sizeof(buffer), 0));
        // Within the capacity the caller's buffer is written in place.
        stream.Seek(6, Stream::kSeekStart);
        stream.Write("AB", 2);
        EXPECT_EQ(stream.GetData(), buffer);
        EXPECT_EQ(buffer[6], 'A');

        // The position is 8, the full capacity, so one more byte needs an end of 9 and makes the
        // stream move to a block of its own. The caller's buffer keeps "012345AB" and stays the
        // caller's to release.
        stream.Write("C", 1);
        EXPECT_NE(stream.GetData(), buffer);
        EXPECT_EQ(stream.GetOwned(), 1);
        EXPECT_EQ(stream.GetCapacity(), 9u + 16384u);
        EXPECT_EQ(Contents(stream), "012345ABC");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "012345AB");
        // The new block is the stream's own and freed with it.
    }

    MemStream stream;
    stream.Open(buffer, sizeof(buffer), 0);
    stream.Close();
    // Closing forgets the size and capacity of a foreign block but leaves the pointer in place,
    // whereas an owned block is freed and its pointer becomes null.
    EXPECT_EQ(stream.GetData(), buffer);
    EXPECT_EQ(stream.GetOwned(), 0);
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetCapacity(), 0u);
}

TEST(MemStreamTest, OwnedBlocksAreFreedOnCloseReopenAndDestruction)
{
    // Leaks here show up in the leak checker.
    MemStream stream;
    OpenCopy(stream, "first");
    OpenCopy(stream, "second");
    EXPECT_EQ(Contents(stream), "second");
    stream.Close();
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetSize(), 0u);

    OpenCopy(stream, "third");
    // Handing the stream its own block again must not free it.
    stream.Open(stream.GetData(), 5, 1);
    EXPECT_EQ(Contents(stream), "third");

    // A null block holds no bytes whatever size comes with it.
    MemStream none;
    none.Open(nullptr, 50, 0);
    EXPECT_EQ(none.GetSize(), 0u);
    none.Write("ok", 2);
    EXPECT_EQ(Contents(none), "ok");
}

TEST(MemStreamTest, WriteFromItsOwnBlockSurvivesGrowth)
{
    MemStream stream;
    OpenCopy(stream, "abcd");
    stream.Seek(0, Stream::kSeekEnd);
    // The source lies in the block that growth replaces: position 4 plus 4 bytes exceeds the
    // capacity of 4. The old block must therefore stay alive until the new bytes have been copied
    // from it.
    EXPECT_EQ(stream.Write(stream.GetData(), 4), 4u);
    EXPECT_EQ(Contents(stream), "abcdabcd");
}

TEST(MemStreamTest, ReadLineEndsLinesByMode)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool untilZero;
        std::vector<std::string> lines;
    };
    // In line mode CR, LF, CR LF and zero each end a line. Until zero, only a zero does: CR is
    // dropped and LF is kept, so "a\r\nb" reads as "a\nb". The length 10 of the first case takes
    // in the literal's own terminator, which ends "d".
    const Case cases[] = {
        {"line ends", std::string("a\r\nb\rc\n\0d", 10), false, {"a", "b", "c", "", "d"}},
        {"until zero", std::string("a\r\nb\0", 5), true, {"a\nb"}},
        {"zero ends both modes", std::string("x\0y", 3), true, {"x", "y"}},
        {"lone CR at the end", "a\r", false, {"a"}},
        {"CR CR", "a\r\rb", false, {"a", "", "b"}},
        {"CR at the end until zero", "a\r", true, {"a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemStream stream;
        OpenCopy(stream, c.bytes);
        std::vector<std::string> lines;
        std::string line;
        // Bounded, so a stream that never reaches its end fails instead of hanging.
        for (int i = 0; i < 20 && !stream.IsEOF(); ++i)
        {
            stream.ReadLine(line, c.untilZero);
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        // The string still holds the last line here, so this also checks that a read at the end
        // clears it.
        stream.ReadLine(line, c.untilZero);
        EXPECT_EQ(line, "");
    }
}

TEST(MemStreamTest, WriteStringWritesCarriageReturnLineFeeds)
{
    MemStream stream;
    // The result is not the number of bytes written: three bytes go out here, CR, LF and the
    // closing zero that the second argument asks for, yet the call returns 1.
    EXPECT_EQ(stream.WriteString("\n", true), 1u);
    EXPECT_EQ(Contents(stream), std::string("\r\n\0", 3));

    MemStream text;
    EXPECT_EQ(text.WriteString("a\nb", false), 1u);
    EXPECT_EQ(text.WriteString("", false), 0u);
    EXPECT_EQ(Contents(text), "a\r\nb");
}

TEST(MemStreamTest, PrintfWritesNoZeroByteAndCutsAtItsLimit)
{
    MemStream stream;
    stream.Printf("<%s a=\"%d\">\n", "Node", 5);
    // The %c puts a zero in the middle of the formatted text, and the output stops there, so the
    // 'y' is lost.
    stream.Printf("x%cy", 0);
    EXPECT_EQ(Contents(stream), "<Node a=\"5\">\r\nx");

    MemStream longStream;
    const std::string longText(40000, 'p');
    longStream.Printf("%s", longText.c_str());
    // One byte of the format buffer goes to the terminator, which is not written to the stream.
    EXPECT_EQ(longStream.GetSize(), Stream::kPrintfBufferSize - 1);
    EXPECT_EQ(Contents(longStream).find('\0'), std::string::npos);
}

TEST(MemStreamTest, FixedSizeValuesRoundTripLittleEndian)
{
    MemStream stream;
    const uint8_t u8 = 0xAB;
    const uint16_t u16 = 0x1234;
    const int32_t i32 = 0x01020304;
    const float f = 1.5f;
    EXPECT_EQ(stream.WriteUInt8(&u8), 1u);
    EXPECT_EQ(stream.WriteUInt16(&u16), 2u);
    EXPECT_EQ(stream.WriteInt32(&i32), 4u);
    EXPECT_EQ(stream.WriteFloat(&f), 4u);
    // Only the seven integer bytes are compared, lowest byte first, so 0x1234 shows up as 34 12.
    // The float is left to the round trip below.
    EXPECT_EQ(Contents(stream).substr(0, 7), "\xAB\x34\x12\x04\x03\x02\x01");

    stream.Seek(0, Stream::kSeekStart);
    uint8_t r8 = 0;
    uint16_t r16 = 0;
    int32_t r32 = 0;
    float rf = 0;
    EXPECT_EQ(stream.ReadUInt8(&r8), 1u);
    EXPECT_EQ(stream.ReadUInt16(&r16), 2u);
    EXPECT_EQ(stream.ReadInt32(&r32), 4u);
    EXPECT_EQ(stream.ReadFloat(&rf), 4u);
    EXPECT_EQ(r8, u8);
    EXPECT_EQ(r16, u16);
    EXPECT_EQ(r32, i32);
    EXPECT_EQ(rf, f);
    EXPECT_EQ(stream.ReadInt32(&r32), 0u);
}

} // namespace
} // namespace Halvenmark::Core
