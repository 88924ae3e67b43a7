/*
 * Runs the exporters against a fake processor, started as a real child process, and a readback
 * handler without a GPU, then checks both ends of the exchange. A test sets up the fake, calls
 * Begin, captures frames and calls End; the fake meanwhile appends each block it reads to a
 * transcript, which the test splits into records and compares with what it sent. The transcript is
 * complete only after End, once the processor is gone. The mode, the transcript path and the
 * processor path are shared by the whole test process, so one fake must be set up before Begin and
 * outlive the export.
 */
#include "FXBase/Export/VideoProcessExporter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FXBase/Export/CustomQuicktimeVideoProcessExporter.h"
#include "FXBase/Export/DXVVideoProcessExporter.h"
#include "FXBase/Export/QuicktimeVideoProcessExporter.h"
#include "FXBase/Export/VideoProcessMessages.h"
#include "FXBase/Export/FakeReadbackHandler.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

using namespace Halvenmark;
using namespace Halvenmark::FXBase;
namespace Messages = FXBase::VideoProcessMessages;
using Messages::FourCC;
using TestSupport::FakeReadbackHandler;
using TestSupport::FramePattern;

namespace {

using Bytes = std::vector<uint8_t>;

// Points the exporters at the fake processor in the given mode for the
// lifetime of the object; the fake's transcript goes to a fresh folder.
class FakeProcessor
{
public:
    explicit FakeProcessor(const std::string& mode)
    {
        VideoProcessExporter::SetProcessorPath(HM_FAKE_VIDEO_PROCESSOR);
        // The child inherits the environment as it is when it starts, so the mode and the log path
        // have to be set before Begin. The last argument replaces a value that is already there.
        setenv("HM_FAKE_PROCESSOR_MODE", mode.c_str(), 1);
        setenv("HM_FAKE_PROCESSOR_LOG", TranscriptPath().c_str(), 1);
    }
    ~FakeProcessor()
    {
        unsetenv("HM_FAKE_PROCESSOR_MODE");
        unsetenv("HM_FAKE_PROCESSOR_LOG");
        // Clearing the path as well keeps a later test from starting the fake by accident with no
        // mode or log of its own.
        VideoProcessExporter::SetProcessorPath("");
    }

    std::string TranscriptPath() const { return m_folder / "transcript"; }
    const TestSupport::TempFolder& Folder() const { return m_folder; }

    // The records the fake wrote: the channel name, the start message, then
    // every frame block it read.
    std::vector<Bytes> Transcript() const
    {
        const std::string text = TestSupport::TempFolder::Read(TranscriptPath());
        std::vector<Bytes> records;
        size_t at = 0;
        // Each record is a 32-bit length in the machine's byte order and then that many bytes: a
        // bare end marker is stored as 4 + 12 bytes. A last record that was cut short is dropped
        // rather than read past the end of the text.
        while (at + 4 <= text.size())
        {
            uint32_t length = 0;
            std::memcpy(&length, text.data() + at, 4);
            at += 4;
            if (at + length > text.size())
                break;
            records.emplace_back(text.begin() + long(at), text.begin() + long(at + length));
            at += length;
        }
        return records;
    }

private:
    TestSupport::TempFolder m_folder;
};

struct FrameRecord
{
    uint32_t index;
    uint32_t length;
    uint32_t audioLength;
    Bytes data;
    Bytes audio;
};

// Splits a block into its 12-byte header, the frame bytes and the audio bytes. A record too short
// for a header gives all zeros. If the lengths in the header do not add up to the size of the
// record, they are still returned but both byte lists stay empty, so a comparison of the data
// fails instead of reading out of range.
FrameRecord ParseFrame(const Bytes& record)
{
    FrameRecord frame = {};
    if (record.size() < 12)
        return frame;
    frame.index = Messages::GetU32(record.data());
    frame.length = Messages::GetU32(record.data() + 4);
    frame.audioLength = Messages::GetU32(record.data() + 8);
    // Widening to size_t first keeps two large 32-bit lengths from wrapping round to a sum that
    // happens to match.
    if (record.size() == 12 + size_t(frame.length) + frame.audioLength)
    {
        frame.data.assign(record.begin() + 12, record.begin() + 12 + frame.length);
        frame.audio.assign(record.begin() + 12 + frame.length, record.end());
    }
    return frame;
}

bool IsEndMarker(const Bytes& record)
{
    const FrameRecord frame = ParseFrame(record);
    // The size is tested on its own because a header may announce zero lengths while more bytes
    // follow it.
    return record.size() == 12 && frame.index == 0xFFFFFFFFu && frame.length == 0 && frame.audioLength == 0;
}

// A frame block, not the channel name, the start message or the end marker.
bool IsFrame(const Bytes& record)
{
    const std::string prefix = "QuilmVideoProcess";
    const bool name = record.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), record.begin());
    // Start messages are told apart by their size alone, 8232 bytes. A test that uses this filter
    // must therefore not send a frame and audio of 8220 bytes together, since with the 12-byte
    // header that block would be skipped.
    return !name && record.size() >= 12 && record.size() != 8232 && !IsEndMarker(record);
}

