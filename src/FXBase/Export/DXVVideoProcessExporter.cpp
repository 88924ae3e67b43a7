/*
 * Exports frames that the readback handler has already compressed into 8-byte blocks. Begin checks
 * the frame size, opens the handler and lets BeginExport start the processor; after that each
 * CaptureFrame compresses the current output and passes on whichever earlier frame is ready.
 */
#include "FXBase/Export/DXVVideoProcessExporter.h"

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderReadbackHandler.h"
#include "FXBase/Export/VideoProcessMessages.h"

namespace Halvenmark::FXBase {

namespace {
constexpr uint32_t kBytesPerBlock = 8;
constexpr int32_t kReadbackBC1 = 1;
} // namespace

bool DXVVideoProcessExporter::Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler,
                                    uint32_t width, uint32_t height, double framesPerSecond, bool alpha, uint32_t,
                                    uint32_t, uint32_t extra)
{
    // Partial blocks at the edges count as whole ones: 1922 x 1082 gives 481 x 271 = 130351
    // blocks, or 1042808 bytes.
    const uint64_t frameSize = VideoProcessMessages::BlockCount(width, height) * kBytesPerBlock;
    if (!handler || !FrameSizeFits(frameSize))
    {
        HM_WARNING() << "Video export: no readback handler, or a frame of " << width << " x " << height
                     << " cannot be sent.";
        return false;
    }
    if (!handler->Open(width, height, kReadbackBC1))
        return false;
    // Kept because CaptureFrame has to hand the same choice to CompressFrame for every frame.
    m_alpha = alpha;
    Format format;
    format.kind = VideoProcessMessages::kKindDXV;
    format.extension = ".dxv";
    format.frameSize = uint32_t(frameSize);
    // The processor learns nothing of codec or quality for this kind.
    return BeginExport(path, format, width, height, framesPerSecond, alpha, 0, 0, extra);
}

bool DXVVideoProcessExporter::CaptureFrame(Core::BaseRenderReadbackHandler* handler, int32_t)
{
    if (!handler || !handler->CompressFrame(m_alpha))
        return false;
    return SendFrame(handler, false);
}

bool DXVVideoProcessExporter::SendFrame(Core::BaseRenderReadbackHandler* handler, bool wait)
{
    return SendCompressed(handler, wait);
}

} // namespace Halvenmark::FXBase
