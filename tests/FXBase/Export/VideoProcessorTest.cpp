// The real video processor, driven through the exporters; its files are
// checked with ffprobe and libpng.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Video/MovFile.h"
#include "Core/Video/VideoCodecGlue.h"
#include "FXBase/Export/CustomQuicktimeVideoProcessExporter.h"
#include "FXBase/Export/QuicktimeVideoProcessExporter.h"
#include "FXBase/Export/FakeReadbackHandler.h"
#include "FXBase/Export/VideoProcessMessages.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/VideoStreamWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/Tools.h"
#include "TestPaths.h"

using namespace Halvenmark;
using namespace Halvenmark::FXBase;
namespace Messages = FXBase::VideoProcessMessages;
using Messages::FourCC;
using TestSupport::FakeReadbackHandler;
using TestSupport::FramePattern;

namespace {

// A frame is 64 x 64 x 4 = 16384 bytes. The ffprobe checks below compare with the texts "64" and
// "16", so a change to either constant has to be made in those texts as well.
constexpr uint32_t kSide = 64;
constexpr uint32_t kFrames = 16;

// Points the exporters at the built processor for one test. The path is set through a static call
// and is shared by the whole process, so the destructor replaces it even when a failed ASSERT
// leaves the test early. Declared first in a test, the object is destroyed after the exporters
// that use it.
class RealProcessor
{
public:
    RealProcessor() { VideoProcessExporter::SetProcessorPath(HM_VIDEO_PROCESSOR); }
    ~RealProcessor() { VideoProcessExporter::SetProcessorPath(""); }
};

// Runs a whole export of 16 frames of 64 x 64; false when any step failed.
bool Export(VideoProcessExporter& exporter, FakeReadbackHandler& handler, const std::string& path, uint32_t codec,
            bool alpha)
{
    if (!exporter.Begin(path, &handler, kSide, kSide, 25.0, alpha, codec, 90, 0))
        return false;
    // The result of a single capture is dropped on purpose: a failure is judged after the loop,
    // from the exporter's failed flag and its frame counter, which must have reached 16.
    for (uint32_t n = 0; n < kFrames; ++n)
        (void)exporter.CaptureFrame(&handler, int32_t(n));
    // The verdict is read after End, so a failure that shows up only while the export is being
    // finished counts too.
    exporter.End(&handler);
    return !exporter.HasFailed() && exporter.GetFrameCounter() == kFrames;
}

// Values stay as the text ffprobe prints. A key missing from its output leaves its field empty,
// which fails the caller's comparison instead of passing for a number.
struct Probe
{
    std::string codec;
    std::string width;
    std::string height;
    std::string frames;
};

// ffprobe's view of the first video stream, frames counted by decoding.
Probe ProbeFile(const std::string& input, const char* demuxer = nullptr)
{
    std::string out;
    // -count_frames is what makes ffprobe fill in nb_read_frames, and noprint_wrappers leaves bare
    // key=value lines for the loop below. A named demuxer is forced with -f, which the numbered
    // image pattern needs.
    const std::string command = std::string("ffprobe -v error -count_frames -select_streams v:0 ") +
                                (demuxer ? std::string("-f ") + demuxer + " " : "") +
                                "-show_entries stream=codec_name,width,height,nb_read_frames "
                                "-of default=noprint_wrappers=1 " +
                                TestSupport::Quote(input);
    // The tool's own result is not looked at. With no output the loop does not run and the
    // returned fields are all empty.
    TestSupport::RunTool(command, &out);
    Probe probe;
    size_t at = 0;
    while (at < out.size())
    {
        // A last line without a newline ends at the end of the text. For "width=64\n" end is 8,
        // the line splits at 5 into "width" and "64", and the next search starts at 9, past the
        // newline.
        const size_t end = out.find('\n', at) == std::string::npos ? out.size() : out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
        {
            const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
            if (key == "codec_name")
                probe.codec = value;
            else if (key == "width")
                probe.width = value;
            else if (key == "height")
                probe.height = value;
            else if (key == "nb_read_frames")
                probe.frames = value;
        }
        at = end + 1;
    }
    return probe;
}

// Reads a whole PNG through libpng's simplified interface as 8-bit RGBA, top row first and without
// padding between rows. The outputs are meaningful only when it answers true.
bool DecodePng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height)
{
    png_image image = {};
    // libpng checks the version before it reads anything, so it has to be set ahead of the begin
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format is set between begin and finish: it asks libpng to convert whatever the file
    // holds, and PNG_IMAGE_SIZE below is computed from it. A 64 x 64 image then takes 16384 bytes.
    image.format = PNG_FORMAT_RGBA;
    width = image.width;
    height = image.height;
    rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

using Bytes = std::vector<uint8_t>;

// The block always has the full fixed message size, however short the path in it is, so a test can
// overwrite any part of it afterwards.
Bytes StartBytes(const Messages::StartMessage& start)
{
    Bytes bytes(Messages::kStartMessageSize);
    start.Encode(bytes.data());
    return bytes;
}

// Lays out a frame block: three 32-bit numbers (index, picture length, audio length), then filler
// for both parts. FrameBytes(0, 64, 0) is 76 bytes long. The lengths are written as given, so a
// test can claim sizes that the processor has to refuse.
Bytes FrameBytes(uint32_t index, uint32_t length, uint32_t audioLength)
{
    Bytes bytes(12 + size_t(length) + audioLength, 0x5A);
    Messages::PutU32(bytes.data(), index);
    Messages::PutU32(bytes.data() + 4, length);
    Messages::PutU32(bytes.data() + 8, audioLength);
    return bytes;
}

// Hands the blocks to the real processor one by one, each after the answer
// to the one before, and answers its exit code.
int RunProcessorOn(const std::vector<Bytes>& blocks, uint64_t blockSize)
{
    // The negative answers -100, -101 and -102 stand for trouble on the test's side (no channel,
    // no process, no end in time), which keeps them apart from the exit codes the cases expect.
    Platform::VideoStreamWriter channel;
    const std::string name = Platform::VideoStreamWriter::MakeChannelName(900);
    // The channel must exist before the process starts, as the process is handed nothing but its
    // name.
    if (!channel.Open(name, blockSize))
        return -100;
    int error = 0;
    const int processId = Platform::ChildProcess::Start(HM_VIDEO_PROCESSOR, {name}, error);
    if (processId <= 0)
        return -101;
    channel.WatchProcess(processId);
    for (const Bytes& block : blocks)
    {
        // Cut to the block, as the layout's own length fields may not be.
        const uint64_t length = block.size() < blockSize ? block.size() : blockSize;
        // A failed write or wait is no error here: a processor that refuses a block ends without
        // taking more, and its exit code, read below, is the result the test is after.
        if (!channel.Write(block.data(), length) || !channel.WaitForConsumed())
            break;
    }
    channel.Close();
    // The channel is asked first, since it may have noticed the end of the process while waiting
    // for a block. Otherwise the process is waited for here.
    if (channel.HasWatchedProcessEnded())
        return channel.GetWatchedExitStatus();
    int exitCode = -1;
    if (!Platform::ChildProcess::WaitForExit(processId, Platform::VideoStreamWriter::kDefaultTimeoutMs, exitCode))
    {
        // A processor that does not end in time is killed so that it cannot outlive the test.
        Platform::ChildProcess::Kill(processId);
        return -102;
    }
    return exitCode;
}

// This is a macro because GTEST_SKIP returns from the function it stands in: inside a helper it
// would leave the helper only, and the test would go on without the tool.
#define REQUIRE_FFPROBE()                                                        \
    if (!TestSupport::HasTool("ffprobe"))                                        \
    GTEST_SKIP() << "ffprobe is not installed (package ffmpeg); the processor's " \
                    "files cannot be checked"

} // namespace

