/*
 * Checks that the reader gives back exactly the blocks that DxvFileBuilder packed, and that
 * damaged files fail without touching the caller's buffer. The tests build a movie's bytes, spoil
 * them where a failure is wanted, write them to a temporary folder and open them from disk, into
 * memory or both. Most then go through Decode, whose prefilled buffer shows which bytes a frame
 * wrote. The archive test also swaps the global g_mountedArchive and has to put it back.
 */
#include "Core/Video/DxvFileReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/BaseFileStream.h"
#include "Core/Video/DxvFileBuilder.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::Core {
namespace {

using Test::DxvFileBuilder;
using TestSupport::TempFolder;

// Marks output that a decode left alone: after a failed 2 x 16 frame all 32 bytes must still have
// this value.
constexpr uint8_t kUntouchedBlockByte = 0xCD;

// Decodes a frame into a buffer of rows x pitch bytes that starts out as
// kUntouchedBlockByte everywhere.
std::vector<uint8_t> Decode(DxvFileReader& reader, int32_t frame, uint32_t rows, uint32_t pitch, bool* ok = nullptr)
{
    // The buffer comes back whether or not the decode succeeded, so a test can check the bytes of
    // a failed frame too. Asking for more rows than the frame holds makes a write past its last
    // row visible.
    std::vector<uint8_t> out(size_t(rows) * pitch, kUntouchedBlockByte);
    const bool decoded = reader.DecodeFrame(out.data(), pitch, frame);
    if (ok)
        *ok = decoded;
    return out;
}

TEST(DxvFileReaderTest, HeaderValuesAndAZeroRateMeaningThirty)
{
    struct Case
    {
        uint32_t rate;
        uint32_t expected;
    } cases[] = {{0, 30}, {25, 25}, {60, 60}};
    TempFolder dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        DxvFileBuilder builder;
        // 12 and 7 differ from the builder's defaults of 8, while pitch and block rows keep
        // theirs, so the getters below are seen to return the header's own values.
        builder.width = 12;
        builder.height = 7;
        builder.framesPerSecond = c.rate;
        builder.AddPatternFrames(3);
        DxvFileReader reader;
        ASSERT_TRUE(reader.OpenFromDisk(dir.Write("clip.dxv", builder.Bytes())));
        EXPECT_EQ(reader.GetFramesPerSecond(), c.expected);
        EXPECT_EQ(reader.GetFrameCount(), 3);
        EXPECT_EQ(reader.GetWidth(), 12u);
        EXPECT_EQ(reader.GetHeight(), 7u);
        EXPECT_EQ(reader.GetRowPitch(), 16u);
        EXPECT_EQ(reader.GetBlockRows(), 2u);
    }
}

TEST(DxvFileReaderTest, FramesDecodeToTheirBlocks)
{
    DxvFileBuilder builder;
    builder.AddPatternFrames(4);
    TempFolder dir;
    DxvFileReader reader;
    ASSERT_TRUE(reader.OpenFromDisk(dir.Write("clip.dxv", builder.Bytes())));
    // Out of order on purpose: each record has to be found through the index, not by reading on
    // from the one before.
    for (int32_t f : {2, 0, 3, 1})
    {
        bool ok = false;
        EXPECT_EQ(Decode(reader, f, 2, 16, &ok), builder.frames[size_t(f)]) << f;
        EXPECT_TRUE(ok);
    }
}

TEST(DxvFileReaderTest, SixteenSlotsKeepTheMostRecentRecords)
{
    struct Case
    {
        int32_t distinct;
        uint64_t reads;
    } cases[] = {
        {16, 16}, // 0..15 then 0: frame 0 comes from its slot
        {17, 18}, // 0..16 then 0: frame 16 evicted frame 0, which is read again
    };
    DxvFileBuilder builder;
    // One frame more than there are slots, which the second case needs to force an eviction.
    builder.AddPatternFrames(17);
    TempFolder dir;
    const std::string path = dir.Write("clip.dxv", builder.Bytes());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distinct);
        DxvFileReader reader;
        ASSERT_TRUE(reader.OpenFromDisk(path));
        for (int32_t f = 0; f < c.distinct; ++f)
            ASSERT_GE(reader.LoadFrame(f), 0);
        bool ok = false;
        EXPECT_EQ(Decode(reader, 0, 2, 16, &ok), builder.frames[0]);
        EXPECT_TRUE(ok);
        // The decoded bytes are the same whether frame 0 came from a slot or from the file, so
        // only the read count tells the two apart: 16 loads and a hit make 16, 17 loads and a miss
        // make 18.
        EXPECT_EQ(reader.GetRecordReads(), c.reads);
    }
}