// Entries of /dev/shm whose name contains the text.
int SharedNamesContaining(const std::string& text)
{
    // POSIX shared memory shows up as files in this folder on Linux, so a channel that was not
    // removed is found by its name. The count is also 0 when the folder cannot be opened.
    int count = 0;
    if (DIR* folder = opendir("/dev/shm"))
    {
        while (dirent* entry = readdir(folder))
            if (std::strstr(entry->d_name, text.c_str()))
                ++count;
        closedir(folder);
    }
    return count;
}

} // namespace

TEST(VideoProcessExporterTest, StartMessageFramesAudioAndEndMarkerReachTheProcessor)
{
    FakeProcessor fake("record");
    FakeReadbackHandler handler;
    // Frames 0 and 1 stay in flight, and the third capture is the first that has one to send.
    handler.m_latency = 2;
    QuicktimeVideoProcessExporter exporter;
    const std::string path = fake.Folder() / "clip.tmp";
    ASSERT_TRUE(exporter.Begin(path, &handler, 8, 4, 29.97, true, FourCC("jpeg"), 75, 5));
    EXPECT_EQ(handler.m_format, 0);
    EXPECT_EQ(exporter.GetOutputPath(), fake.Folder() / "clip.mov");

    // Frames leave two captures after they were taken.
    EXPECT_FALSE(exporter.CaptureFrame(&handler, 0));
    EXPECT_FALSE(exporter.CaptureFrame(&handler, 1));
    EXPECT_TRUE(exporter.CaptureFrame(&handler, 2));
    // A negative value and the largest positive one show that samples pass through as plain 32-bit
    // numbers, without scaling or clamping.
    const int32_t samples[3] = {1, -2, 0x7FFFFFFF};
    EXPECT_FALSE(exporter.AddAudioSamples(samples, 3));
    // This call captures frame 3 but sends frame 1, so the three samples travel with frame 1 and
    // not with the frame captured alongside them.
    EXPECT_TRUE(exporter.CaptureFrame(&handler, 3));
    EXPECT_EQ(exporter.GetPendingAudioCount(), 0u);
    exporter.End(&handler); // drains the two frames still in flight
    EXPECT_FALSE(exporter.HasFailed());
    EXPECT_EQ(exporter.GetProcessExitCode(), 0);
    // Two frames left during the captures and two more during End, which makes four.
    EXPECT_EQ(exporter.GetFrameCounter(), 4u);
    for (bool swap : handler.m_swaps)
        EXPECT_TRUE(swap);

    const std::vector<Bytes> records = fake.Transcript();
    // The channel name and the start message, four frames, and the end marker.
    ASSERT_EQ(records.size(), 2u + 4u + 1u);
    EXPECT_EQ(std::string(records[0].begin(), records[0].end()), exporter.GetChannelName());

    const Bytes& start = records[1];
    // The fixed fields take 40 bytes and the output path has 8192 bytes after them.
    ASSERT_EQ(start.size(), 8232u);
    // Compared byte by byte rather than through GetU32, so the order in memory is pinned without
    // relying on the helper that the fake and the tests share.
    const uint8_t magic[4] = {0x0D, 0xF0, 0xAD, 0xBA};
    EXPECT_EQ(std::memcmp(start.data(), magic, 4), 0);
    EXPECT_EQ(Messages::GetU32(&start[4]), 8u);
    EXPECT_EQ(Messages::GetU32(&start[8]), 4u);
    EXPECT_EQ(Messages::GetU32(&start[12]), 1u); // QuickTime
    const uint8_t codec[4] = {'g', 'e', 'p', 'j'}; // "jpeg" as a big-endian number, stored little-endian
    EXPECT_EQ(std::memcmp(&start[16], codec, 4), 0);
    EXPECT_EQ(Messages::GetU32(&start[20]), 75u);
    EXPECT_EQ(Messages::GetU32(&start[24]), 1u);
    EXPECT_EQ(Messages::GetU32(&start[28]), 5u);
    // Exact equality is right here: the rate is carried as a double and no arithmetic touches it.
    EXPECT_EQ(Messages::GetDouble(&start[32]), 29.97);
    EXPECT_STREQ(reinterpret_cast<const char*>(&start[40]), exporter.GetOutputPath().c_str());

    for (uint32_t n = 0; n < 4; ++n)
    {
        SCOPED_TRACE(n);
        const FrameRecord frame = ParseFrame(records[2 + n]);
        EXPECT_EQ(frame.index, n);
        EXPECT_EQ(frame.length, 8u * 4u * 4u);
        EXPECT_EQ(frame.data, FramePattern(n, 128));
        // The samples go with the block sent after they were added.
        EXPECT_EQ(frame.audioLength, n == 1 ? 12u : 0u);
    }
    // Record 3 is frame 1, since two records come before frame 0.
    const FrameRecord withAudio = ParseFrame(records[3]);
    ASSERT_EQ(withAudio.audio.size(), 12u);
    EXPECT_EQ(std::memcmp(withAudio.audio.data(), samples, 12), 0);
    EXPECT_TRUE(IsEndMarker(records.back()));
}

