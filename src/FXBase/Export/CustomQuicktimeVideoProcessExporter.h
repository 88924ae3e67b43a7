/*
 * Declares the exporter that overrides all three steps of an export, Begin, SendFrame and
 * CaptureFrame, and works in one of several modes. ModeForCodec is static, so a codec can be
 * mapped to a mode before an exporter exists.
 */
#pragma once

#include "FXBase/Export/VideoProcessExporter.h"

namespace Halvenmark::FXBase {

// Kind 0: the codec (a four-character code) picks what is captured and sent.
class CustomQuicktimeVideoProcessExporter : public VideoProcessExporter
{
public:
    enum Mode : int32_t
    {
        kModeInvalid = -1,
        kModeDxdi = 0,
        kModeHap1 = 1,
        kModeHapA = 2,
        kModeHapQ = 3,
        kModeH264 = 4,
        kModeAnimation = 5,
        kModeJpeg = 6,
        kModePng = 7,
        kModeVzq4 = 8,
        kModeOwnCodec = 9,
    };

    static Mode ModeForCodec(uint32_t codec);

    bool Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler, uint32_t width, uint32_t height,
               double framesPerSecond, bool alpha, uint32_t codec, uint32_t quality, uint32_t extra) override;
    bool SendFrame(Core::BaseRenderReadbackHandler* handler, bool wait) override;
    bool CaptureFrame(Core::BaseRenderReadbackHandler* handler, int32_t frameNumber) override;

    Mode GetMode() const { return m_mode; }

private:
    bool SendVariableSize(Core::BaseRenderReadbackHandler* handler, bool wait);

    Core::BaseRenderReadbackHandler* m_handler = nullptr;
    // Stays kModeInvalid until a mode is set, so GetMode answers -1 on a newly made exporter.
    Mode m_mode = kModeInvalid;
};

} // namespace Halvenmark::FXBase
