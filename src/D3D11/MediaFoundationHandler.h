#pragma once

#include <memory>

#include "Core/Video/MediaFoundationHandler.h"
#include "D3D11/CaptureCounts.h"
#include "D3D11/MediaFoundationCaptureTexture.h"
#include "D3D11/MediaFoundationVideoCaptureDevice.h"

namespace Halvenmark::D3D11 {

// The render device's session capture handler: capture textures on this
// device, served once a frame by the device.
class MediaFoundationHandler : public HalvenmarkVideo::MediaFoundationHandler
{
public:
    // Makes a capture texture of the device's frame size; none when its
    // textures cannot be made.
    HalvenmarkVideo::MediaFoundationCaptureTexture* CreateCaptureTexture(
        const HalvenmarkVideo::CaptureDeviceDescription& device) override;

    // The device capture runs on; null while none is open.
    virtual MediaFoundationVideoCaptureDevice* GetCurrentDevice();
    // Shuts capture down.
    virtual void StopCapture() { Shutdown(); }
    // Once a frame: the newest captured frame into the GPU texture. Nothing
    // while no capture runs.
    virtual void UpdateCapture();
    // False while no capture texture exists.
    virtual bool GetCaptureCounts(CaptureCounts& counts) const;

    MediaFoundationCaptureTexture* GetTexture() const;

protected:
    std::unique_ptr<HalvenmarkVideo::MediaFoundationVideoCaptureDevice> MakeCaptureDevice(
        std::unique_ptr<Platform::Capture::FrameProducer> producer,
        HalvenmarkVideo::MediaFoundationCaptureTexture* texture) override;
};

} // namespace Halvenmark::D3D11