TEST(VideoProcessExporterTest, ExportersNameTheirOutputSizeTheirFramesAndSetUpTheReadback)
{
    // One row gives the arguments of Begin and what must come out: the path with its new ending,
    // the kind and codec in the start message, the bytes reserved for a frame and the format asked
    // of the readback. Block sizes round up in both directions: 1922 x 5 pixels are 481 x 2
    // blocks, and at 16 bytes each that is 15392 bytes. For "anim" and "uvan" the size is a bound
    // of 8 bytes a pixel, not what each frame takes.
    struct Case
    {
        int32_t type;
        const char* path;
        uint32_t width, height;
        uint32_t codec;
        // Type 3 keeps the path as given, with or without an ending. In "a.v2/clip" the dot
        // belongs to the folder, so the new ending is appended and the folder name stays whole.
        const char* output;
        uint32_t kind;
        uint32_t frameSize;
        int32_t readbackFormat;
        // Type 6 is given "hap1" yet sends 0: only the type 0 rows pass their codec on.
        uint32_t sentCodec;
    };
    const uint32_t hap1 = FourCC("hap1");
    // 1922 pixels across are 481 blocks.
    const Case cases[] = {
        {1, "a/clip.avi", 6, 2, 0, "a/clip.mov", 1, 48, 0, 0},
        {2, "a/clip.mov", 1922, 2, 0, "a/clip.avi", 2, 1922 * 2 * 4, 0, 0},
        {2, "a.v2/clip", 4, 4, 0, "a.v2/clip.avi", 2, 64, 0, 0},
        {3, "a/frame.png", 4, 4, 0, "a/frame.png", 3, 64, 0, 0},
        {3, "a/frame", 4, 4, 0, "a/frame", 3, 64, 0, 0},
        {4, "a/anim.mov", 4, 4, 0, "a/anim.gif", 4, 64, 1, 0},
        {5, "a/clip.x", 4, 4, 0, "a/clip.avi", 5, 64, 0, 0},
        {6, "a/clip.mov", 1922, 8, hap1, "a/clip.dxv", 6, 481 * 2 * 8, 1, 0},
        {0, "a/clip.avi", 1922, 4, FourCC("dxdi"), "a/clip.mov", 0, 481 * 8, 1, FourCC("dxdi")},
        {0, "a/clip", 1922, 4, hap1, "a/clip.mov", 0, 481 * 8, 1, hap1},
        {0, "a/clip", 1922, 5, FourCC("hapa"), "a/clip.mov", 0, 481 * 2 * 16, 2, FourCC("hapa")},
        {0, "a/clip", 8, 8, FourCC("hapq"), "a/clip.mov", 0, 4 * 16, 3, FourCC("hapq")},
        {0, "a/clip", 8, 8, FourCC("anim"), "a/clip.mov", 0, 8 * 8 * 8, 4, FourCC("anim")},
        {0, "a/clip", 8, 8, FourCC("uvan"), "a/clip.mov", 0, 8 * 8 * 8, 4, FourCC("uvan")},
        {0, "a/clip", 8, 8, FourCC("jpeg"), "a/clip.mov", 0, 8 * 8 * 4, 0, FourCC("jpeg")},
        {0, "a/clip", 8, 8, FourCC("png "), "a/clip.mov", 0, 8 * 8 * 4, 0, FourCC("png ")},
        {0, "a/clip", 8, 8, FourCC("vzq4"), "a/clip.mov", 0, 4 * 8, 5, FourCC("vzq4")},
        {0, "a/clip", 8, 8, FourCC("vkrt"), "a/clip.mov", 0, 8 * 8 * 4, 4, FourCC("vkrt")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.path + " " + Messages::FourCCText(c.codec));
        // A new fake for each row gives a new transcript, so the record count below covers that
        // one export.
        FakeProcessor fake("record");
        FakeReadbackHandler handler;
        std::unique_ptr<VideoProcessExporter> exporter = VideoProcessExporter::Create(c.type);
        ASSERT_TRUE(exporter);
        const std::string folder = fake.Folder().Path() + "/";
        ASSERT_TRUE(exporter->Begin(folder + c.path, &handler, c.width, c.height, 25.0, false, c.codec, 50, 0));
        EXPECT_EQ(exporter->GetOutputPath(), folder + c.output);
        EXPECT_EQ(exporter->GetFrameSize(), c.frameSize);
        EXPECT_EQ(handler.m_format, c.readbackFormat);
        exporter->End(&handler);
        EXPECT_FALSE(exporter->HasFailed());

        const std::vector<Bytes> records = fake.Transcript();
        // Nothing was captured, so only the channel name, the start message and the end marker
        // arrive.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(Messages::GetU32(&records[1][12]), c.kind);
        EXPECT_EQ(Messages::GetU32(&records[1][16]), c.sentCodec);
        EXPECT_TRUE(IsEndMarker(records[2]));
    }
    // The valid types run from 0 to 6; these two lie just outside either end.
    EXPECT_EQ(VideoProcessExporter::Create(7), nullptr);
    EXPECT_EQ(VideoProcessExporter::Create(-1), nullptr);
}