// Exports one clip per case and lets ffprobe decode the result, so the frame count covers frames
// that can really be read back, not just a number in the file's header.
TEST(VideoProcessorTest, MoviesAndGifsHoldEveryFrame)
{
    REQUIRE_FFPROBE();
    RealProcessor processor;
    struct Case
    {
        int32_t type;
        uint32_t codec;
        const char* name;
        const char* output;
        const char* probedCodec;
    };
    // A missing extension is added and a different one is replaced: "clip.mov" exported as type 2
    // becomes "clip.avi". The last column is ffprobe's name for the codec, which is why "jpeg" is
    // expected as mjpeg and hap1, hapa and hapq all as hap.
    const Case cases[] = {
        {1, 0, "clip", "clip.mov", "png"},
        {2, 0, "clip.mov", "clip.avi", "png"},
        {5, FourCC("jpeg"), "clip", "clip.avi", "mjpeg"},
        {4, 0, "anim", "anim.gif", "gif"},
        {0, FourCC("png "), "gpu", "gpu.mov", "png"},
        {0, FourCC("jpeg"), "gpu", "gpu.mov", "mjpeg"},
        {0, FourCC("hap1"), "gpu", "gpu.mov", "hap"},
        {0, FourCC("hapa"), "gpu", "gpu.mov", "hap"},
        {0, FourCC("hapq"), "gpu", "gpu.mov", "hap"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.output) + " " + c.probedCodec);
        // Each case gets a folder of its own, as five of them write the same gpu.mov and a file
        // left by one could pass for the output of the next.
        TestSupport::TempFolder folder;
        FakeReadbackHandler handler;
        std::unique_ptr<VideoProcessExporter> exporter = VideoProcessExporter::Create(c.type);
        // Alpha is asked for in the GIF case only, type 4.
        ASSERT_TRUE(Export(*exporter, handler, folder / c.name, c.codec, c.type == 4));
        EXPECT_EQ(exporter->GetProcessExitCode(), 0);
        const Probe probe = ProbeFile(folder / c.output);
        EXPECT_EQ(probe.codec, c.probedCodec);
        EXPECT_EQ(probe.width, "64");
        EXPECT_EQ(probe.height, "64");
        EXPECT_EQ(probe.frames, "16");
        // Nothing is left under the temporary name.
        EXPECT_FALSE(std::filesystem::exists(folder / (std::string(c.output) + ".partial")));
    }
}

