/*
 * Plays small written recordings through KinectStream on a device and compares what comes back
 * with the frames that went in. WriteRecording puts the bytes in the temporary folder, and Fetch
 * prefetches a frame, fetches it and reads back both of its textures. For the optimised copies,
 * SaveOptimised writes from an open stream and DecodeSaved reads the result through a second one,
 * so writer and reader are checked against each other. The archive test also swaps the global
 * Core::g_mountedArchive, which has to be put back before the test ends.
 */
#include "Fwd/Video/KinectStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/System/DepthRecording.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "TestSupport/KinectRecordingWriter.h"
#include "TestSupport/TempFolder.h"

// Recordings played through the prefetcher on the software device: frames
// fetched as textures and read back, the optimised copy, and a recording
// inside a mounted archive.

namespace Halvenmark::Fwd {
namespace {

using TestSupport::KinectHeader;
using TestSupport::KinectPatternFrame;
using TestSupport::KinectRecordingBytes;
using TestSupport::KinectTestFrame;

// Binary mode keeps the bytes and the length as they are on disk. A file that does not open gives
// an empty string, which the size check in the frame rate test catches.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint16_t> DepthOf(const std::vector<uint8_t>& bytes)
{
    // Halving the size drops an odd last byte. memcpy moves the bytes into aligned 16-bit storage,
    // in the machine's own byte order.
    std::vector<uint16_t> depth(bytes.size() / 2);
    std::memcpy(depth.data(), bytes.data(), depth.size() * 2);
    return depth;
}

class KinectStreamGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // After a failed Fetch both vectors are empty and ok is false. DecodeSaved sizes the vectors
    // first, so there ok alone tells a refused frame.
    struct Fetched
    {
        std::vector<uint8_t> colour;
        std::vector<uint16_t> depth;
        bool ok = false;
    };
    Fetched Fetch(KinectStream& stream, int32_t frame)
    {
        Fetched out;
        stream.Prefetch(frame, KinectStream::kPrefetchAhead);
        // FetchFrame's index goes straight into GetCacheFrame, and a null frame is the one sign of
        // failure tested here.
        KinectStreamCacheFrame* cacheFrame = stream.GetCacheFrame(stream.FetchFrame(frame, true));
        if (!cacheFrame)
            return out;
        out.colour = Read(*cacheFrame->m_colourTexture);
        out.depth = DepthOf(Read(*cacheFrame->m_depthTexture));
        out.ok = true;
        return out;
    }
    std::string WriteRecording(const DepthRecordingHeader& header, const std::vector<KinectTestFrame>& frames,
                               const std::string& name = "take.kinect")
    {
        return m_temp.Write(name, KinectRecordingBytes(header, frames));
    }
    // The saved recording decoded without a device.
    static std::vector<Fetched> DecodeSaved(const std::string& path)
    {
        std::vector<Fetched> frames;
        KinectStream saved;
        auto file = std::make_unique<Core::FileStream>();
        // A copy that does not open gives an empty list, so callers compare the size before they
        // index it. The stream is local and ends on return, before a later case writes to the same
        // path again.
        if (!file->Open(path) || !saved.OpenStream(std::move(file), false))
            return frames;
        for (int32_t i = 0; i < saved.m_frameCount; ++i)
        {
            Fetched f;
            // Four bytes a colour pixel and two a depth pixel, with pitches of exactly one row:
            // for 4 x 2 that is 32 and 16 bytes, at pitches of 16 and 8.
            f.colour.assign(size_t(saved.GetColourWidth()) * saved.GetColourHeight() * 4, 0);
            f.depth.assign(size_t(saved.GetDepthWidth()) * saved.GetDepthHeight(), 0);
            f.ok = saved.DecodeFrame(i, f.colour.data(), saved.GetColourWidth() * 4,
                                     reinterpret_cast<uint8_t*>(f.depth.data()), saved.GetDepthWidth() * 2);
            frames.push_back(f);
        }
        return frames;
    }

    TestSupport::TempFolder m_temp;
    // Colour size first, then depth size. With both at 4 x 2, each colour pixel has one depth
    // pixel of its own.
    DepthRecordingHeader m_small = KinectHeader(4, 2, 4, 2);
};

TEST_F(KinectStreamGLTest, FetchedFramesHoldTheRecordedBytes)
{
    // GTEST_SKIP leaves the test body, so nothing below runs without a device.
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<KinectTestFrame> frames = {KinectPatternFrame(m_small, 0), KinectPatternFrame(m_small, 1),
                                           KinectPatternFrame(m_small, 2)};
    frames[1].withColour = false;
    KinectStream stream;
    ASSERT_TRUE(stream.Open(WriteRecording(m_small, frames)));
    EXPECT_FALSE(stream.IsInMemory());
    EXPECT_EQ(stream.m_cacheFrames.GetCount(), KinectStream::kCacheFrames);
    // The order jumps ahead, steps back and ends on frame 0 again, so fetching must not depend on
    // playing forwards.
    for (int32_t i : {0, 2, 1, 0})
    {
        SCOPED_TRACE(i);
        const Fetched f = Fetch(stream, i);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.depth, frames[size_t(i)].depth);
        // Frame 1 was written without colour: its 4 x 2 x 4 = 32 bytes come back as 0xFF, while
        // its depth is compared like that of the others.
        if (i == 1)
            EXPECT_EQ(f.colour, std::vector<uint8_t>(32, 0xFF));
        else
            EXPECT_EQ(f.colour, frames[size_t(i)].colour);
    }
    // Past the frame count nothing is found.
    EXPECT_EQ(stream.FetchFrame(3, true), -1);
}