TEST(VideoProcessExporterTest, ImageSequenceWaitsForEachFrameWhileMoviesLetFramesTrail)
{
    FakeProcessor fake("record");
    for (int32_t type : {1, 3})
    {
        SCOPED_TRACE(type);
        FakeReadbackHandler handler;
        // A read that does not wait finds nothing after one capture, because 1 is not above 3.
        // Type 3 getting its frame at once therefore proves that it asked for a waiting read.
        handler.m_latency = 3;
        std::unique_ptr<VideoProcessExporter> exporter = VideoProcessExporter::Create(type);
        ASSERT_TRUE(exporter->Begin(fake.Folder() / "seq.png", &handler, 4, 4, 30.0, false, 0, 0, 0));
        EXPECT_EQ(exporter->CaptureFrame(&handler, 0), type == 3);
        EXPECT_EQ(exporter->GetFrameCounter(), type == 3 ? 1u : 0u);
        exporter->End(&handler);
        // For the movie, End fetches the trailing frame and counts it; for the image sequence
        // nothing is left to fetch.
        EXPECT_EQ(exporter->GetFrameCounter(), 1u);
        EXPECT_FALSE(exporter->HasFailed());
    }
}

TEST(VideoProcessExporterTest, CustomCodecsCaptureAndSendTheirOwnForm)
{
    // All the exporters below write to one transcript, since the fake opens it for appending. Each
    // is ended before the next begins, which keeps the records in the order checked at the end.
    FakeProcessor fake("record");
    {
        // Block codecs capture without alpha; the DXV exporter passes its flag.
        FakeReadbackHandler handler;
        CustomQuicktimeVideoProcessExporter hap;
        ASSERT_TRUE(hap.Begin(fake.Folder() / "hap", &handler, 8, 8, 30.0, true, FourCC("hapa"), 0, 0));
        EXPECT_TRUE(hap.CaptureFrame(&handler, 0));
        hap.End(&handler);
        DXVVideoProcessExporter dxv;
        ASSERT_TRUE(dxv.Begin(fake.Folder() / "dxv", &handler, 8, 8, 30.0, true, 0, 0, 0));
        EXPECT_TRUE(dxv.CaptureFrame(&handler, 0));
        dxv.End(&handler);
        // Both exporters were begun with alpha set, so the first flag shows that the block codec
        // drops it on its own account.
        EXPECT_EQ(handler.m_alphaFlags, (std::vector<bool>{false, true}));
    }
    {
        // PNG and JPEG read without the red-blue exchange.
        FakeReadbackHandler handler;
        CustomQuicktimeVideoProcessExporter png;
        ASSERT_TRUE(png.Begin(fake.Folder() / "png", &handler, 4, 4, 30.0, false, FourCC("png "), 0, 0));
        EXPECT_TRUE(png.CaptureFrame(&handler, 0));
        png.End(&handler);
        ASSERT_FALSE(handler.m_swaps.empty());
        EXPECT_FALSE(handler.m_swaps[0]);
    }
    {
        // H.264 is the handler's own business: it gets the path as given,
        // and nothing is captured for the processor.
        FakeReadbackHandler handler;
        CustomQuicktimeVideoProcessExporter h264;
        // The ending is deliberately not ".mov": the other codecs of this exporter replace it, and
        // here it has to arrive unchanged.
        const std::string given = fake.Folder() / "movie.mp4";
        ASSERT_TRUE(h264.Begin(given, &handler, 16, 16, 30.0, false, FourCC("h264"), 0, 0));
        EXPECT_EQ(handler.m_h264Path, given);
        EXPECT_FALSE(h264.CaptureFrame(&handler, 0));
        EXPECT_TRUE(handler.m_inFlight.empty());
        h264.End(&handler);
        EXPECT_FALSE(h264.HasFailed());

        FakeReadbackHandler refusing;
        refusing.m_h264Answer = false;
        CustomQuicktimeVideoProcessExporter refused;
        EXPECT_FALSE(refused.Begin(given, &refusing, 16, 16, 30.0, false, FourCC("h264"), 0, 0));
        EXPECT_FALSE(refused.IsProcessRunning());
    }
    {
        // Variable-size frames go with their own size, never past the bound.
        FakeReadbackHandler handler;
        CustomQuicktimeVideoProcessExporter anim;
        ASSERT_TRUE(anim.Begin(fake.Folder() / "anim", &handler, 4, 4, 30.0, false, FourCC("anim"), 0, 0));
        // The bound for 4 x 4 pixels is 4 * 4 * 8 = 128 bytes, so 37 fits, and the block must
        // carry 37 rather than 128. The size is changed after Begin because the fake handler reads
        // it at each capture.
        handler.m_variableSize = 37;
        EXPECT_TRUE(anim.CaptureFrame(&handler, 0));
        // 129 bytes, one past the bound. The frame is dropped and not counted, but the export
        // itself goes on and ends normally.
        handler.m_variableSize = 4 * 4 * 8 + 1;
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(anim.CaptureFrame(&handler, 1));
        EXPECT_TRUE(reports.Contains("exceeds its bound"));
        EXPECT_EQ(anim.GetFrameCounter(), 1u);
        anim.End(&handler);
        EXPECT_FALSE(anim.HasFailed());
    }
    const std::vector<Bytes> records = fake.Transcript();
    std::vector<uint32_t> lengths;
    // Names, start messages and end markers of several exports are mixed in here, so only real
    // frames are kept.
    for (const Bytes& record : records)
        if (IsFrame(record))
            lengths.push_back(ParseFrame(record).length);
    // hapa: 4 blocks of 16 bytes; DXV: 4 blocks of 8; PNG: 4 x 4 x 4; anim: 37.
    EXPECT_EQ(lengths, (std::vector<uint32_t>{64, 32, 64, 37}));
}

