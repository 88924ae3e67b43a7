/*
 * Tests the recording writer from its conversion rules up to whole files. The first tests call the
 * static conversion steps on small images: colour is masked by alpha, the mask marks covered
 * texels, and the marks decide which depths are kept. The file tests then drive Begin, AddFrame
 * for each frame and Finish, and compare the header, index entries and decompressed blocks with
 * planes worked out separately by MakeSmallFrame. The last ones cover replacing a file, giving up
 * before Finish, a Begin that fails and an index filled to its last entry.
 */
#include "Fwd/Video/KinectSequenceWriter.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/System/DepthRecording.h"
#include "Fwd/Video/KinectStream.h"
#include "TestSupport/KinectRecordingWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The optimised ".kinect" writer on plain memory: the colour and depth
// conversion rules, padded rows, the file's layout read back by the
// recording reader, and what a replaced, failed or given-up file leaves.

namespace Halvenmark::Fwd {
namespace {

using Sizes = KinectSequenceWriter::Sizes;

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// Alpha is the top byte. The clear texel keeps all its colour bits, so only alpha can tell the two
// constants apart.
constexpr uint32_t kClearWhite = 0x00FFFFFFu;
// Colour is 8 x 4 and depth 4 x 2, so one depth step is two colour texels on both axes.
const Sizes kSmall{8, 4, 4, 2};

// 32-bit texels laid out in rows `pitch` bytes apart, the padding filled
// with a pattern that must never reach a plane.
template <typename Texel>
std::vector<uint8_t> Pitched(const std::vector<Texel>& texels, uint32_t width, uint32_t pitch)
{
    const size_t rows = texels.size() / width;
    // The pitch must be at least width * sizeof(Texel). Read as a colour, the padding has a
    // non-zero alpha and would count as opaque, so a row read at the wrong step changes the
    // result.
    std::vector<uint8_t> bytes(rows * pitch, 0xA5);
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(bytes.data() + y * pitch, texels.data() + y * width, width * sizeof(Texel));
    return bytes;
}

// Runs the three steps in the order they depend on each other: masking gives a tightly packed
// colour plane, the plane gives one coverage byte per colour texel, and the coverage decides which
// depths survive. Only the inputs have a pitch; the planes in between and the result have none.
std::vector<uint16_t> Quantise(const Sizes& sizes, const std::vector<uint32_t>& colour, const std::vector<float>& depth,
                               uint32_t colourPitch, uint32_t depthPitch)
{
    const std::vector<uint8_t> colourBytes = Pitched(colour, sizes.colourWidth, colourPitch);
    const std::vector<uint8_t> depthBytes = Pitched(depth, sizes.depthWidth, depthPitch);
    std::vector<uint32_t> plane(colour.size());
    KinectSequenceWriter::MaskColour(colourBytes.data(), colourPitch, sizes.colourWidth, sizes.colourHeight,
                                     plane.data());
    std::vector<uint8_t> covered(colour.size());
    KinectSequenceWriter::MarkCoveredRows(plane.data(), sizes.colourWidth, sizes.colourHeight, covered.data());
    // The fill is no expected depth, so a texel the conversion leaves unwritten shows up even
    // where 0 is wanted.
    std::vector<uint16_t> out(depth.size(), 0xABCD);
    KinectSequenceWriter::QuantiseDepth(depthBytes.data(), depthPitch, sizes, covered.data(), out.data());
    return out;
}

// A colour image transparent but for the listed texels.
std::vector<uint32_t> OpaqueAt(const Sizes& sizes, std::initializer_list<std::pair<uint32_t, uint32_t>> texels)
{
    std::vector<uint32_t> colour(size_t(sizes.colourWidth) * sizes.colourHeight, kClearWhite);
    for (const auto& [x, y] : texels)
        colour[size_t(y) * sizes.colourWidth + x] = kOpaqueWhite;
    return colour;
}

TEST(KinectSequenceWriterTest, DepthIsClampedAndScaledWhereTheColourIsOpaque)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float depth;
        uint16_t written;
    };
    // A kept depth is clamped to 0..1, multiplied by 32767 and cut to a whole number: 0.5 gives
    // 16383.5 and is stored as 16383, 0.25 gives 8191.75 and is stored as 8191. NaN becomes 0 and
    // infinity clamps to the top value.
    const Case cases[] = {{0.5f, 16383}, {1.0f, 32767}, {1.5f, 32767}, {-0.2f, 0}, {0.0f, 0}, {0.25f, 8191},
                          {nan, 0}, {std::numeric_limits<float>::infinity(), 32767}};
    // With one colour texel the block around it shrinks to that texel, so its alpha alone decides.
    const Sizes sizes{1, 1, 1, 1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(Quantise(sizes, {kOpaqueWhite}, {c.depth}, 4, 4), std::vector<uint16_t>{c.written});
        // No opaque colour near it: no depth, whatever was measured.
        EXPECT_EQ(Quantise(sizes, {kClearWhite}, {c.depth}, 4, 4), std::vector<uint16_t>{0});
    }
}

