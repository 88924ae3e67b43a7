#pragma once

#include <memory>
#include <vector>

#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/VideoInputDevice.h"

namespace Halvenmark::HalvenmarkVideo {

// The chosen capture device's frames for a capture handler: the system's
// device list goes into `devices`, and an absent device is reported as a
// warning under the handler's name ("<handler>: <why>") and answers null.
std::unique_ptr<Platform::Capture::FrameProducer> OpenChosenCaptureDevice(
    const Platform::Capture::VideoInputChoice& choice, std::vector<Platform::Capture::VideoInputDevice>& devices,
    const char* handlerName);

} // namespace Halvenmark::HalvenmarkVideo