TEST_F(KinectStreamGLTest, AVersionTwoFileDoesNotOpen)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::string bytes = KinectRecordingBytes(m_small, {KinectPatternFrame(m_small, 0)});
    DepthRecordingHeader header = TestSupport::KinectHeaderOf(bytes);
    // The version is the one thing changed in otherwise good bytes, so it alone must cause the
    // refusal.
    header.m_version = 2;
    TestSupport::KinectSetHeader(bytes, header);
    KinectStream stream;
    EXPECT_FALSE(stream.Open(m_temp.Write("v2.kinect", bytes)));
    // A refused Open leaves no cache frames behind.
    EXPECT_EQ(stream.m_cacheFrames.GetCount(), 0);
    EXPECT_FALSE(stream.Open(m_temp / "missing.kinect"));
}

TEST_F(KinectStreamGLTest, InsideAMountedArchiveTheRecordingIsReadIntoMemory)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::vector<KinectTestFrame> frames = {KinectPatternFrame(m_small, 4), KinectPatternFrame(m_small, 5)};
    const std::string bytes = KinectRecordingBytes(m_small, frames);
    const std::string zipPath = m_temp / "project.zip";
    {
        // The writer ends with this block, before the archive is opened for reading.
        std::unique_ptr<Core::ZipUtils::ZipFile> writer;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(zipPath, &writer, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), bytes.data(), bytes.size(), "take.kinect"));
    }
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(zipPath, &archive));
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    Core::g_mountedArchive = archive.get();
    {
        KinectStream stream;
        const bool opened = stream.Open("take.kinect");
        // Restored before the assertion, which on failure would leave the test with the global
        // still pointing at a local archive. Fetch then runs with the archive no longer mounted,
        // so the frame has to come from memory.
        Core::g_mountedArchive = previous;
        ASSERT_TRUE(opened);
        EXPECT_TRUE(stream.IsInMemory());
        const Fetched f = Fetch(stream, 1);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.colour, frames[1].colour);
        EXPECT_EQ(f.depth, frames[1].depth);
    }
    Core::g_mountedArchive = previous;
}

TEST_F(KinectStreamGLTest, OptimisedCopiesStepByTheTargetFrameRate)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<KinectTestFrame> frames;
    for (uint32_t i = 0; i < 6; ++i)
        frames.push_back(KinectPatternFrame(m_small, i));
    KinectStream stream;
    ASSERT_TRUE(stream.Open(WriteRecording(m_small, frames)));
    struct Case
    {
        // The end is exclusive; kept lists the source frames expected in the copy, in order.
        int32_t rate, first, end;
        std::vector<size_t> kept;
    };
    // A rate of 15 gives a step of 2, so 0 to 6 keeps 0, 2 and 4. A rate of 60 cannot add frames:
    // the step stays 1, and the end of 100 is cut to the 6 frames there are. Rate 0 steps by 1 as
    // well. A first frame at or past the end keeps nothing, yet the save still succeeds.
    const Case cases[] = {
        {15, 0, 6, {0, 2, 4}}, {30, 0, 6, {0, 1, 2, 3, 4, 5}}, {60, 1, 100, {1, 2, 3, 4, 5}},
        {0, 4, 6, {4, 5}},     {30, 3, 3, {}},                 {30, 5, 2, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " from " << c.first << " to " << c.end);
        const std::string path = m_temp / "optimised.kinect";
        // Planes wide enough to keep every pattern depth.
        ASSERT_TRUE(stream.SaveOptimised(path, 0.0f, 1.0f, c.first, c.end, c.rate));
        const std::string saved = ReadWhole(path);
        ASSERT_GE(saved.size(), kDepthRecordingDataOffset);
        const DepthRecordingHeader header = TestSupport::KinectHeaderOf(saved);
        EXPECT_EQ(header.m_version, 1u);
        EXPECT_EQ(header.m_colourWidth, 4u);
        EXPECT_EQ(header.m_depthHeight, 2u);
        ASSERT_EQ(header.m_frameCount, c.kept.size());
        if (c.kept.empty())
        {
            // An empty copy is still a header and a full-length index, with no blocks behind them.
            EXPECT_EQ(saved.size(), kDepthRecordingDataOffset);
            EXPECT_EQ(saved.find_first_not_of('\0', sizeof(DepthRecordingHeader)), std::string::npos)
                << "the index stays zero";
            continue;
        }
        EXPECT_EQ(TestSupport::KinectEntryOf(saved, 0).m_offset, kDepthRecordingDataOffset);
        EXPECT_EQ(TestSupport::KinectEntryOf(saved, 0).m_kind, 3u);
        // The entry just behind the last used one has to be zero still.
        EXPECT_EQ(TestSupport::KinectEntryOf(saved, c.kept.size()).m_offset, 0u);
        const std::vector<Fetched> decoded = DecodeSaved(path);
        ASSERT_EQ(decoded.size(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i)
        {
            EXPECT_TRUE(decoded[i].ok);
            // The copy numbers its frames anew: at rate 15 its frame 1 is compared with source
            // frame 2.
            EXPECT_EQ(decoded[i].colour, frames[c.kept[i]].colour) << i;
            EXPECT_EQ(decoded[i].depth, frames[c.kept[i]].depth) << i;
        }
    }
}

