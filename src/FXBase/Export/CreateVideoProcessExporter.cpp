#include "FXBase/Export/CreateVideoProcessExporter.h"

#include <cstdint>

namespace Halvenmark::FXBase {

std::unique_ptr<VideoProcessExporter> CreateVideoProcessExporter(unsigned exportType)
{
    // A type beyond the signed range is no type either.
    constexpr unsigned kLastType = 6;
    if (exportType > kLastType)
        return nullptr;
    return VideoProcessExporter::Create(static_cast<int32_t>(exportType));
}

} // namespace Halvenmark::FXBase
