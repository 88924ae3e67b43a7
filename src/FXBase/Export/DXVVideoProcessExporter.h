/*
 * Declares the exporter for block-compressed frames, which differs from the uncompressed ones in
 * its frame size and readback calls. It remembers the alpha choice between Begin and the later
 * captures.
 */
#pragma once

#include "FXBase/Export/VideoProcessExporter.h"

namespace Halvenmark::FXBase {

// Kind 6: BC1 blocks, 8 bytes per 4 x 4 block, ".dxv".
class DXVVideoProcessExporter : public VideoProcessExporter
{
public:
    bool Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler, uint32_t width, uint32_t height,
               double framesPerSecond, bool alpha, uint32_t codec, uint32_t quality, uint32_t extra) override;
    bool SendFrame(Core::BaseRenderReadbackHandler* handler, bool wait) override;
    bool CaptureFrame(Core::BaseRenderReadbackHandler* handler, int32_t frameNumber) override;

private:
    bool m_alpha = false;
};

} // namespace Halvenmark::FXBase