TEST(KinectSequenceWriterTest, DepthLooksAtTheThreeByThreeColourBlockAtItsScaledPosition)
{
    // Depth texel (x, y) of 4 x 2 sits on colour texel (2x, 2y) of 8 x 4.
    struct Case
    {
        const char* what;
        std::vector<uint32_t> colour;
        std::vector<uint16_t> depth;
    };
    const uint16_t h = 16383;
    // The depth lists run row by row, four to a row. Colour texel (1, 1) lies in the blocks around
    // (0, 0), (2, 0), (0, 2) and (2, 2), which are depth entries 0, 1, 4 and 5.
    const Case cases[] = {
        // (5, 2) lies in the blocks around (4, 2) and (6, 2) only.
        {"one texel", OpaqueAt(kSmall, {{5, 2}}), {0, 0, 0, 0, 0, 0, h, h}},
        // The block of (6, 2) is cut at the image's right and bottom edges.
        {"corner", OpaqueAt(kSmall, {{7, 3}}), {0, 0, 0, 0, 0, 0, 0, h}},
        // A row above and a column left of (0, 0) do not exist.
        {"top left", OpaqueAt(kSmall, {{1, 1}}), {h, h, 0, 0, h, h, 0, 0}},
        {"transparent", OpaqueAt(kSmall, {}), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const std::vector<float> depth(8, 0.5f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Quantise(kSmall, c.colour, depth, 8 * 4, 4 * 4), c.depth);
        // Padded rows give the same planes: rows step by the pitch.
        EXPECT_EQ(Quantise(kSmall, c.colour, depth, 8 * 4 + 12, 4 * 4 + 8), c.depth);
    }
}

TEST(KinectSequenceWriterTest, ColourKeepsOpaqueTexelsWholeAndClearsTheRest)
{
    // Any non-zero alpha keeps the whole word, alpha included, even 0x01; alpha 0 clears the
    // colour bits too, so 0x00FFFFFF becomes 0.
    const std::vector<uint32_t> colour = {0x00112233u, 0x01000000u, 0xFF102030u, 0x7F000000u, 0x00FFFFFFu, 0x80FFFFFFu};
    // A row is 3 * 4 = 12 bytes, so the first pitch is tight and the second adds 8 bytes of
    // padding.
    for (uint32_t pitch : {12u, 20u})
    {
        SCOPED_TRACE(pitch);
        const std::vector<uint8_t> bytes = Pitched(colour, 3, pitch);
        std::vector<uint32_t> plane(colour.size(), 0xDEADBEEFu);
        KinectSequenceWriter::MaskColour(bytes.data(), pitch, 3, 2, plane.data());
        EXPECT_EQ(plane, (std::vector<uint32_t>{0, 0x01000000u, 0xFF102030u, 0x7F000000u, 0, 0x80FFFFFFu}));
    }
}

// The images of one frame of kSmall, with what the file must hold for them.
struct SmallFrame
{
    std::vector<uint32_t> colour;
    std::vector<float> depth;
    std::vector<uint32_t> colourPlane;
    std::vector<uint16_t> depthPlane;
};

// Works out the expected planes by itself instead of calling the writer's conversion. Seeds change
// the colours, but depthPlane is the same for all of them: the one depth that varies lies under
// transparent colour.
SmallFrame MakeSmallFrame(uint32_t seed)
{
    SmallFrame f;
    // Columns 0..4 opaque, 5..7 transparent (with colour bits set).
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            // The mask keeps the sum out of the alpha byte. With seed 1, texel (2, 1) is 0x10203 +
            // 10 = 0x1020D and goes in as 0xFF01020D.
            const uint32_t rgb = (seed * 0x10203u + y * 8 + x) & 0xFFFFFFu;
            f.colour.push_back(x < 5 ? (0xFF000000u | rgb) : rgb);
            f.colourPlane.push_back(x < 5 ? (0xFF000000u | rgb) : 0u);
        }
    // Depth column 2 sits on colour column 4, whose block 3..5 still touches opaque columns, so
    // its 0.5 is kept.
    f.depth = {1.5f, -0.2f, 0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.75f + 0.01f * float(seed)};
    // Depth column 3 sits on colour column 6, whose block (5..7) is clear.
    f.depthPlane = {32767, 0, 16383, 0, 8191, 16383, 16383, 0};
    return f;
}

