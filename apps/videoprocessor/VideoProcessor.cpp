/*
 * Takes one exporter through a whole export over a block of shared memory. RunVideoProcessor reads
 * the first block as either a codec query, answered in place, or a start message, from which
 * CreateSink picks the output. RunFrames then hands the sink one frame at a time until the end
 * marker. The block is the only channel in both directions, so it is read or answered in full
 * before SignalConsumed gives it back. Failures travel as exit codes, and on those paths the
 * current block stays unacknowledged.
 */
#include "VideoProcessor.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FXBase/Export/VideoProcessMessages.h"
#include "ImageSequenceSink.h"
#include "MovieSink.h"
#include "Platform/Process/VideoStreamWriter.h"

namespace Halvenmark::VideoProcessor {

namespace {

namespace Messages = FXBase::VideoProcessMessages;
using Messages::FourCC;

// The longest wait between two looks at the parent process, so an exporter's death is noticed
// after about a fifth of a second.
constexpr uint32_t kParentCheckMs = 200;
// The limit itself is allowed. At four bytes a pixel, 16384 x 16384 comes to 2^30 bytes, which
// still fits a 32-bit frame length.
constexpr uint32_t kMaxSide = 16384;
constexpr double kMaxFramesPerSecond = 1000.0;

// The codecs of the custom movie kind written here, as the codec list names them.
constexpr const char* kListedCodecs[] = {"png ", "jpeg", "hap1", "hapa", "hapq"};

void Report(const char* text)
{
    std::fprintf(stderr, "quilm-videoprocessor: %s\n", text);
}

// Waits for the next block while the exporter lives.
bool WaitForBlock(Platform::VideoStreamReader& reader, pid_t exporter)
{
    // Data is asked for first, so a block that is already there is handled even if the exporter
    // has since died. An orphan gets a new parent, which is why a changed getppid means that the
    // exporter is gone.
    while (!reader.WaitForData(kParentCheckMs))
        if (getppid() != exporter)
            return false;
    return true;
}

void AnswerCodecQuery(Platform::VideoStreamReader& reader)
{
    // The reply goes into the block that carried the query, hence the cast from the reader's const
    // view.
    uint8_t* block = const_cast<uint8_t*>(reader.GetBlock());
    // The comparison comes before the subtraction because the sizes are unsigned: a short block
    // would otherwise wrap to an enormous room. The division drops a partial slot at the end.
    const uint64_t room = reader.GetSize() > Messages::kCodecNamesOffset
                              ? (reader.GetSize() - Messages::kCodecNamesOffset) / Messages::kCodecNameSize
                              : 0;
    uint32_t count = 0;
    for (const char* name : kListedCodecs)
    {
        if (count >= room)
            break;
        uint8_t* field = block + Messages::kCodecNamesOffset + uint64_t(count) * Messages::kCodecNameSize;
        // The copy leaves out the terminator, so clearing the slot is what sets the bytes after
        // the name to zero.
        std::memset(field, 0, Messages::kCodecNameSize);
        std::memcpy(field, name, std::strlen(name));
        ++count;
    }
    // Holds the names really stored, which is fewer than the list when the block has no room for
    // all.
    if (reader.GetSize() >= Messages::kCodecNamesOffset)
        Messages::PutU32(block + Messages::kCodecCountOffset, count);
}

bool ValidStart(const Messages::StartMessage& start, uint64_t blockSize)
{
    if (start.width == 0 || start.height == 0 || start.width > kMaxSide || start.height > kMaxSide)
        return false;
    // NaN makes both comparisons false, so without isfinite it would pass as a valid rate.
    if (!std::isfinite(start.framesPerSecond) || start.framesPerSecond <= 0 ||
        start.framesPerSecond > kMaxFramesPerSecond)
        return false;
    return !start.path.empty() && blockSize >= Messages::kStartMessageSize;
}

// Writes exitCode only on failure, together with a null result; on success the caller's value
// stays as it was.
std::unique_ptr<FrameSink> CreateMovie(const Messages::StartMessage& start, MovieSink::Encoding encoding,
                                       PixelLayout layout, int& exitCode)
{
    auto sink = std::make_unique<MovieSink>();
    if (!sink->Open(start.path, encoding, start.width, start.height, start.framesPerSecond, start.alpha != 0,
                    start.quality, layout))
    {
        exitCode = Messages::kExitOutputFailed;
        return nullptr;
    }
    return sink;
}

// Frames that the exporter's readback handler writes itself: nothing to do.
class DiscardingSink : public FrameSink
{
public:
    // Zero is the sign for RunFrames to skip both the length check and the write; blocks are still
    // acknowledged.
    uint64_t GetFrameSize() const override { return 0; }
    bool WriteFrame(const uint8_t*, uint32_t) override { return true; }
    bool Finish() override { return true; }
};

// Unlike the other movie kinds, this one takes RGBA and has no default codec: a code of 0 ends as
// unsupported.
std::unique_ptr<FrameSink> CreateCustomMovie(const Messages::StartMessage& start, int& exitCode)
{
    switch (start.codec)
    {
    case FourCC("png "): return CreateMovie(start, MovieSink::Encoding::Png, PixelLayout::RGBA, exitCode);
    case FourCC("jpeg"): return CreateMovie(start, MovieSink::Encoding::Jpeg, PixelLayout::RGBA, exitCode);
    case FourCC("hap1"): return CreateMovie(start, MovieSink::Encoding::HapDxt1, PixelLayout::RGBA, exitCode);
    case FourCC("hapa"): return CreateMovie(start, MovieSink::Encoding::HapDxt5, PixelLayout::RGBA, exitCode);
    case FourCC("hapq"): return CreateMovie(start, MovieSink::Encoding::HapScaledYCoCg, PixelLayout::RGBA, exitCode);
    case FourCC("vkrt"): return CreateMovie(start, MovieSink::Encoding::OwnCodec, PixelLayout::RGBA, exitCode);
    case FourCC("h264"): return std::make_unique<DiscardingSink>();
    default: exitCode = Messages::kExitUnsupported; return nullptr;
    }
}

} // namespace

// A null result comes with exitCode set. Every break in the switch leads to the shared refusal at
// the end.
std::unique_ptr<FrameSink> CreateSink(const Messages::StartMessage& start, int& exitCode)
{
    // The movie kinds take PNG unless JPEG is asked for by its code; other
    // codes name encoders that are not available here.
    const bool jpeg = start.codec == FourCC("jpeg");
    // Code 0 stands for no choice and gives PNG.
    const bool movieCodecKnown = start.codec == 0 || jpeg || start.codec == FourCC("png ");
    switch (start.kind)
    {
    case Messages::kKindCustomQuicktime: return CreateCustomMovie(start, exitCode);
    case Messages::kKindQuicktime:
    case Messages::kKindAvi:
    case Messages::kKindAvi2:
        if (!movieCodecKnown)
            break;
        return CreateMovie(start, jpeg ? MovieSink::Encoding::Jpeg : MovieSink::Encoding::Png, PixelLayout::BGRA,
                           exitCode);
    case Messages::kKindImageSequence:
        return std::make_unique<ImageSequenceSink>(start.path, start.width, start.height, start.alpha != 0,
                                                   start.quality, PixelLayout::BGRA);
    case Messages::kKindGif: return CreateMovie(start, MovieSink::Encoding::Gif, PixelLayout::BGRA, exitCode);
    default: break;
    }
    exitCode = Messages::kExitUnsupported;
    return nullptr;
}

namespace {

// Handles frame blocks until the end marker; the result is the exit code.
int RunFrames(Platform::VideoStreamReader& reader, FrameSink& sink, pid_t exporter)
{
    for (;;)
    {
        if (!WaitForBlock(reader, exporter))
            return Messages::kExitExporterGone;
        const uint8_t* block = reader.GetBlock();
        const uint32_t index = Messages::GetU32(block);
        // Both lengths come from the other process, so they are added in 64 bits before the
        // comparison with the block size. In 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 16 and seem
        // to fit.
        const uint32_t length = Messages::GetU32(block + 4);
        const uint32_t audioLength = Messages::GetU32(block + 8);
        if (index == Messages::kEndMarkerIndex && length == 0 && audioLength == 0)
        {
            // The output is completed before the marker is acknowledged, so the exporter's last
            // wait ends only when Finish has succeeded.
            if (!sink.Finish())
                return Messages::kExitEncodeFailed;
            reader.SignalConsumed();
            return Messages::kExitDone;
        }
        // Audio travels with the frame but is not written: its form is not fixed.
        if (uint64_t(Messages::kFrameHeaderSize) + length + audioLength > reader.GetSize())
            return Messages::kExitBadMessage;
        // For variable frames the sink's size is an upper bound; for the others a single byte more
        // or less is a bad message.
        const bool lengthFits =
            sink.HasVariableFrameSize() ? length <= sink.GetFrameSize() : length == sink.GetFrameSize();
        if (sink.GetFrameSize() != 0 && !lengthFits)
            return Messages::kExitBadMessage;
        if (sink.GetFrameSize() != 0 && !sink.WriteFrameOfSize(block + Messages::kFrameHeaderSize, length, index))
            return Messages::kExitEncodeFailed;
        // From here the exporter may refill the block, so nothing may read the frame through it
        // any more.
        reader.SignalConsumed();
    }
}

} // namespace

int RunVideoProcessor(const std::string& channelName)
{
    // The exporter must be the direct parent; with a launcher in between, the launcher would be
    // the process watched.
    const pid_t exporter = getppid();
    Platform::VideoStreamReader reader;
    if (!reader.Open(channelName) || reader.GetSize() < Messages::kStartMessageSize)
    {
        Report("the channel cannot be opened");
        return Messages::kExitUsage;
    }
    if (!WaitForBlock(reader, exporter))
        return Messages::kExitExporterGone;

    Messages::StartMessage start;
    // The result counts only for a start message; a query is answered whether or not a path could
    // be read.
    const bool pathEnds = start.Decode(reader.GetBlock());
    if (start.magic == Messages::kCodecQueryMagic)
    {
        AnswerCodecQuery(reader);
        reader.SignalConsumed();
        return Messages::kExitDone;
    }
    if (start.magic != Messages::kStartMagic || !pathEnds || !ValidStart(start, reader.GetSize()))
    {
        Report("malformed start message");
        return Messages::kExitBadMessage;
    }
    int exitCode = Messages::kExitDone;
    std::unique_ptr<FrameSink> sink = CreateSink(start, exitCode);
    if (!sink)
    {
        Report(Messages::DescribeExitCode(exitCode));
        return exitCode;
    }
    // Checked before the acknowledgement, so that a block too small for the header and the largest
    // frame is refused before any frame is sent.
    if (sink->GetFrameSize() + Messages::kFrameHeaderSize > reader.GetSize())
        return Messages::kExitBadMessage;
    reader.SignalConsumed();
    const int result = RunFrames(reader, *sink, exporter);
    if (result != Messages::kExitDone)
        Report(Messages::DescribeExitCode(result));
    return result;
}

} // namespace Halvenmark::VideoProcessor