TEST(DxvFileReaderTest, TruncatedFileFailsOnlyTheFramesPastItsEnd)
{
    DxvFileBuilder builder;
    builder.AddPatternFrames(7);
    const std::string bytes = builder.Bytes();
    TempFolder dir;
    // Cut inside frame 5's record.
    const std::string path = dir.Write("cut.dxv", bytes.substr(0, builder.RecordOffset(5) + 10));
    for (bool memory : {false, true})
    {
        SCOPED_TRACE(memory);
        DxvFileReader reader;
        ASSERT_TRUE(memory ? reader.OpenIntoMemory(path) : reader.OpenFromDisk(path));
        for (int32_t f = 0; f < 5; ++f)
            EXPECT_EQ(Decode(reader, f, 2, 16), builder.frames[size_t(f)]) << f;
        // Frame 5 is asked for twice, since a failed load must not leave a slot behind that
        // answers the next request as if it were filled.
        for (int32_t f : {5, 6, 5})
        {
            // Starts out true, so the false expected below can only come from the decode.
            bool ok = true;
            EXPECT_EQ(Decode(reader, f, 2, 16, &ok), std::vector<uint8_t>(32, kUntouchedBlockByte)) << f;
            EXPECT_FALSE(ok);
        }
        // A frame before the cut still decodes after the failures.
        EXPECT_EQ(Decode(reader, 4, 2, 16), builder.frames[4]);
    }
}

TEST(DxvFileReaderTest, CopiesTheBlockRowsTheHeightCoversUpToThoseTheFrameHolds)
{
    struct Case
    {
        uint32_t height;
        uint32_t blockRows;
        uint32_t destinationPitch;
        uint32_t copiedRows;
    } cases[] = {
        {6, 3, 16, 2},  // ceil(6 / 4): one partial row beyond the full one
        {8, 3, 16, 2},
        {9, 3, 16, 3},
        {16, 2, 16, 2}, // the height asks for 4, the frame holds 2
        {6, 3, 24, 2},  // a wider destination row gets the frame's 16 bytes
        {6, 3, 10, 2},  // a narrower one gets its own 10
        {0, 3, 16, 0},
    };
    TempFolder dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.height << " / " << c.blockRows << " / " << c.destinationPitch);
        DxvFileBuilder builder;
        builder.height = c.height;
        builder.blockRows = c.blockRows;
        builder.AddPatternFrames(1);
        DxvFileReader reader;
        ASSERT_TRUE(reader.OpenFromDisk(dir.Write("rows.dxv", builder.Bytes())));
        // More than the three rows that the largest case copies, so at least the last row must
        // keep its fill.
        const uint32_t rows = 4;
        const std::vector<uint8_t> out = Decode(reader, 0, rows, c.destinationPitch);
        std::vector<uint8_t> expected(size_t(rows) * c.destinationPitch, kUntouchedBlockByte);
        const uint32_t rowBytes = std::min(c.destinationPitch, 16u);
        // Source rows lie 16 bytes apart, destination rows by their own pitch. With a pitch of 10,
        // row 1 goes from byte 16 to byte 10, and 6 bytes of each source row are left out.
        for (uint32_t r = 0; r < c.copiedRows; ++r)
            std::memcpy(expected.data() + r * c.destinationPitch, builder.frames[0].data() + r * 16, rowBytes);
        EXPECT_EQ(out, expected);
    }
}

TEST(DxvFileReaderTest, BadRecordsFailTheirOwnFrame)
{
    DxvFileBuilder builder;
    builder.AddPatternFrames(3);
    std::vector<std::string> records = builder.Records();
    // Frame 1: 4 bytes, shorter than the marker. Frame 2: its data opens
    // with a back reference before the start of the output.
    records[1] = "MMMM";
    // Byte 8 is the first after the marker. In LZF a control byte of 32 or more is a back
    // reference, and with no output written yet it must point before the start.
    records[2][8] = char(0xE0);
    records[2][9] = char(0xFF);
    TempFolder dir;
    DxvFileReader reader;
    // BytesOf takes the sizes from the changed records, so the index stays right and frame 2 is
    // still found behind the shortened frame 1.
    ASSERT_TRUE(reader.OpenFromDisk(dir.Write("bad.dxv", builder.BytesOf(records))));
    EXPECT_EQ(Decode(reader, 0, 2, 16), builder.frames[0]);
    // -1 and 3 lie on either side of the valid 0 to 2 and must fail in the same way as the bad
    // records.
    for (int32_t f : {1, 2, -1, 3})
    {
        bool ok = true;
        EXPECT_EQ(Decode(reader, f, 2, 16, &ok), std::vector<uint8_t>(32, kUntouchedBlockByte)) << f;
        EXPECT_FALSE(ok) << f;
    }
}