TEST(VideoProcessExporterTest, AudioBeyondOneFramesRoomIsNotSent)
{
    FakeProcessor fake("record");
    FakeReadbackHandler handler;
    QuicktimeVideoProcessExporter exporter;
    ASSERT_TRUE(exporter.Begin(fake.Folder() / "a.mov", &handler, 4, 4, 30.0, false, 0, 0, 0));
    // The room after the header and the frame holds 262143 samples.
    const std::vector<int32_t> fits(262143, 7);
    // One sample more than fits: 262144 * 4 = 1048576 bytes against 1048572 for the largest list
    // that does.
    const std::vector<int32_t> tooMany(262144, 9);
    exporter.AddAudioSamples(fits.data(), uint32_t(fits.size()));
    EXPECT_TRUE(exporter.CaptureFrame(&handler, 0));
    {
        TestSupport::ReportCapture reports;
        exporter.AddAudioSamples(tooMany.data(), uint32_t(tooMany.size()));
        // The frame still goes out, just without sound, so a burst of audio costs no picture.
        EXPECT_TRUE(exporter.CaptureFrame(&handler, 1));
        EXPECT_TRUE(reports.Contains("do not fit one frame"));
    }
    // The samples that did not fit are discarded, not kept for the next frame, where they would
    // fail again.
    EXPECT_EQ(exporter.GetPendingAudioCount(), 0u);
    exporter.End(&handler);
    const std::vector<Bytes> records = fake.Transcript();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(ParseFrame(records[2]).audioLength, 262143u * 4u);
    EXPECT_EQ(ParseFrame(records[3]).audioLength, 0u);
}

