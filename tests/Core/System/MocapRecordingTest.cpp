/*
 * Checks loading, frame lookup and writing of motion recordings, mostly in memory. RecordingBytes
 * builds a file image whose header can be made to disagree with its frames, and LoadBytes runs it
 * through the loader by way of a MemStream. The lookup tests compare FindFrame with answers worked
 * out by hand or by a linear search. The last test writes frames, checks the raw header and size,
 * and reads everything back.
 */
#include "Core/System/MocapRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "Core/File/MemStream.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

// A recording file's bytes: header, then frames whose first value is their
// index and whose stamps are the given ones.
std::vector<uint8_t> RecordingBytes(const std::vector<double>& stamps, uint32_t magic = MocapRecording::kMagic,
                                    int32_t countInHeader = -1)
{
    // A negative countInHeader means the true number of frames; any other value is written as
    // given, so a test can promise more frames than it stores.
    const uint32_t header[4] = {magic,
                                countInHeader < 0 ? static_cast<uint32_t>(stamps.size())
                                                  : static_cast<uint32_t>(countInHeader),
                                0, 0};
    std::vector<uint8_t> bytes(sizeof(header) + stamps.size() * sizeof(MocapFrameRecord), 0);
    std::memcpy(bytes.data(), header, sizeof(header));
    for (size_t i = 0; i < stamps.size(); ++i)
    {
        MocapFrameRecord frame{};
        frame.m_joints[0].x = static_cast<float>(i);
        frame.m_time = stamps[i];
        std::memcpy(bytes.data() + sizeof(header) + i * sizeof(MocapFrameRecord), &frame, sizeof(frame));
    }
    return bytes;
}

bool LoadBytes(MocapRecording& recording, std::vector<uint8_t>& bytes)
{
    MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    // The stream ends with this call, so loading has to be complete when it returns.
    return recording.LoadFromStream(stream);
}