std::string ReadFile(const std::string& path)
{
    return TestSupport::TempFolder::Read(path);
}

std::vector<uint8_t> Decompress(const std::string& bytes, uint64_t offset, uint32_t size, size_t expected)
{
    // The 16 spare bytes let a block that is slightly too long decompress and then fail the
    // comparison by its size. lzf_decompress returns 0 on an error, which leaves an empty result.
    std::vector<uint8_t> out(expected + 16);
    const unsigned got = lzf_decompress(bytes.data() + offset, size, out.data(), unsigned(out.size()));
    out.resize(got);
    return out;
}

template <typename T>
std::vector<T> As(const std::vector<uint8_t>& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Frame i is made from seed i, so a test can rebuild what it expects with MakeSmallFrame(i). The
// colour image is passed even without withColour, since it still decides which depths are kept. A
// failed step returns before Finish.
bool WriteFrames(const std::string& path, bool withColour, uint32_t count)
{
    KinectSequenceWriter writer;
    if (!writer.Begin(path, kSmall, withColour, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SmallFrame f = MakeSmallFrame(i);
        if (!writer.AddFrame(reinterpret_cast<const uint8_t*>(f.colour.data()), 8 * 4,
                             reinterpret_cast<const uint8_t*>(f.depth.data()), 4 * 4))
            return false;
    }
    return writer.Finish();
}

TEST(KinectSequenceWriterTest, TheFileHasTheHeaderTheWholeIndexAndBlocksThatDecompressToThePlanes)
{
    TestSupport::TempFolder temp;
    for (bool withColour : {true, false})
    {
        SCOPED_TRACE(withColour);
        const std::string path = temp / (withColour ? "colour.kinect" : "depth.kinect");
        ASSERT_TRUE(WriteFrames(path, withColour, 2));
        const std::string bytes = ReadFile(path);
        ASSERT_GE(bytes.size(), kDepthRecordingDataOffset);
        EXPECT_EQ(kDepthRecordingDataOffset, 4800024u);
        EXPECT_EQ(TestSupport::DescribeKinectHeader(TestSupport::KinectHeaderOf(bytes)),
                  "version 1, colour 8 x 4, depth 4 x 2, 2 frames");
        // The first block starts at the same offset however few frames there are, because the
        // index takes its full room in front of the data.
        uint64_t next = kDepthRecordingDataOffset;
        for (uint32_t i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            const DepthRecordingIndexEntry entry = TestSupport::KinectEntryOf(bytes, i);
            const SmallFrame f = MakeSmallFrame(i);
            // Blocks follow each other without gaps, colour before depth. A depth-only file has
            // colour size 0, so the same sums find its depth block.
            EXPECT_EQ(entry.m_offset, next);
            EXPECT_EQ(entry.m_kind, 3u);
            EXPECT_EQ(entry.m_reserved, 0u);
            EXPECT_EQ(entry.m_colourSize != 0, withColour);
            EXPECT_NE(entry.m_depthSize, 0u);
            if (withColour)
            {
                EXPECT_EQ(As<uint32_t>(Decompress(bytes, entry.m_offset, entry.m_colourSize, 8 * 4 * 4)),
                          f.colourPlane);
            }
            // The plane is 4 * 2 values of two bytes, 16 in all, and must be the same whether or
            // not the colour is stored.
            EXPECT_EQ(As<uint16_t>(Decompress(bytes, entry.m_offset + entry.m_colourSize, entry.m_depthSize, 16)),
                      f.depthPlane);
            next = entry.m_offset + entry.m_colourSize + entry.m_depthSize;
        }
        // The rest of the index is zero and the blocks end the file.
        EXPECT_EQ(bytes.size(), next);
        const DepthRecordingIndexEntry unused = TestSupport::KinectEntryOf(bytes, 2);
        const DepthRecordingIndexEntry last = TestSupport::KinectEntryOf(bytes, kDepthRecordingIndexEntries - 1);
        for (const DepthRecordingIndexEntry& e : {unused, last})
            EXPECT_TRUE(e.m_offset == 0 && e.m_kind == 0 && e.m_colourSize == 0 && e.m_depthSize == 0);

        // The recording reader takes the file and decodes the depth plane.
        KinectStream stream;
        auto* copy = new uint8_t[bytes.size()];
        std::memcpy(copy, bytes.data(), bytes.size());
        auto memory = std::make_unique<Core::MemStream>();
        ASSERT_TRUE(memory->Open(copy, bytes.size(), 1));
        ASSERT_TRUE(stream.OpenStream(std::move(memory), false));
        std::vector<uint8_t> colour(8 * 4 * 4);
        std::vector<uint16_t> depth(8);
        // The buffers are tightly packed, 32 bytes to a colour row and 8 to a depth row. Only the
        // depth is compared, as one of the two files has no colour.
        EXPECT_TRUE(stream.DecodeFrame(1, colour.data(), 8 * 4, reinterpret_cast<uint8_t*>(depth.data()), 4 * 2));
        EXPECT_EQ(depth, MakeSmallFrame(1).depthPlane);
        stream.Close();
    }
}

TEST(KinectSequenceWriterTest, ASecondWriteReplacesTheFileAndAFailedOneLeavesIt)
{
    TestSupport::TempFolder temp;
    const std::string path = temp / "take.kinect";
    ASSERT_TRUE(WriteFrames(path, true, 3));
    // The second file has fewer frames and no colour, so a count or colour size left from the
    // first one would show.
    ASSERT_TRUE(WriteFrames(path, false, 1));
    const std::string replaced = ReadFile(path);
    EXPECT_EQ(TestSupport::KinectHeaderOf(replaced).m_frameCount, 1u);
    EXPECT_EQ(TestSupport::KinectEntryOf(replaced, 0).m_colourSize, 0u);

    // Given up half way: the old file stays, and nothing else is left.
    {
        // The inner scope destroys the writer without Finish, so its cleanup has run before the
        // folder is looked at.
        KinectSequenceWriter writer;
        ASSERT_TRUE(writer.Begin(path, kSmall, true, 4));
        const SmallFrame f = MakeSmallFrame(7);
        EXPECT_TRUE(writer.AddFrame(reinterpret_cast<const uint8_t*>(f.colour.data()), 32,
                                    reinterpret_cast<const uint8_t*>(f.depth.data()), 16));
        EXPECT_EQ(writer.GetFrameCount(), 1u);
    }
    EXPECT_EQ(ReadFile(path), replaced);
    // One entry means that only take.kinect is there and the abandoned write left no file of its
    // own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), std::filesystem::directory_iterator()),
              1);

    // A folder that does not exist is reported and creates nothing.
    TestSupport::ReportCapture capture;
    KinectSequenceWriter writer;
    EXPECT_FALSE(writer.Begin(temp / "missing/take.kinect", kSmall, true, 1));
    EXPECT_FALSE(capture.Take().empty());
    EXPECT_FALSE(writer.IsOpen());
    // The same writer is tried again after the failure. A colour width of 0 is refused, and no
    // file appears for it.
    EXPECT_FALSE(writer.Begin(temp / "empty.kinect", Sizes{0, 4, 4, 2}, true, 1));
    EXPECT_FALSE(std::filesystem::exists(temp / "empty.kinect"));
}

TEST(KinectSequenceWriterTest, TheIndexTakesAtMostItsEntriesAndTheDataNeverRunsIntoIt)
{
    TestSupport::TempFolder temp;
    const std::string path = temp / "long.kinect";
    const Sizes one{1, 1, 1, 1};
    const uint32_t colour = kOpaqueWhite;
    const float depth = 0.5f;
    const auto* c = reinterpret_cast<const uint8_t*>(&colour);
    const auto* d = reinterpret_cast<const uint8_t*>(&depth);
    KinectSequenceWriter writer;
    // One-texel frames without colour keep the blocks tiny, so filling the whole index stays
    // cheap.
    ASSERT_TRUE(writer.Begin(path, one, false, kDepthRecordingIndexEntries));
    for (uint32_t i = 0; i < kDepthRecordingIndexEntries; ++i)
        ASSERT_TRUE(writer.AddFrame(c, 4, d, 4)) << i;
    EXPECT_TRUE(writer.IsFull());
    // The refused frame must not spoil the recording: the count stays at the limit and Finish
    // still succeeds.
    EXPECT_FALSE(writer.AddFrame(c, 4, d, 4));
    EXPECT_EQ(writer.GetFrameCount(), kDepthRecordingIndexEntries);
    ASSERT_TRUE(writer.Finish());
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(TestSupport::KinectHeaderOf(bytes).m_frameCount, kDepthRecordingIndexEntries);
    EXPECT_EQ(TestSupport::KinectEntryOf(bytes, 0).m_offset, kDepthRecordingDataOffset);
    const DepthRecordingIndexEntry last = TestSupport::KinectEntryOf(bytes, kDepthRecordingIndexEntries - 1);
    // No colour is stored, so offset plus depth size is the end of the last block, and also of the
    // file.
    EXPECT_EQ(last.m_offset + last.m_depthSize, bytes.size());
}

} // namespace
} // namespace Halvenmark::Fwd
