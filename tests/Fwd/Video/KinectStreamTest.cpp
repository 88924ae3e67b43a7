/*
 * Checks KinectStream, its static pixel rules and the skeleton records without a device. A test
 * builds recording bytes in memory, damages a header field, an index entry or a block where it
 * needs to, opens them with OpenBytes and reads frames with Decode. Refusals come at two levels: a
 * bad header fails the opening, while a bad entry or block fails its own frame and leaves the
 * stream playing. Decoding also moves the tracked centre, so the order of Decode calls matters
 * where that is tested. The last test runs cut and altered bytes through the fuzz target's reads.
 */
#include "Fwd/Video/KinectStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/System/DepthRecording.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "TestSupport/KinectRecordingWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "fuzz/KinectStreamFuzzTarget.h"

// The ".kinect" reader without a device: header and index checks, frame
// decoding and its refusals, the tracked centre, the optimised copy's pixel
// rules and the skeleton records.

namespace Halvenmark::Fwd {
namespace {

using TestSupport::KinectHeader;
using TestSupport::KinectPatternFrame;
using TestSupport::KinectRecordingBytes;
using TestSupport::KinectTestFrame;

// Opens recording bytes the way the fuzz target does: held in memory, no
// cache frames.
bool OpenBytes(KinectStream& stream, const std::string& bytes)
{
    // An empty input still gets one byte, so there is an allocation to point at. The stream reads
    // from this copy, which is handed over and not freed here, so the caller's string may be a
    // temporary that ends with the call.
    auto* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
    std::memcpy(copy, bytes.data(), bytes.size());
    auto memory = std::make_unique<Core::MemStream>();
    (void)memory->Open(copy, bytes.size(), 1);
    return stream.OpenStream(std::move(memory), false);
}

// The colour is worth checking even when ok is false, since a refused frame still writes white.
struct DecodedFrame
{
    std::vector<uint8_t> colour;
    std::vector<uint16_t> depth;
    bool ok = false;
};

// Decodes into exact-sized buffers, the depth prefilled with a marker so
// that an untouched depth shows.
DecodedFrame Decode(KinectStream& stream, int32_t frame, uint16_t depthMarker = 0xABCD)
{
    DecodedFrame out;
    // 0x11 is not white, so an all-white result proves that the decoder wrote the colour.
    out.colour.assign(size_t(stream.GetColourWidth()) * stream.GetColourHeight() * 4, 0x11);
    out.depth.assign(size_t(stream.GetDepthWidth()) * stream.GetDepthHeight(), depthMarker);
    out.ok = stream.DecodeFrame(frame, out.colour.data(), stream.GetColourWidth() * 4,
                                reinterpret_cast<uint8_t*>(out.depth.data()), stream.GetDepthWidth() * 2);
    return out;
}

// An empty buffer would count as white; the callers here pass the 32 bytes of a 4 x 2 image.
bool AllWhite(const std::vector<uint8_t>& colour)
{
    for (uint8_t b : colour)
        if (b != 0xFF)
            return false;
    return true;
}

class KinectStreamTest : public testing::Test
{
protected:
    // One frame is 32 bytes of colour and 16 of depth; many of the sizes written out in the tests
    // below rest on this.
    DepthRecordingHeader m_small = KinectHeader(4, 2, 4, 2);
    std::vector<KinectTestFrame> ThreeFrames() const
    {
        return {KinectPatternFrame(m_small, 0), KinectPatternFrame(m_small, 1), KinectPatternFrame(m_small, 2)};
    }
};

TEST_F(KinectStreamTest, AWrittenRecordingReadsBackByteForByte)
{
    const std::vector<KinectTestFrame> frames = ThreeFrames();
    const std::string bytes = KinectRecordingBytes(m_small, frames);
    // The index is written at full length even for three frames, so the first block starts at
    // 4800024 and not right behind the third entry.
    EXPECT_EQ(TestSupport::KinectEntryOf(bytes, 0).m_offset, 4800024u);
    EXPECT_EQ(kDepthRecordingDataOffset, 4800024u);
    KinectStream stream;
    ASSERT_TRUE(OpenBytes(stream, bytes));
    EXPECT_EQ(stream.m_frameCount, 3);
    // 4 x 2 pixels at 8 bytes give 64. The refusal test below relies on this: a colour block of 65
    // bytes is one too many.
    EXPECT_EQ(stream.GetScratchSize(), 4u * 2u * 8u);
    EXPECT_FALSE(stream.IsSecondGeneration());
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const DecodedFrame decoded = Decode(stream, i);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.colour, frames[size_t(i)].colour);
        EXPECT_EQ(decoded.depth, frames[size_t(i)].depth);
    }
    // Padded rows receive the same pixels and keep their padding.
    std::vector<uint8_t> colour(3 * 20, 0x22);
    // Colour rows are 16 bytes at a pitch of 20 and depth rows 8 bytes at a pitch of 12, so each
    // row is followed by 4 bytes that must keep their fill.
    std::vector<uint8_t> depth(2 * 12, 0x33);
    ASSERT_TRUE(stream.DecodeFrame(1, colour.data(), 20, depth.data(), 12));
    // Row 1 starts one pitch in: output byte 20 against source byte 16 for colour, and output byte
    // 12 against source element 4, which is byte 8, for depth.
    EXPECT_EQ(0, std::memcmp(colour.data() + 20, frames[1].colour.data() + 16, 16));
    EXPECT_EQ(colour[16], 0x22);
    EXPECT_EQ(0, std::memcmp(depth.data() + 12, frames[1].depth.data() + 4, 8));
    EXPECT_EQ(depth[8], 0x33);
}

