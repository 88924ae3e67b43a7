#pragma once

#include <memory>

#include "Core/Video/MediaFoundationVideoCaptureDevice.h"

namespace Halvenmark::D3D11 {

class Texture;

// An open capture device whose frames video nodes sample: the GPU texture
// of its capture texture, null until the capture texture exists.
class MediaFoundationVideoCaptureDevice : public HalvenmarkVideo::MediaFoundationVideoCaptureDevice
{
public:
    using HalvenmarkVideo::MediaFoundationVideoCaptureDevice::MediaFoundationVideoCaptureDevice;
    virtual Texture* GetTexture();
};

} // namespace Halvenmark::D3D11
