#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Halvenmark::FXBase {

// The messages that pass between an exporter and the video processor through
// the shared block. Every number is little-endian; both ends use these
// helpers, so the layout lives in one place.
namespace VideoProcessMessages {

constexpr uint32_t kStartMagic = 0xBAADF00Du;
constexpr uint32_t kCodecQueryMagic = 0xC0DEC5u;
constexpr uint32_t kEndMarkerIndex = 0xFFFFFFFFu;

constexpr uint32_t kStartMessageSize = 8232;
constexpr uint32_t kPathOffset = 40;
constexpr uint32_t kPathSize = 8192;
constexpr uint32_t kFrameHeaderSize = 12;
// Room beyond one frame's data: the frame header, the audio and the start
// message all fit in it.
constexpr uint32_t kRoomBeyondFrame = 1048584;
// The largest audio that goes with one frame: the room less the header.
constexpr uint32_t kMaxAudioBytes = kRoomBeyondFrame - kFrameHeaderSize;

// The codec-list reply: a count after the start message, then fixed-size
// names that need not end in a zero byte.
constexpr uint32_t kCodecQueryBlockSize = 1048576;
constexpr uint32_t kCodecCountOffset = kStartMessageSize;
constexpr uint32_t kCodecNamesOffset = kStartMessageSize + 4;
constexpr uint32_t kCodecNameSize = 1024;
constexpr uint32_t kMaxCodecCount = 16384;
constexpr uint32_t kMaxCodecNamesInBlock = (kCodecQueryBlockSize - kCodecNamesOffset) / kCodecNameSize;

enum ExportKind : uint32_t
{
    kKindCustomQuicktime = 0,
    kKindQuicktime = 1,
    kKindAvi = 2,
    kKindImageSequence = 3,
    kKindGif = 4,
    kKindAvi2 = 5,
    kKindDXV = 6,
};

// Exit codes of the video processor. The exporter names them in its report
// when the processor stops before the export is done.
enum ExitCode : int
{
    kExitDone = 0,
    kExitUsage = 2,          // no channel name, or the channel cannot be opened
    kExitBadMessage = 3,     // a start message or frame block that breaks the layout
    kExitUnsupported = 4,    // an export kind or codec this processor does not write
    kExitOutputFailed = 5,   // the output file cannot be created
    kExitEncodeFailed = 6,   // encoding or writing a frame, or finishing the file, failed
    kExitExporterGone = 7,   // the exporting process ended before the end marker
};

inline const char* DescribeExitCode(int code)
{
    switch (code)
    {
    case kExitDone: return "finished";
    case kExitUsage: return "channel not opened";
    case kExitBadMessage: return "malformed message";
    case kExitUnsupported: return "export type or codec not supported";
    case kExitOutputFailed: return "output file not created";
    case kExitEncodeFailed: return "encoding failed";
    case kExitExporterGone: return "exporter gone";
    default: return "unknown failure";
    }
}

// A four-character code as a big-endian number: "hap1" is 0x68617031.
constexpr uint32_t FourCC(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

inline std::string FourCCText(uint32_t code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

inline void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

inline uint32_t GetU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

inline void PutDouble(uint8_t* at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(bits >> (8 * i));
}

inline double GetDouble(const uint8_t* at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(at[i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

struct StartMessage
{
    uint32_t magic = kStartMagic;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t kind = 0;
    uint32_t codec = 0;
    uint32_t quality = 0;
    uint32_t alpha = 0;
    uint32_t extra = 0;
    double framesPerSecond = 0;
    std::string path;

    // The 8232 bytes; a path too long for its field is cut so that its
    // terminating zero always fits (Begin refuses such paths beforehand).
    void Encode(uint8_t* out) const
    {
        std::memset(out, 0, kStartMessageSize);
        const uint32_t fields[8] = {magic, width, height, kind, codec, quality, alpha, extra};
        for (int i = 0; i < 8; ++i)
            PutU32(out + 4 * i, fields[i]);
        PutDouble(out + 32, framesPerSecond);
        const size_t length = path.size() < kPathSize - 1 ? path.size() : kPathSize - 1;
        std::memcpy(out + kPathOffset, path.data(), length);
    }

    // False when the path has no terminating zero inside its field.
    bool Decode(const uint8_t* in)
    {
        uint32_t* fields[8] = {&magic, &width, &height, &kind, &codec, &quality, &alpha, &extra};
        for (int i = 0; i < 8; ++i)
            *fields[i] = GetU32(in + 4 * i);
        framesPerSecond = GetDouble(in + 32);
        const char* text = reinterpret_cast<const char*>(in + kPathOffset);
        const size_t length = strnlen(text, kPathSize);
        path.assign(text, length);
        return length < kPathSize;
    }
};

// ceil(width / 4) x ceil(height / 4): the 4 x 4 blocks of a block-compressed frame.
inline uint64_t BlockCount(uint32_t width, uint32_t height)
{
    return ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4);
}

} // namespace VideoProcessMessages

} // namespace Halvenmark::FXBase
