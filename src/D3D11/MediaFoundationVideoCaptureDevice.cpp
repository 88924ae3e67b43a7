#include "D3D11/MediaFoundationVideoCaptureDevice.h"

#include "D3D11/MediaFoundationCaptureTexture.h"

namespace Halvenmark::D3D11 {

Texture* MediaFoundationVideoCaptureDevice::GetTexture()
{
    // Only this device layer's handler makes these devices, always over its
    // own capture textures.
    auto* texture = static_cast<MediaFoundationCaptureTexture*>(GetCaptureTexture());
    return texture ? texture->GetTexture() : nullptr;
}

} // namespace Halvenmark::D3D11
