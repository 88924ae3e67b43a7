#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Capture/CaptureSession.h"

namespace Halvenmark::Platform::Capture {

// The capture device a project chose: its name (a device path such as
// "/dev/video0", or the description the system lists it under) and the
// frame size and rate it asked for, 0 for the device's own.
struct VideoInputChoice
{
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
};

struct VideoInputDevice
{
    std::string path;
    std::string description;
};

// The video capture devices the system lists now; empty when it has none.
std::vector<VideoInputDevice> ListVideoInputDevices();

// The chosen device opened for capture, its frames turned into packed
// blue-green-red-unused rows. Null, with the reason in `error`, when no
// such device is present or it does not open.
std::unique_ptr<FrameProducer> OpenVideoInputDevice(const VideoInputChoice& choice, std::string& error);

} // namespace Halvenmark::Platform::Capture