TEST(VideoProcessExporterTest, InvalidCustomCodecFailsBeforeAnyChannel)
{
    FakeProcessor fake("record");
    FakeReadbackHandler handler;
    CustomQuicktimeVideoProcessExporter exporter;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(exporter.Begin(fake.Folder() / "x.mov", &handler, 8, 8, 30.0, false, FourCC("abcd"), 0, 0));
    EXPECT_TRUE(reports.Contains("Quicktime GPU Exporter: invalid codec."));
    // The codec is checked before the readback is opened, so a refused Begin leaves the handler
    // untouched.
    EXPECT_EQ(handler.m_opens, 0);
    EXPECT_FALSE(exporter.IsProcessRunning());
    // The exporter has its name even though Begin failed, which lets the test look for a leftover
    // channel.
    EXPECT_EQ(SharedNamesContaining(exporter.GetChannelName()), 0);
    exporter.End(&handler); // harmless after a failed Begin
}

TEST(VideoProcessExporterTest, ProcessorThatNeverAnswersFailsTheExportAndEndSendsNoMarker)
{
    FakeProcessor fake("silent");
    FakeReadbackHandler handler;
    QuicktimeVideoProcessExporter exporter;
    ASSERT_TRUE(exporter.Begin(fake.Folder() / "a.mov", &handler, 4, 4, 30.0, false, 0, 0, 0));
    TestSupport::ReportCapture reports;
    // The start message is answered, so the first frame goes out; its answer
    // never comes. The short limit is set only once the processor has
    // answered, so a slow start of the stand-in cannot trip it.
    EXPECT_TRUE(exporter.CaptureFrame(&handler, 0));
    exporter.SetTimeoutMs(200);
    // Before writing frame 1 the exporter has to wait for the answer to frame 0, and this is where
    // the 200 ms run out.
    EXPECT_FALSE(exporter.CaptureFrame(&handler, 1));
    EXPECT_TRUE(exporter.HasFailed());
    EXPECT_TRUE(reports.Contains("did not answer within 200 ms"));
    // Later frames do not wait out the time-out again; the counter still moves.
    EXPECT_FALSE(exporter.CaptureFrame(&handler, 2));
    // All three captures count, although only frame 0 was sent.
    EXPECT_EQ(exporter.GetFrameCounter(), 3u);
    exporter.End(&handler);
    EXPECT_FALSE(exporter.IsProcessRunning());
    EXPECT_TRUE(reports.Contains("did not finish; it was ended"));
    EXPECT_EQ(SharedNamesContaining(exporter.GetChannelName()), 0);
    // The transcript is read after End has ended the processor, so no marker can still arrive
    // behind this check.
    for (const Bytes& record : fake.Transcript())
        EXPECT_FALSE(IsEndMarker(record));
}