TEST_F(KinectStreamGLTest, OptimisedCopiesClipDepthAndClearTheColourBesideIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // First generation, 6 x 3: (0, 0) sits on the near limit and (5, 2) on
    // the far one, both cleared; (2, 1) and (3, 1) lie just inside.
    const DepthRecordingHeader first = KinectHeader(6, 3, 6, 3);
    KinectTestFrame frame;
    frame.colour.assign(6 * 3 * 4, 0x80);
    frame.depth.assign(6 * 3, 16000);
    // Depth is indexed y * 6 + x, so 2 * 6 + 5 = 17 is the last pixel. A value on a limit is
    // cleared: 3200 becomes 0 while 3201 stays, and 35200 becomes 0 while 35199 stays.
    frame.depth[0] = 3200;
    frame.depth[2 * 6 + 5] = 35200;
    frame.depth[1 * 6 + 2] = 3201;
    frame.depth[1 * 6 + 3] = 35199;
    // Copied after the depths are set, so both frames have the same depth and differ in the colour
    // alone.
    KinectTestFrame withoutColour = frame;
    withoutColour.withColour = false;
    KinectStream stream;
    ASSERT_TRUE(stream.Open(WriteRecording(first, {frame, withoutColour}, "first.kinect")));
    const std::string path = m_temp / "clipped.kinect";
    ASSERT_TRUE(stream.SaveOptimised(path, 0.0f, 1.0f, 0, 2, 30));
    const std::vector<Fetched> decoded = DecodeSaved(path);
    ASSERT_EQ(decoded.size(), 2u);
    std::vector<uint16_t> depth = frame.depth;
    depth[0] = 0;
    depth[2 * 6 + 5] = 0;
    EXPECT_EQ(decoded[0].depth, depth);
    // A cleared depth pixel clears the colour at its own place and at its neighbours, diagonals
    // included. (0, 0) takes columns 0 and 1 of rows 0 and 1; (5, 2) takes columns 4 and 5 of rows
    // 1 and 2. A 'k' marks colour that has to survive.
    const char* kept[3] = {"00kkkk", "00kk00", "kkkk00"};
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 6; ++x)
        {
            uint32_t pixel = 0;
            std::memcpy(&pixel, decoded[0].colour.data() + (y * 6 + x) * 4, 4);
            EXPECT_EQ(pixel, kept[y][x] == 'k' ? 0x80808080u : 0u) << x << ", " << y;
        }
    // The frame without colour stays without: its block is empty, and it
    // plays white.
    const std::string saved = ReadWhole(path);
    EXPECT_EQ(TestSupport::KinectEntryOf(saved, 1).m_colourSize, 0u);
    EXPECT_EQ(decoded[1].colour, std::vector<uint8_t>(6 * 3 * 4, 0xFF));

    // Second generation: millimetres, 0 and 8000 are the limits.
    const DepthRecordingHeader second = KinectHeader(4, 2, 4, 424);
    // This header differs from m_small in its depth height of 424 alone, which is enough to bring
    // in the other limits. The first four depths are then set by hand, on and next to both limits.
    KinectTestFrame secondFrame = KinectPatternFrame(second, 1);
    secondFrame.depth[0] = 0;
    secondFrame.depth[1] = 1;
    secondFrame.depth[2] = 7999;
    secondFrame.depth[3] = 8000;
    KinectStream secondStream;
    ASSERT_TRUE(secondStream.Open(WriteRecording(second, {secondFrame}, "second.kinect")));
    ASSERT_TRUE(secondStream.SaveOptimised(path, 0.0f, 1.0f, 0, 1, 30));
    const std::vector<Fetched> secondDecoded = DecodeSaved(path);
    ASSERT_EQ(secondDecoded.size(), 1u);
    EXPECT_EQ(secondDecoded[0].depth[0], 0u);
    EXPECT_EQ(secondDecoded[0].depth[1], 1u);
    EXPECT_EQ(secondDecoded[0].depth[2], 7999u);
    EXPECT_EQ(secondDecoded[0].depth[3], 0u);
    EXPECT_EQ(secondDecoded[0].depth[4], secondFrame.depth[4]);
    // Checks the pattern itself: this value has to start above 8000 for the 0 below to prove the
    // clipping.
    EXPECT_GT(secondFrame.depth[100], 8000u);
    EXPECT_EQ(secondDecoded[0].depth[100], 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
