#pragma once

#include <memory>

#include "FXBase/Export/VideoProcessExporter.h"

namespace Halvenmark::FXBase {

// The exporter of an export type: 0 custom QuickTime, 1 QuickTime, 2 AVI,
// 3 image sequence, 4 animated GIF, 5 AVI 2, 6 DXV; null for any other
// type. The caller owns it.
std::unique_ptr<VideoProcessExporter> CreateVideoProcessExporter(unsigned exportType);

} // namespace Halvenmark::FXBase