TEST(MocapRecordingTest, FindFrameLoopsOverTheDuration)
{
    std::vector<uint8_t> bytes = RecordingBytes({0, 1, 2, 3});
    MocapRecording recording;
    ASSERT_TRUE(LoadBytes(recording, bytes));
    // The duration is the last frame's stamp, 3, and not the number of frames, 4.
    EXPECT_EQ(recording.GetDuration(), 3.0);
    EXPECT_EQ(recording.GetFrame(2)->m_joints[0].x, 2.0f);
    // Times wrap at the duration: 4.5 becomes 1.5 and gives frame 1, and 3.0 becomes 0 and gives
    // frame 0. A time between stamps takes the earlier frame, so 2.9 gives 2, and a negative time
    // gives frame 0.
    const struct
    {
        double time;
        int32_t frame;
    } cases[] = {{1.5, 1}, {2.9, 2}, {3.0, 0}, {4.5, 1}, {0.0, 0}, {1.0, 1}, {-0.5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(recording.FindFrame(c.time), c.frame) << c.time;
}

TEST(MocapRecordingTest, BisectionAgreesWithLinearSearch)
{
    // Uneven stamps, some repeated, so the bisection has real work.
    std::vector<double> stamps;
    double t = 0.0;
    for (int i = 0; i < 500; ++i)
    {
        stamps.push_back(t);
        // Every seventh step adds nothing, which repeats a stamp; the others add between 0.01 and
        // 0.05.
        t += (i % 7 == 0) ? 0.0 : 0.01 * (1 + i % 5);
    }
    std::vector<uint8_t> bytes = RecordingBytes(stamps);
    MocapRecording recording;
    ASSERT_TRUE(LoadBytes(recording, bytes));
    const double duration = recording.GetDuration();
    // Covers two durations in steps of 1/997 of one, so both the first pass and the wrapped one
    // are searched.
    for (double time = 0.0; time < 2.0 * duration; time += duration / 997.0)
    {
        const double local = std::fmod(time, duration);
        int32_t expected = 0;
        // Goes through all frames without stopping early, so among equal stamps the last one wins;
        // the bisection has to settle on the same one.
        for (int32_t i = 0; i < static_cast<int32_t>(stamps.size()); ++i)
            if (stamps[static_cast<size_t>(i)] <= local)
                expected = i;
        EXPECT_EQ(recording.FindFrame(time), expected) << time;
    }
}

TEST(MocapRecordingTest, EmptyAndSingleFrameRecordings)
{
    MocapRecording recording;
    EXPECT_EQ(recording.GetDuration(), 0.0);
    // Without frames the answer is still 0, so a caller cannot tell from the index alone that a
    // frame exists.
    EXPECT_EQ(recording.FindFrame(1.0), 0);
    std::vector<uint8_t> bytes = RecordingBytes({0.5});
    ASSERT_TRUE(LoadBytes(recording, bytes));
    // The duration is 0.5, so 7.0 wraps to 0, which is before the only stamp; the answer is frame
    // 0 all the same.
    EXPECT_EQ(recording.FindFrame(7.0), 0);
    // Two frames stamped 0 have no duration to loop over.
    bytes = RecordingBytes({0.0, 0.0});
    ASSERT_TRUE(LoadBytes(recording, bytes));
    // A remainder by a zero duration is not a number, so this case cannot go through the usual
    // wrapping.
    EXPECT_EQ(recording.FindFrame(1.0), 0);
}

TEST(MocapRecordingTest, RefusesFilesThatDisagreeWithTheirHeader)
{
    struct Case
    {
        const char* label;
        std::vector<uint8_t> bytes;
        bool ok;
        // Frames left after the load. A wrong magic returns false yet leaves both frames in place,
        // while a count larger than the stored data leaves none.
        int32_t frames;
    };
    std::vector<uint8_t> shortHeader = RecordingBytes({});
    // Cuts the 16-byte header to 10 bytes, so it cannot be read in full.
    shortHeader.resize(10);
    const Case cases[] = {
        {"wrong magic keeps the frames", RecordingBytes({0, 1}, 0x12345678), false, 2},
        {"more frames promised than stored", RecordingBytes({0, 1}, MocapRecording::kMagic, 3), false, 0},
        {"huge frame count", RecordingBytes({0}, MocapRecording::kMagic, 0x7fffffff), false, 0},
        {"truncated header", shortHeader, false, 0},
        {"no frames", RecordingBytes({}), true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A modifiable copy, since the cases are const and LoadBytes takes a non-const reference.
        std::vector<uint8_t> bytes = c.bytes;
        TestSupport::ReportCapture capture;
        MocapRecording recording;
        EXPECT_EQ(LoadBytes(recording, bytes), c.ok);
        EXPECT_EQ(recording.GetNumFrames(), c.frames);
        // A refused file is reported exactly once, and an empty but valid one not at all.
        EXPECT_EQ(capture.Count(), c.ok ? 0u : 1u);
    }
}

TEST(MocapRecordingTest, LoadsFromFile)
{
    // The process id keeps test runs going on at the same time from sharing one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("recording_" + std::to_string(::getpid()) + ".mocap");
    const std::vector<uint8_t> bytes = RecordingBytes({0.0, 0.5, 1.0});
    {
        // The block closes the file, which flushes its bytes before Load opens the path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    MocapRecording recording;
    EXPECT_TRUE(recording.Load(path.string()));
    EXPECT_EQ(recording.GetNumFrames(), 3);
    EXPECT_EQ(recording.FindFrame(0.75), 1);
    std::filesystem::remove(path);

    TestSupport::ReportCapture capture;
    EXPECT_FALSE(recording.Load(path.string()));
    // A file that cannot be opened also drops the three frames of the earlier load.
    EXPECT_EQ(recording.GetNumFrames(), 0);
}

// What the suit reader writes when a recording stops: a 16-byte header
// (magic, count, 3, 0) and the frames, which read back bit for bit.
TEST(MocapRecordingTest, WrittenRecordingsHoldTheirHeaderAndFramesAndReadBack)
{
    // A count of 0 writes a bare header, which must read back as a valid, empty recording.
    for (const int32_t count : {0, 1, 3})
    {
        SCOPED_TRACE(count);
        std::vector<MocapFrameRecord> frames(static_cast<size_t>(count));
        for (int32_t f = 0; f < count; ++f)
        {
            for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
                frames[size_t(f)].m_joints[bone] = {float(f), float(bone), 1.0f, 2.0f, 3.0f, float(f + bone)};
            frames[size_t(f)].m_time = 0.0125 * f;
        }
        MemStream stream;
        ASSERT_TRUE(MocapRecording::Write(stream, frames.data(), count));
        // 16 header bytes plus 1424 for each frame: three frames make 4288.
        ASSERT_EQ(stream.GetSize(), 16u + 1424u * uint64_t(count));
        int32_t header[4] = {};
        std::memcpy(header, stream.GetData(), sizeof(header));
        EXPECT_EQ(uint32_t(header[0]), 0x10001001u);
        EXPECT_EQ(header[1], count);
        EXPECT_EQ(header[2], 3);
        EXPECT_EQ(header[3], 0);

        (void)stream.Seek(0, Stream::kSeekStart);
        MocapRecording recording;
        ASSERT_TRUE(recording.LoadFromStream(stream));
        ASSERT_EQ(recording.GetNumFrames(), count);
        for (int32_t f = 0; f < count; ++f)
            EXPECT_EQ(std::memcmp(recording.GetFrame(f), &frames[size_t(f)], sizeof(MocapFrameRecord)), 0) << f;
        // The last stamp is the duration: 0.0125 x 2 = 0.025 for three frames. Calling back() on
        // an empty vector is undefined, so a count of 0 is handled apart.
        EXPECT_EQ(recording.GetDuration(), count == 0 ? 0.0 : frames.back().m_time);
    }
}

} // namespace
} // namespace Halvenmark::Core
