/*
 * Exports frames into a .mov, with the codec deciding how they are captured and sent. Begin looks
 * the codec up in a table, checks the frame size, sets up the readback handler and starts the
 * export. CaptureFrame and SendFrame then branch on the mode Begin stored, so Begin must have
 * succeeded first. Block and uncompressed modes go through shared senders, while run-length and
 * own-codec frames are read here because their size varies.
 */
#include "FXBase/Export/CustomQuicktimeVideoProcessExporter.h"

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderReadbackHandler.h"
#include "FXBase/Export/VideoProcessMessages.h"

namespace Halvenmark::FXBase {

namespace {

namespace Messages = VideoProcessMessages;
using Messages::FourCC;

// A row sizes its frame either by blocks or by pixels: a non-zero bytesPerBlock wins and
// bytesPerPixel is then ignored.
struct ModeRow
{
    uint32_t codec;
    CustomQuicktimeVideoProcessExporter::Mode mode;
    int32_t readbackFormat;   // -1: the H.264 set-up instead
    uint32_t bytesPerBlock;   // 0: counted per pixel instead
    uint32_t bytesPerPixel;
};

using M = CustomQuicktimeVideoProcessExporter;

// What each codec captures and how large one frame may be. The animation
// and own-codec sizes are upper bounds; their frames report their own size.
constexpr ModeRow kModes[] = {
    {FourCC("dxdi"), M::kModeDxdi, 1, 8, 0},
    {FourCC("hap1"), M::kModeHap1, 1, 8, 0},
    {FourCC("hapa"), M::kModeHapA, 2, 16, 0},
    {FourCC("hapq"), M::kModeHapQ, 3, 16, 0},
    {FourCC("h264"), M::kModeH264, -1, 0, 4},
    {FourCC("anim"), M::kModeAnimation, 4, 0, 8},
    {FourCC("uvan"), M::kModeAnimation, 4, 0, 8},
    {FourCC("jpeg"), M::kModeJpeg, 0, 0, 4},
    {FourCC("png "), M::kModePng, 0, 0, 4},
    {FourCC("vzq4"), M::kModeVzq4, 5, 8, 0},
    {FourCC("vkrt"), M::kModeOwnCodec, 4, 0, 4},
};

const ModeRow* FindRow(uint32_t codec)
{
    for (const ModeRow& row : kModes)
        if (row.codec == codec)
            return &row;
    return nullptr;
}

bool IsBlockMode(CustomQuicktimeVideoProcessExporter::Mode mode)
{
    return mode == M::kModeDxdi || mode == M::kModeHap1 || mode == M::kModeHapA || mode == M::kModeHapQ ||
           mode == M::kModeVzq4;
}

} // namespace

// Two codecs can share a mode: "anim" and "uvan" both give kModeAnimation. A codec without a row
// gives kModeInvalid.
CustomQuicktimeVideoProcessExporter::Mode CustomQuicktimeVideoProcessExporter::ModeForCodec(uint32_t codec)
{
    const ModeRow* row = FindRow(codec);
    return row ? row->mode : kModeInvalid;
}

bool CustomQuicktimeVideoProcessExporter::Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler,
                                                uint32_t width, uint32_t height, double framesPerSecond,
                                                bool alpha, uint32_t codec, uint32_t quality, uint32_t extra)
{
    const ModeRow* row = FindRow(codec);
    if (!row)
    {
        HM_WARNING() << "Quicktime GPU Exporter: invalid codec.";
        return false;
    }
    // The width is widened before multiplying, so a huge frame cannot wrap around in 32 bits and
    // slip past the size check. A "jpeg" frame of 1920 x 1080 takes 1920 * 1080 * 4 = 8294400
    // bytes.
    const uint64_t frameSize = row->bytesPerBlock ? Messages::BlockCount(width, height) * row->bytesPerBlock
                                                  : uint64_t(width) * height * row->bytesPerPixel;
    if (!handler || !FrameSizeFits(frameSize))
    {
        HM_WARNING() << "Video export: no readback handler, or a frame of " << width << " x " << height
                     << " cannot be sent.";
        return false;
    }
    // Only a negative format selects the H.264 writer; 0 is a real readback format, used by "jpeg"
    // and "png ".
    const bool setUp = row->readbackFormat < 0 ? handler->OpenH264Writer(path, width, height)
                                               : handler->Open(width, height, row->readbackFormat);
    if (!setUp)
        return false;
    // Mode and handler are stored only after the set-up worked, so a refused codec, size or
    // handler leaves the previous ones in place.
    m_mode = row->mode;
    m_handler = handler;
    Format format;
    format.kind = Messages::kKindCustomQuicktime;
    format.extension = ".mov";
    format.frameSize = uint32_t(frameSize);
    // The codec itself is passed on too, since the mode alone no longer tells "anim" from "uvan".
    return BeginExport(path, format, width, height, framesPerSecond, alpha, codec, quality, extra);
}

// In H.264 mode the result is false for every frame, so false does not always mean that a capture
// failed.
bool CustomQuicktimeVideoProcessExporter::CaptureFrame(Core::BaseRenderReadbackHandler* handler, int32_t)
{
    if (!handler)
        return false;
    bool captured = false;
    switch (m_mode)
    {
    case kModeH264:
    case kModeInvalid:
        // The handler writes H.264 itself: nothing travels to the processor.
        return false;
    case kModeAnimation: captured = handler->CompressFrameRLE(); break;
    case kModeOwnCodec: captured = handler->EncodeFrame(); break;
    case kModeJpeg:
    case kModePng: captured = handler->CopyFrame(); break;
    default: captured = IsBlockMode(m_mode) && handler->CompressFrame(false); break;
    }
    // Sending is tried only after a successful capture, and without waiting for the readback.
    return captured && SendFrame(handler, false);
}

bool CustomQuicktimeVideoProcessExporter::SendFrame(Core::BaseRenderReadbackHandler* handler, bool wait)
{
    switch (m_mode)
    {
    case kModeH264:
    case kModeInvalid: return false;
    case kModeAnimation:
    case kModeOwnCodec: return SendVariableSize(handler, wait);
    case kModeJpeg:
    case kModePng: return SendUncompressed(handler, wait, false);
    default: return SendCompressed(handler, wait);
    }
}

// Reads the finished frame together with its actual size, then sends just that many bytes. For
// "vkrt" at 100 x 100 the bound is 40000 bytes: a frame of 12000 is sent as 12000, one of 40001 is
// dropped with a warning.
bool CustomQuicktimeVideoProcessExporter::SendVariableSize(Core::BaseRenderReadbackHandler* handler, bool wait)
{
    if (!handler)
        return false;
    uint32_t size = 0;
    const bool read = m_mode == kModeAnimation ? handler->ReadRLEFrame(size, wait)
                                               : handler->ReadEncodedFrame(size, wait);
    if (!read)
        return false;
    // The frame's own size must stay within the bound the block was sized for.
    if (size > m_frameSize)
    {
        HM_WARNING() << "Video export: a frame of " << size << " bytes exceeds its bound of " << m_frameSize << ".";
        return false;
    }
    const uint8_t* data = handler->GetCompressedFrameData();
    return data && SendBlock(data, size);
}

} // namespace Halvenmark::FXBase