// Reads the movie back with the project's own reader, so this test needs no ffprobe.
TEST(VideoProcessorTest, OwnCodecMoviesHoldEachFrameLzfCompressedAsOneSample)
{
    RealProcessor processor;
    TestSupport::TempFolder folder;
    FakeReadbackHandler handler;
    // Frames of their own length, each below the bound of four bytes a
    // pixel; the lengths differ from frame to frame.
    std::unique_ptr<VideoProcessExporter> exporter = VideoProcessExporter::Create(0);
    ASSERT_TRUE(exporter->Begin(folder / "own", &handler, kSide, kSide, 25.0, false, FourCC("vkrt"), 90, 0));
    // The third length, 16384, is exactly 64 x 64 x 4, the size of a whole frame, and 7 follows
    // it, so a short frame comes straight after the largest one.
    const size_t lengths[] = {100, 4000, 16384, 7};
    for (uint32_t n = 0; n < 4; ++n)
    {
        // The size is set before the capture it belongs to, so each frame is sent with its own
        // length.
        handler.m_variableSize = lengths[n];
        (void)exporter->CaptureFrame(&handler, int32_t(n));
    }
    exporter->End(&handler);
    EXPECT_FALSE(exporter->HasFailed());
    EXPECT_EQ(exporter->GetProcessExitCode(), 0);

    Core::MovFile movie;
    ASSERT_NE(movie.Open(folder / "own.mov"), nullptr);
    EXPECT_EQ(movie.GetCodecName(), "vkrt");
    EXPECT_EQ(movie.GetWidth(), kSide);
    EXPECT_EQ(movie.GetHeight(), kSide);
    ASSERT_EQ(movie.GetNumFrames(), 4);
    for (int32_t n = 0; n < 4; ++n)
    {
        SCOPED_TRACE(n);
        std::vector<uint8_t> sample(movie.GetSampleSize(n));
        ASSERT_NE(movie.ReadFrame(n, sample.data(), sample.size()), 0u);
        // The buffer has room for the largest frame. It is cut to the decoded length below, so the
        // comparison checks the length as well as the bytes: frame 0 must come out as 100 bytes.
        std::vector<uint8_t> frame(kSide * kSide * 4);
        const uint64_t decoded = Core::LzfDecompress(sample.data(), sample.size(), frame.data(), frame.size());
        frame.resize(size_t(decoded));
        EXPECT_EQ(frame, TestSupport::FramePattern(uint32_t(n), lengths[n]));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "own.mov.partial"));
}