TEST(VideoProcessExporterTest, ProcessorThatExitsFailsTheExportAtOnceWithItsCode)
{
    // The 20 s limit stays: the wait ends because the processor has.
    FakeProcessor fake("exit=4");
    FakeReadbackHandler handler;
    GifVideoProcessExporter exporter;
    // Begin succeeds because it does not wait for the start message to be answered; the exit comes
    // to light at the first capture.
    ASSERT_TRUE(exporter.Begin(fake.Folder() / "a.gif", &handler, 4, 4, 30.0, false, 0, 0, 0));
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(exporter.CaptureFrame(&handler, 0));
    EXPECT_TRUE(exporter.HasFailed());
    // The code is already known before End is called.
    EXPECT_EQ(exporter.GetProcessExitCode(), 4);
    EXPECT_TRUE(reports.Contains("exit code 4 (export type or codec not supported)"));
    exporter.End(&handler);
    EXPECT_FALSE(exporter.IsProcessRunning());
}

TEST(VideoProcessExporterTest, MissingProcessorFailsBeginAndLeavesNoChannel)
{
    FakeProcessor fake("record");
    // Replaces the path that the fake has just set. The folder is new, so nothing of that name
    // exists in it, and the fake's destructor clears the path again.
    VideoProcessExporter::SetProcessorPath(fake.Folder() / "no-such-processor");
    FakeReadbackHandler handler;
    AviVideoProcessExporter exporter;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(exporter.Begin(fake.Folder() / "a.avi", &handler, 4, 4, 30.0, false, 0, 0, 0));
    EXPECT_TRUE(reports.Contains("Couldn't start process 2"));
    EXPECT_EQ(SharedNamesContaining(exporter.GetChannelName()), 0);
}

