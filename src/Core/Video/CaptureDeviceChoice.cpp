/*
 * Refreshes the caller's device list, then opens the chosen device, turning a failed open into a
 * warning and a null producer.
 */
#include "Core/Video/CaptureDeviceChoice.h"

#include <string>

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkVideo {

std::unique_ptr<Platform::Capture::FrameProducer> OpenChosenCaptureDevice(
    const Platform::Capture::VideoInputChoice& choice, std::vector<Platform::Capture::VideoInputDevice>& devices,
    const char* handlerName)
{
    // Filled before the open, so the caller gets the list even on failure.
    devices = Platform::Capture::ListVideoInputDevices();
    std::string error;
    std::unique_ptr<Platform::Capture::FrameProducer> producer = Platform::Capture::OpenVideoInputDevice(choice, error);
    if (!producer)
        HM_WARNING() << handlerName << ": " << error;
    return producer;
}

} // namespace Halvenmark::HalvenmarkVideo
