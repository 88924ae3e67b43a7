#pragma once

#include <cstdint>

#include "FXBase/Document/Settings.h"

namespace Halvenmark::Core {
class BaseRenderDevice;
}

namespace Halvenmark::FXApplication {

// The capture paths a project's video input chooses between.
enum class CaptureMethod : int32_t
{
    Session = 0,
    FilterGraph = 1,
};

// Opens the project's video input device on the render device: capture
// method 0 through the session handler (frames delivered by UpdateTexture),
// 1 through the filter-graph handler (frames through the transform
// filter). Nothing happens, and the answer is true, when the project names
// no device; false with a warning when the device is absent or the method
// unknown.
bool OpenVideoInDevice(Core::BaseRenderDevice& device, const FXBase::Settings::VideoInDevice& choice);

} // namespace Halvenmark::FXApplication