TEST(VideoProcessExporterTest, ChannelNamesCountExportersFromZero)
{
    // In a fresh process, so that no earlier exporter has taken a number.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The numbers are handed out on construction, without any Begin. The child exits with 0 only
    // if the first exporter got 0 and the second got 1; the underscore in the prefix keeps 1 from
    // matching 10.
    EXPECT_EXIT(
        {
            QuicktimeVideoProcessExporter first;
            GifVideoProcessExporter second;
            const bool ok = first.GetChannelName().rfind("QuilmVideoProcess0_", 0) == 0 &&
                            second.GetChannelName().rfind("QuilmVideoProcess1_", 0) == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VideoProcessExporterTest, CodecQueryReadsBoundedNamesAndRefusesHugeCounts)
{
    // A count of up to 16384 is accepted, and reading then stops at the last name that fits the
    // block. One more is refused outright, as is 4294967295, the largest 32-bit value, which would
    // be -1 if taken as signed. The "exit" row covers a processor that leaves without answering.
    struct Case
    {
        const char* mode;
        bool answered;
        size_t names;
    };
    // 16384 names do not fit the block: the 1015 that do are read.
    const Case cases[] = {{"codecs=3", true, 3}, {"codecs=16384", true, 1015}, {"codecs=16385", false, 0},
                          {"codecs=4294967295", false, 0}, {"exit=6", false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        FakeProcessor fake(c.mode);
        // The old entry must be gone after every query, including the refused ones, which are
        // expected to leave an empty list.
        std::vector<std::string> names = {"stale"};
        EXPECT_EQ(VideoProcessExporter::GetQuicktimeCodecs(names), c.answered);
        ASSERT_EQ(names.size(), c.names);
        if (c.names >= 3)
        {
            EXPECT_EQ(names[0], "png ");
            EXPECT_EQ(names[1], std::string(1024, 'x')); // no terminating zero: cut at its field
            EXPECT_EQ(names[2], "name2");
        }
        const std::vector<Bytes> records = fake.Transcript();
        ASSERT_GE(records.size(), 2u);
        // A query opens with a different number from an export's start message, while the kind
        // stays 1 for QuickTime and the path is empty.
        EXPECT_EQ(Messages::GetU32(&records[1][0]), 0xC0DEC5u);
        EXPECT_EQ(Messages::GetU32(&records[1][12]), 1u);
        EXPECT_EQ(records[1][40], 0);
    }
}

TEST(VideoProcessExporterTest, BeginRefusesPathsWithoutRoomForTheirZeroAndASecondBegin)
{
    FakeProcessor fake("record");
    FakeReadbackHandler handler;
    ImageSeqVideoProcessExporter exporter;
    TestSupport::ReportCapture reports;
    // The folder, one slash and the filling add up to 8192: for a folder of 20 characters the
    // filling is 8171. Without its last character the path is 8191 long and fills the field
    // exactly together with its zero.
    const std::string tooLong = fake.Folder().Path() + "/" + std::string(8192 - fake.Folder().Path().size() - 1, 'p');
    ASSERT_EQ(tooLong.size(), 8192u);
    EXPECT_FALSE(exporter.Begin(tooLong, &handler, 4, 4, 30.0, false, 0, 0, 0));
    EXPECT_FALSE(exporter.IsProcessRunning());
    // The path fits this time, so the width of 0 is the only reason to refuse.
    EXPECT_FALSE(exporter.Begin(tooLong.substr(0, 8191), &handler, 0, 4, 30.0, false, 0, 0, 0)); // no pixels

    // The same exporter can still begin after two refusals. It is one that keeps its path as
    // given; a changed ending would alter the length being tested.
    ASSERT_TRUE(exporter.Begin(tooLong.substr(0, 8191), &handler, 4, 4, 30.0, false, 0, 0, 0));
    EXPECT_FALSE(exporter.Begin(fake.Folder() / "b.png", &handler, 4, 4, 30.0, false, 0, 0, 0));
    EXPECT_TRUE(reports.Contains("already begun"));
    exporter.End(&handler);
    // The refused second Begin must not disturb the running export: it ends without failure, and
    // its three records carry the first path.
    EXPECT_FALSE(exporter.HasFailed());
    const std::vector<Bytes> records = fake.Transcript();
    ASSERT_EQ(records.size(), 3u);
    // Building the string from a bare pointer stops at the first zero, so this also shows that the
    // longest path kept its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&records[1][40])), tooLong.substr(0, 8191));
}