TEST_F(KinectStreamTest, AnIndexOfOnlyTheUsedEntriesIsAccepted)
{
    const std::vector<KinectTestFrame> frames = ThreeFrames();
    KinectStream stream;
    ASSERT_TRUE(OpenBytes(stream, KinectRecordingBytes(m_small, frames, false)));
    // Frame 2 is the last one, so both its entry and its blocks have to be found through the
    // shorter index.
    EXPECT_EQ(Decode(stream, 2).depth, frames[2].depth);
}

TEST_F(KinectStreamTest, HeadersOutsideTheFormatAreRefusedWithAReport)
{
    // The short index matters for the last case: 1000 claimed entries would run past the end of
    // this small file.
    const std::string good = KinectRecordingBytes(m_small, ThreeFrames(), false);
    struct Case
    {
        const char* name;
        // A pointer to member lets one loop change a different header field in each case.
        uint32_t DepthRecordingHeader::*field;
        uint32_t value;
        const char* report;
    };
    const Case cases[] = {
        {"version 2", &DepthRecordingHeader::m_version, 2, "version 2"},
        {"version 0", &DepthRecordingHeader::m_version, 0, "version 0"},
        {"no colour width", &DepthRecordingHeader::m_colourWidth, 0, "side of 0"},
        {"no depth height", &DepthRecordingHeader::m_depthHeight, 0, "side of 0"},
        {"oversized depth width", &DepthRecordingHeader::m_depthWidth, KinectStream::kMaxSide + 1, "outside"},
        // 65536 x 65536 x 8 wraps to 0 in 32 bits.
        {"wrapping colour", &DepthRecordingHeader::m_colourWidth, 65536, "outside"},
        {"count above the index", &DepthRecordingHeader::m_frameCount, kDepthRecordingIndexEntries + 1,
         "do not fit the index"},
        {"index past the file", &DepthRecordingHeader::m_frameCount, 1000, "cut short"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        DepthRecordingHeader header = TestSupport::KinectHeaderOf(bytes);
        header.*c.field = c.value;
        // This case needs both sides. 65536 x 2 x 8 is 1048576 and does not wrap, while 65536 x
        // 65536 x 8 is 2^35, whose low 32 bits are 0.
        if (c.field == &DepthRecordingHeader::m_colourWidth && c.value == 65536)
            header.m_colourHeight = 65536;
        TestSupport::KinectSetHeader(bytes, header);
        // New for each case, so a report from an earlier one cannot match.
        TestSupport::ReportCapture reports;
        KinectStream stream;
        EXPECT_FALSE(OpenBytes(stream, bytes));
        EXPECT_TRUE(reports.Contains(c.report));
        // After a refusal the stream holds neither a frame count nor index entries taken from the
        // bad header.
        EXPECT_EQ(stream.m_frameCount, 0);
        EXPECT_TRUE(stream.GetIndex().empty());
    }
    TestSupport::ReportCapture reports;
    KinectStream stream;
    // 23 bytes are too few for a header, a case that changing a field cannot produce.
    EXPECT_FALSE(OpenBytes(stream, good.substr(0, 23)));
    EXPECT_TRUE(reports.Contains("header is cut short"));
}

TEST_F(KinectStreamTest, RefusedFramesShowWhiteOverTheDepthTheyHad)
{
    const std::vector<KinectTestFrame> frames = ThreeFrames();
    // Room after the blocks, so that oversized blocks still lie inside.
    const std::string good = KinectRecordingBytes(m_small, frames, false) + std::string(2048, '\0');
    // The damage goes to the middle frame, so that frame 2 behind it can show the stream still
    // plays.
    const DepthRecordingIndexEntry entry = TestSupport::KinectEntryOf(good, 1);
    // A colour block compressed from a smaller image, and one from a larger.
    const std::vector<uint8_t> half = TestSupport::KinectCompress(frames[1].colour.data(), 16);
    std::vector<uint8_t> larger = frames[1].colour;
    // The image has 32 bytes, so blocks made from 16 and 64 are half and twice of it. Both are
    // intact in themselves; what does not match is the size they unpack to.
    larger.resize(64, 7);
    const std::vector<uint8_t> twice = TestSupport::KinectCompress(larger.data(), larger.size());
    struct Case
    {
        const char* name;
        DepthRecordingIndexEntry entry;
        std::vector<uint8_t> appendedColour;
        const char* report;
    };
    // Each call changes its own copy of the entry, so the cases do not add up.
    auto with = [&](auto change) {
        DepthRecordingIndexEntry e = entry;
        change(e);
        return e;
    };
    // The offset near 2^64 is 2^64 - 4: adding the block sizes to it wraps round to a small number
    // that would look as if it lay inside the file. In the third case the colour ends exactly at
    // the end of the file, so it is the depth that sticks out. A depth size of 1000 is paired with
    // offset 24 to keep the blocks inside the file, which leaves the scratch size as the reason to
    // refuse.
    const Case cases[] = {
        {"offset past the file", with([&](auto& e) { e.m_offset = good.size() + 1; }), {}, "outside the file"},
        {"offset near 2^64", with([](auto& e) { e.m_offset = ~uint64_t(0) - 3; }), {}, "outside the file"},
        {"blocks past the end", with([&](auto& e) { e.m_offset = good.size() - e.m_colourSize; }), {},
         "outside the file"},
        {"colour block above the scratch", with([](auto& e) { e.m_colourSize = 65; }), {}, "larger than the scratch"},
        {"depth block above the scratch", with([](auto& e) { e.m_depthSize = 1000; e.m_offset = 24; }), {},
         "larger than the scratch"},
        {"colour block cut by a byte", with([](auto& e) { e.m_colourSize -= 1; }), {}, "colour block"},
        {"depth block cut by a byte", with([](auto& e) { e.m_depthSize -= 1; }), {}, "depth block"},
        {"colour of half the image", {}, half, "colour block"},
        {"colour of twice the image", {}, twice, "colour block"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        DepthRecordingIndexEntry e = c.entry;
        if (!c.appendedColour.empty())
        {
            // The frame's colour is replaced by the block appended at the
            // end, its depth copied after it.
            e = entry;
            // Taken before the append, so it is the position at which the new block will start.
            e.m_offset = bytes.size();
            e.m_colourSize = uint32_t(c.appendedColour.size());
            bytes.append(c.appendedColour.begin(), c.appendedColour.end());
            // An entry has one offset for both blocks, with the depth right behind the colour.
            // Moving the colour therefore means bringing the depth along, or the depth would be
            // wrong too and the case would no longer test the colour alone.
            bytes.append(good, size_t(entry.m_offset + entry.m_colourSize), entry.m_depthSize);
        }
        TestSupport::KinectSetEntry(bytes, 1, e);
        KinectStream stream;
        // A bad entry does not stop the opening; it shows when its frame is decoded.
        ASSERT_TRUE(OpenBytes(stream, bytes));
        TestSupport::ReportCapture reports;
        const DecodedFrame decoded = Decode(stream, 1, 0x1234);
        EXPECT_FALSE(decoded.ok);
        EXPECT_TRUE(reports.Contains(c.report));
        EXPECT_TRUE(AllWhite(decoded.colour));
        // The marker in all 8 depths shows that a refusal leaves the caller's depth as it was,
        // even in the cases where the depth block itself is intact.
        EXPECT_EQ(decoded.depth, std::vector<uint16_t>(8, 0x1234));
        // The frames around it still play.
        EXPECT_EQ(Decode(stream, 2).depth, frames[2].depth);
    }
    KinectStream stream;
    ASSERT_TRUE(OpenBytes(stream, good));
    // One before the first frame, one just past the last of the three, and one far out.
    for (const int32_t outside : {-1, 3, 200000})
    {
        const DecodedFrame decoded = Decode(stream, outside, 0x1234);
        EXPECT_FALSE(decoded.ok) << outside;
        EXPECT_TRUE(AllWhite(decoded.colour)) << outside;
    }
}

TEST_F(KinectStreamTest, AFrameWithoutColourIsOpaqueWhiteWithItsDepth)
{
    std::vector<KinectTestFrame> frames = ThreeFrames();
    frames[1].withColour = false;
    KinectStream stream;
    ASSERT_TRUE(OpenBytes(stream, KinectRecordingBytes(m_small, frames)));
    const DecodedFrame decoded = Decode(stream, 1);
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(AllWhite(decoded.colour));
    EXPECT_EQ(decoded.depth, frames[1].depth);
    // The next frame has its own colour again, so the white is not carried over.
    EXPECT_EQ(Decode(stream, 2).colour, frames[2].colour);
}

// The centre of one frame's measured depth, worked by hand from the rule:
// column and row offsets from half the size, their means truncated, over
// half the size; the mean depth truncated, over 32767.
Core::Vector3 HandSample(const std::vector<uint16_t>& depth, int32_t width, int32_t height)
{
    // At least one pixel has to be measured and both sides have to be 2 or more, or the divisions
    // at the end have nothing to divide by.
    int64_t n = 0, sx = 0, sy = 0, sd = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const uint16_t v = depth[size_t(y * width + x)];
            // 0 and 65535 are not measurements: they add nothing to the sums and do not count in
            // n.
            if (v == 0 || v == 65535)
                continue;
            ++n;
            sx += x - width / 2;
            sy += y - height / 2;
            sd += v;
        }
    // Integer division cuts towards zero: a row sum of -8 over 3 pixels gives -2, where rounding
    // down would give -3.
    return Core::Vector3(float(sx / n) / float(width / 2), float(sy / n) / float(height / 2),
                         float(sd / n) / 32767.0f);
}

TEST_F(KinectStreamTest, TheTrackedCentreFollowsFirstGenerationDepthOnly)
{
    // First generation, 8 x 6: measured depth only in the top-left corner
    // block and one far-right pixel; invalid values elsewhere.
    const DepthRecordingHeader first = KinectHeader(8, 6, 8, 6);
    std::vector<KinectTestFrame> frames = {KinectPatternFrame(first, 0), KinectPatternFrame(first, 1)};
    for (uint16_t& v : frames[0].depth)
        v = 0;
    frames[0].depth[0] = 3000;
    frames[0].depth[1] = 5000;
    frames[0].depth[8] = 65535;
    // Index 13 is column 5 of row 1. The three measured depths add up to 15001, and a third of
    // that is cut to 5000; the 65535 at index 8 must not count.
    frames[0].depth[13] = 7001;
    KinectStream stream;
    ASSERT_TRUE(OpenBytes(stream, KinectRecordingBytes(first, frames)));
    ASSERT_TRUE(Decode(stream, 0).ok);
    const Core::Vector3 s0 = HandSample(frames[0].depth, 8, 6);
    // Columns (0 - 4 + 1 - 4 + 5 - 4) / 3 = -2; rows (-3 - 3 - 2) / 3 = -2
    // after truncation.
    EXPECT_FLOAT_EQ(s0.x, -0.5f);
    EXPECT_FLOAT_EQ(s0.y, -2.0f / 3.0f);
    EXPECT_FLOAT_EQ(s0.z, 5000.0f / 32767.0f);
    Core::Vector3 c = stream.GetTrackedCentre();
    // The centre starts at 0 and moves a twentieth of the way to the decoded frame's sample, so x
    // becomes 0.05 * -0.5 = -0.025.
    EXPECT_FLOAT_EQ(c.x, 0.05f * s0.x);
    EXPECT_FLOAT_EQ(c.y, 0.05f * s0.y);
    EXPECT_FLOAT_EQ(c.z, 0.05f * s0.z);
    ASSERT_TRUE(Decode(stream, 1).ok);
    const Core::Vector3 s1 = HandSample(frames[1].depth, 8, 6);
    // The second frame builds on the first: 0.05 of its sample plus 0.95 of the centre so far.
    // This needs frames 0 and 1 decoded once each, in this order, with no other decoding on this
    // stream in between.
    const Core::Vector3 before = c;
    c = stream.GetTrackedCentre();
    EXPECT_FLOAT_EQ(c.x, 0.05f * s1.x + 0.95f * before.x);
    EXPECT_FLOAT_EQ(c.y, 0.05f * s1.y + 0.95f * before.y);
    EXPECT_FLOAT_EQ(c.z, 0.05f * s1.z + 0.95f * before.z);

    // Second generation, and sides of 1 (no half to divide by), stay at 0.
    for (const DepthRecordingHeader& header : {KinectHeader(4, 2, 512, 424), KinectHeader(4, 2, 1, 6),
                                               KinectHeader(4, 2, 6, 1)})
    {
        SCOPED_TRACE(header.m_depthWidth);
        KinectStream other;
        ASSERT_TRUE(OpenBytes(other, KinectRecordingBytes(header, {KinectPatternFrame(header, 3)})));
        // The frame itself must still decode; it is just the centre that stays put.
        ASSERT_TRUE(Decode(other, 0).ok);
        const Core::Vector3 centre = other.GetTrackedCentre();
        EXPECT_EQ(centre.x, 0.0f);
        EXPECT_EQ(centre.y, 0.0f);
        EXPECT_EQ(centre.z, 0.0f);
    }
}

TEST(KinectStreamRulesTest, FrameStepsOfTargetRates)
{
    struct Case
    {
        int32_t rate;
        uint32_t step;
    };
    // The steps match 30 over the rate, cut to a whole number and held at 1 or more: 7 gives 4 out
    // of 4.28, and 60 gives 1 although 30 / 60 is below it. Rates of 0 and less also give 1, so
    // the step can be added in a loop that has to end.
    for (const Case c : {Case{15, 2}, Case{30, 1}, Case{60, 1}, Case{10, 3}, Case{7, 4}, Case{0, 1}, Case{-15, 1}})
        EXPECT_EQ(KinectStream::FrameStep(c.rate), c.step) << c.rate;
}

TEST(KinectStreamRulesTest, DepthIsKeptStrictlyBetweenTheLimits)
{
    struct Case
    {
        bool second;
        std::vector<uint16_t> in, out;
    };
    // The first generation's limits are 3200 and 35200, the second's 0 and 8000. The limits
    // themselves are cleared, so 3200 becomes 0 and 3201 stays; 0 and 65535 end as 0 in both rows.
    const Case cases[] = {
        {false, {3200, 3201, 16000, 35199, 35200, 0, 65535}, {0, 3201, 16000, 35199, 0, 0, 0}},
        {true, {0, 1, 4000, 7999, 8000, 65535}, {0, 1, 4000, 7999, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.second);
        std::vector<uint16_t> depth = c.in;
        // Works in place and takes a count of pixels, not bytes. The limits come from
        // KinectClipLimit at 0 and 1, the ends of its range used here, and differ by generation.
        KinectStream::ClipDepth(depth.data(), depth.size(), VisionProcessingUtils::KinectClipLimit(0.0f, c.second),
                                VisionProcessingUtils::KinectClipLimit(1.0f, c.second));
        EXPECT_EQ(depth, c.out);
    }
}

TEST(KinectStreamRulesTest, ColourNextToClearedDepthIsCleared)
{
    // Depth 4 x 3 with cleared pixels at (0, 0) (a corner: only neighbours
    // inside count) and (3, 2). Colour 8 x 3 maps two colour columns onto
    // each depth column.
    std::vector<uint16_t> depth(4 * 3, 500);
    depth[0] = 0;
    depth[2 * 4 + 3] = 0;
    std::vector<uint32_t> colour(8 * 3, 0xFF336699u);
    KinectStream::MaskColourByDepth(colour.data(), 8, 3, depth.data(), 4, 3);
    // Colour column x belongs to depth column x / 2. The cleared (0, 0) reaches depth columns 0
    // and 1 in rows 0 and 1, which is colour 0 to 3; the cleared (3, 2) reaches depth columns 2
    // and 3 in rows 1 and 2, which is colour 4 to 7. Row 1 is touched by both and loses all its
    // colour.
    const char* expected[3] = {
        "0000kkkk", //
        "00000000", //
        "kkkk0000",
    };
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(colour[y * 8 + x], expected[y][x] == '0' ? 0u : 0xFF336699u) << x << ", " << y;
}

TEST(KinectSkeletonRecordingTest, RecordsAreWholeMultiplesOfTheRecordSize)
{
    TestSupport::TempFolder temp;
    std::string bytes(3 * KinectSkeletonRecording::kRecordBytes + 5, '\0');
    // A record read from the wrong place would differ, unless it were off by a multiple of 251
    // bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    const std::string path = temp.Write("take.kskel", bytes);
    KinectSkeletonRecording recording;
    ASSERT_TRUE(recording.Load(path));
    // The 5 bytes behind the third record are not enough for another one and are left out of the
    // count.
    ASSERT_EQ(recording.GetCount(), 3);
    EXPECT_EQ(0, std::memcmp(recording.GetRecords()[2].bytes, bytes.data() + 2 * KinectSkeletonRecording::kRecordBytes,
                             KinectSkeletonRecording::kRecordBytes));
    // A failed Load also drops the records of the one before: the count goes from 3 to 0.
    EXPECT_FALSE(recording.Load(temp / "missing.kskel"));
    EXPECT_EQ(recording.GetCount(), 0);
}

TEST_F(KinectStreamTest, GeneratedRecordingsAndTheirDamageReadSafely)
{
    // Every cut of a small recording's short-index form, and every byte of
    // it flipped, go through the fuzz target's reads.
    std::vector<KinectTestFrame> frames = ThreeFrames();
    // Brings a frame with an empty colour block into the altered inputs as well.
    frames[2].withColour = false;
    // Both loops grow with the length, and the second copies all the bytes on each turn; the full
    // index would make that more than 4800024 turns over as many bytes.
    const std::string bytes = KinectRecordingBytes(m_small, frames, false);
    // Runs from the empty input up to and including the whole recording.
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
        (void)Fuzz::FeedKinectStreamInput(reinterpret_cast<const uint8_t*>(bytes.data()), cut);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        std::string flipped = bytes;
        // XOR with a value other than 0 changes the byte whatever it was, so no turn repeats the
        // good recording.
        flipped[i] = char(flipped[i] ^ 0x5A);
        (void)Fuzz::FeedKinectStreamInput(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size());
    }
    // The unaltered bytes must give the exact count, 3 frames x 2 = 6; without this, a target that
    // refused all input would pass the loops above.
    EXPECT_EQ(Fuzz::FeedKinectStreamInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 6u)
        << "three frames decode twice each, the frames before and after refused";
}

} // namespace
} // namespace Halvenmark::Fwd
