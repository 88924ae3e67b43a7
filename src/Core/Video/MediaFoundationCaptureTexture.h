#pragma once

#include <cstdint>

#include "Base/RefCounter.h"

namespace Halvenmark::HalvenmarkVideo {

// Where a capture device's frames go: each delivered frame, packed rows of
// 4 bytes a pixel, is handed to UpdateTexture on the capture thread.
class MediaFoundationCaptureTexture : public Core::RefCounter
{
public:
    virtual bool UpdateTexture(const uint8_t* /*source*/, uint64_t /*byteCount*/) { return false; }
};

} // namespace Halvenmark::HalvenmarkVideo
