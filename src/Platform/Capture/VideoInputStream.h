#pragma once

#include <memory>
#include <string>

#include "Platform/Capture/CaptureSession.h"

namespace Halvenmark::Platform::Capture {

// A capture stream read from any input the media libraries know by name
// ("video4linux2" for a device, "image2" for a still image, ...), with the
// same decoding and conversion to packed blue-green-red-unused rows as a
// capture device. Null, with the reason, when it does not open.
std::unique_ptr<FrameProducer> OpenVideoInputStream(const std::string& url, const std::string& formatName,
                                                    std::string& error);

} // namespace Halvenmark::Platform::Capture