// Checks the pixels themselves, as PNG is lossless. The given name "shot.png" turns into
// shot00000.png up to shot00015.png.
TEST(VideoProcessorTest, PngSequenceDecodesToTheSentPixels)
{
    RealProcessor processor;
    TestSupport::TempFolder folder;
    FakeReadbackHandler handler;
    ImageSeqVideoProcessExporter exporter;
    ASSERT_TRUE(Export(exporter, handler, folder / "shot.png", 0, true));

    if (TestSupport::HasTool("ffprobe"))
    {
        const Probe probe = ProbeFile(folder / "shot%05d.png", "image2");
        EXPECT_EQ(probe.width, "64");
        EXPECT_EQ(probe.height, "64");
        EXPECT_EQ(probe.frames, "16");
    }
    else
        std::printf("ffprobe is not installed (package ffmpeg): the sequence is checked with libpng only\n");
    for (uint32_t n = 0; n < kFrames; ++n)
    {
        SCOPED_TRACE(n);
        char name[32];
        std::snprintf(name, sizeof(name), "shot%05u.png", n);
        std::vector<uint8_t> rgba;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(DecodePng(folder / name, rgba, width, height));
        ASSERT_EQ(width, kSide);
        ASSERT_EQ(height, kSide);
        // The readback sent blue, green, red, alpha (its red-blue exchange);
        // the file holds the same colours.
        const std::vector<uint8_t> sent = FramePattern(n, size_t(kSide) * kSide * 4);
        // Differing pixels are counted, which gives one failure per frame instead of up to 4096.
        // The size checks above keep the index within the sent data. Red, at rgba[0], is compared
        // with sent[2].
        size_t wrong = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            wrong += rgba[i] != sent[i + 2] || rgba[i + 1] != sent[i + 1] || rgba[i + 2] != sent[i] ||
                     rgba[i + 3] != sent[i + 3];
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(VideoProcessorTest, BmpSequenceHoldsTheSentColoursBottomRowFirst)
{
    RealProcessor processor;
    TestSupport::TempFolder folder;
    FakeReadbackHandler handler;
    ImageSeqVideoProcessExporter exporter;
    ASSERT_TRUE(Export(exporter, handler, folder / "shot.bmp", 0, false));
    const std::string file = TestSupport::TempFolder::Read(folder / "shot00003.bmp");
    // 54 bytes of headers and 64 x 64 x 3 = 12288 of pixels make 12342. The check is fatal because
    // the reads below index the file directly.
    ASSERT_GE(file.size(), 54u + size_t(kSide) * kSide * 3);
    // BMP numbers are little-endian. The cast to uint8_t stops a byte above 127 from being
    // sign-extended into the higher bits. The bytes 54, 0, 0, 0 give 54.
    const auto le = [&](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint32_t(uint8_t(file[at + i])) << (8 * i);
        return value;
    };
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(le(18, 4), kSide);
    // A positive height is how a BMP says that its rows are stored from the bottom up.
    EXPECT_EQ(le(22, 4), kSide);
    EXPECT_EQ(le(28, 2), 24u);
    // The first stored row is the image's last; pixels are blue, green, red,
    // which is the order the readback sent them in.
    const std::vector<uint8_t> sent = FramePattern(3, size_t(kSide) * kSide * 4);
    const size_t pixelStart = le(10, 4);
    // The last row of the sent frame starts at 63 x 64 x 4 = 16128. The sent pixels are four bytes
    // apart and the stored ones three, as the file has no alpha.
    const size_t lastRow = size_t(kSide - 1) * kSide * 4;
    size_t wrong = 0;
    for (uint32_t x = 0; x < kSide; ++x)
        for (int c = 0; c < 3; ++c)
            wrong += uint8_t(file[pixelStart + x * 3 + c]) != sent[lastRow + x * 4 + c];
    EXPECT_EQ(wrong, 0u);
}

TEST(VideoProcessorTest, UnsupportedExportsEndTheProcessorWithItsStatedCode)
{
    RealProcessor processor;
    struct Case
    {
        int32_t type;
        uint32_t codec;
    };
    const Case cases[] = {{6, 0}, {0, FourCC("dxdi")}, {0, FourCC("anim")}, {0, FourCC("vzq4")},
                          {1, FourCC("avc1")}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + Messages::FourCCText(c.codec));
        TestSupport::TempFolder folder;
        FakeReadbackHandler handler;
        std::unique_ptr<VideoProcessExporter> exporter = VideoProcessExporter::Create(c.type);
        TestSupport::ReportCapture reports;
        // Begin is expected to succeed even for these exports. The refusal is checked after End,
        // as the failed flag, the exit code and the reported text.
        ASSERT_TRUE(exporter->Begin(folder / "out", &handler, 8, 8, 30.0, false, c.codec, 0, 0));
        exporter->End(&handler);
        EXPECT_TRUE(exporter->HasFailed());
        EXPECT_EQ(exporter->GetProcessExitCode(), Messages::kExitUnsupported);
        EXPECT_TRUE(reports.Contains("exit code 4 (export type or codec not supported)"));
    }
}

TEST(VideoProcessorTest, CodecListNamesWhatTheProcessorWrites)
{
    RealProcessor processor;
    std::vector<std::string> names;
    ASSERT_TRUE(VideoProcessExporter::GetQuicktimeCodecs(names));
    // The whole list is compared, order included. Codes are four characters long, hence the space
    // in "png ".
    EXPECT_EQ(names, (std::vector<std::string>{"png ", "jpeg", "hap1", "hapa", "hapq"}));
}

// Talks to the processor without an exporter, since the cases need blocks that are deliberately
// wrong.
TEST(VideoProcessorTest, MalformedOrFailingExportsEndWithTheirCode)
{
    TestSupport::TempFolder folder;
    Messages::StartMessage valid;
    valid.width = 4;
    valid.height = 4;
    valid.kind = Messages::kKindQuicktime;
    valid.framesPerSecond = 30.0;
    valid.path = folder / "ok.mov";
    // A 4 x 4 frame is 64 bytes, so the block holds one valid frame and the fixed extra room.
    const uint64_t blockSize = 64 + Messages::kRoomBeyondFrame;

    // Each change is made on a fresh copy of the valid message, so a case differs from it only in
    // the fields it names.
    auto with = [&](auto change) {
        Messages::StartMessage start = valid;
        change(start);
        return StartBytes(start);
    };
    Bytes noPathEnd = StartBytes(valid);
    // Filling from the path to the end of the message overwrites the terminating zero as well, so
    // the path has no end inside the message.
    std::fill(noPathEnd.begin() + Messages::kPathOffset, noPathEnd.end(), uint8_t('a'));
    const Bytes endMarker = FrameBytes(0xFFFFFFFFu, 0, 0);

    struct Case
    {
        const char* name;
        std::vector<Bytes> blocks;
        int exitCode;
    };
    // The frame cases sit right at a limit: 63 bytes is one short of the 64 a 4 x 4 frame needs,
    // and the audio case is 12 bytes longer than the block because of its header.
    const Case cases[] = {
        {"valid, no frames", {StartBytes(valid), endMarker}, Messages::kExitDone},
        {"bad magic", {with([](auto& s) { s.magic = 0xBAADF00Eu; })}, Messages::kExitBadMessage},
        {"path without its zero", {noPathEnd}, Messages::kExitBadMessage},
        {"zero width", {with([](auto& s) { s.width = 0; })}, Messages::kExitBadMessage},
        {"huge height", {with([](auto& s) { s.height = 100000; })}, Messages::kExitBadMessage},
        {"frame rate not a number", {with([](auto& s) { s.framesPerSecond = std::nan(""); })},
         Messages::kExitBadMessage},
        {"zero frame rate", {with([](auto& s) { s.framesPerSecond = 0; })}, Messages::kExitBadMessage},
        {"frame larger than the block", {with([](auto& s) { s.width = s.height = 1024; })}, Messages::kExitBadMessage},
        {"unknown kind", {with([](auto& s) { s.kind = 9; })}, Messages::kExitUnsupported},
        {"frame of the wrong size", {StartBytes(valid), FrameBytes(0, 63, 0)}, Messages::kExitBadMessage},
        {"audio past the block", {StartBytes(valid), FrameBytes(0, 64, Messages::kRoomBeyondFrame)},
         Messages::kExitBadMessage},
        {"movie in a missing folder", {with([&](auto& s) { s.path = folder / "none/ok.mov"; })},
         Messages::kExitOutputFailed},
        {"images in a missing folder",
         {with([&](auto& s) {
              // The movie case above fails on the start message alone. The image case also sends a
              // frame and is expected to end with the encoding code instead.
              s.kind = Messages::kKindImageSequence;
              s.path = folder / "none/frame.png";
          }),
          FrameBytes(0, 64, 0)},
         Messages::kExitEncodeFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunProcessorOn(c.blocks, blockSize), c.exitCode);
    }
}
