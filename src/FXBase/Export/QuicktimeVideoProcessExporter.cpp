/*
 * Runs the export of uncompressed four-byte pixels for a whole family of exporters. Begin asks the
 * virtual getters for kind, extension and readback format, so a derived class changes the output
 * without repeating the steps. CaptureFrame then copies the current output and sends a frame
 * through SendFrame.
 */
#include "FXBase/Export/QuicktimeVideoProcessExporter.h"

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderReadbackHandler.h"

namespace Halvenmark::FXBase {

bool QuicktimeVideoProcessExporter::Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler,
                                          uint32_t width, uint32_t height, double framesPerSecond, bool alpha,
                                          uint32_t codec, uint32_t quality, uint32_t extra)
{
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits. A 1920 x 1080 frame
    // takes 8294400 bytes.
    const uint64_t frameSize = uint64_t(width) * height * 4;
    if (!handler || !FrameSizeFits(frameSize))
    {
        HM_WARNING() << "Video export: no readback handler, or a frame of " << width << " x " << height
                     << " cannot be sent.";
        return false;
    }
    // Opened before BeginExport, so a handler that refuses the size leaves no channel or processor
    // behind.
    if (!handler->Open(width, height, GetReadbackFormat()))
        return false;
    Format format;
    format.kind = GetKind();
    format.extension = GetExtension();
    format.frameSize = uint32_t(frameSize);
    return BeginExport(path, format, width, height, framesPerSecond, alpha, codec, quality, extra);
}

bool QuicktimeVideoProcessExporter::CaptureFrame(Core::BaseRenderReadbackHandler* handler, int32_t)
{
    if (!handler || !handler->CopyFrame())
        return false;
    return SendFrame(handler, WaitsForEachFrame());
}

bool QuicktimeVideoProcessExporter::SendFrame(Core::BaseRenderReadbackHandler* handler, bool wait)
{
    return SendUncompressed(handler, wait, true);
}

bool GifVideoProcessExporter::Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler,
                                    uint32_t width, uint32_t height, double framesPerSecond, bool alpha,
                                    uint32_t codec, uint32_t quality, uint32_t extra)
{
    m_alpha = alpha;
    // The getters still resolve to this class inside the base Begin, which gives kind 4, ".gif"
    // and readback format 1.
    return QuicktimeVideoProcessExporter::Begin(path, handler, width, height, framesPerSecond, alpha, codec, quality,
                                                extra);
}

} // namespace Halvenmark::FXBase