TEST(DxvFileReaderTest, HeadersAskingTooMuchAreRefusedWithTheFileNamed)
{
    struct Case
    {
        const char* name;
        // Changes the finished bytes in place. A count of 1000 would need an index up to byte
        // 4052, far past the end of this small file; cutting to 40 bytes ends it inside the
        // 52-byte header.
        void (*spoil)(std::string& bytes);
        const char* text;
    } cases[] = {
        {"index", [](std::string& b) { DxvFileBuilder::PutWord(b, 44, 1000); }, "runs past the end"},
        {"frame",
         [](std::string& b) {
             // 65536 x 65536 is 2^32 bytes. Multiplied in 32 bits that would be 0 and pass the
             // limit, so the product has to be taken in a wider type.
             DxvFileBuilder::PutWord(b, 36, 1u << 16);
             DxvFileBuilder::PutWord(b, 40, 1u << 16);
         },
         "buffer limit"},
        {"record", [](std::string& b) { DxvFileBuilder::PutWord(b, 52, 0x7FFFFFFF); }, "buffer limit"},
        {"short", [](std::string& b) { b.resize(40); }, "too short"},
    };
    TempFolder dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DxvFileBuilder builder;
        builder.AddPatternFrames(2);
        std::string bytes = builder.Bytes();
        c.spoil(bytes);
        const std::string path = dir.Write(std::string(c.name) + ".dxv", bytes);
        for (bool memory : {false, true})
        {
            TestSupport::ReportCapture capture;
            DxvFileReader reader;
            EXPECT_FALSE(memory ? reader.OpenIntoMemory(path) : reader.OpenFromDisk(path));
            EXPECT_TRUE(capture.Contains(path));
            EXPECT_TRUE(capture.Contains(c.text));
            EXPECT_EQ(reader.GetFrameCount(), 0);
            // The destination is null, so a reader that refused its file has to answer false
            // before it writes anything.
            EXPECT_FALSE(reader.DecodeFrame(nullptr, 16, 0));
        }
    }
    DxvFileReader missing;
    EXPECT_FALSE(missing.OpenFromDisk(dir / "none.dxv"));
    EXPECT_FALSE(missing.OpenIntoMemory(dir / "none.dxv"));
}

TEST(DxvFileReaderTest, IntoMemoryFromTheMountedArchiveReadsWhatTheDiskHolds)
{
    DxvFileBuilder builder;
    builder.AddPatternFrames(5);
    const std::string bytes = builder.Bytes();
    TempFolder dir;
    const std::string diskPath = dir.Write("clip.dxv", bytes);
    ASSERT_TRUE(TestSupport::WriteRawZip(dir / "project.zip", {{"movies/clip.dxv", bytes}}));
    std::unique_ptr<ZipUtils::ZipFile> archive;
    ASSERT_TRUE(ZipUtils::OpenZipFile(dir / "project.zip", &archive));

    DxvFileReader disk;
    ASSERT_TRUE(disk.OpenFromDisk(diskPath));
    DxvFileReader memory;
    ZipUtils::ZipFile* previous = g_mountedArchive;
    g_mountedArchive = archive.get();
    const bool opened = memory.OpenIntoMemory("movies/clip.dxv");
    // Restored before the ASSERT below, which leaves the function on failure and would leave the
    // global pointing at an archive about to be destroyed. The decodes that follow thus run with
    // the archive no longer mounted.
    g_mountedArchive = previous;
    ASSERT_TRUE(opened);
    ASSERT_EQ(memory.GetFrameCount(), disk.GetFrameCount());
    for (int32_t f = 0; f < disk.GetFrameCount(); ++f)
    {
        EXPECT_EQ(Decode(memory, f, 2, 16), Decode(disk, f, 2, 16)) << f;
        // Two readers that agree could share a mistake, so the frames are also held against the
        // builder's blocks.
        EXPECT_EQ(Decode(memory, f, 2, 16), builder.frames[size_t(f)]) << f;
    }
}

} // namespace
} // namespace Halvenmark::Core
