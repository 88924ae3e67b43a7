/*
 * Supplies the base handler with this layer's capture texture and capture device, then reaches
 * them again through downcasts of the base's pointers. The casts are unchecked and hold because
 * CreateCaptureTexture and MakeCaptureDevice produce just these types. The per-frame upload and
 * the counts both go through GetTexture and do nothing without a texture.
 */
#include "D3D11/MediaFoundationHandler.h"

#include <utility>


namespace Halvenmark::D3D11 {

HalvenmarkVideo::MediaFoundationCaptureTexture* MediaFoundationHandler::CreateCaptureTexture(
    const HalvenmarkVideo::CaptureDeviceDescription& device)
{
    Core::Ref<MediaFoundationCaptureTexture> texture = Core::MakeRefAdopted(new MediaFoundationCaptureTexture);
    if (!texture->Create(device.width, device.height))
        return nullptr;
    // This reference keeps the texture alive once the local one ends, so the raw pointer returned
    // stays valid only as long as the handler holds it.
    m_captureTexture = texture;
    return texture.Get();
}

std::unique_ptr<HalvenmarkVideo::MediaFoundationVideoCaptureDevice> MediaFoundationHandler::MakeCaptureDevice(
    std::unique_ptr<Platform::Capture::FrameProducer> producer, HalvenmarkVideo::MediaFoundationCaptureTexture* texture)
{
    return std::make_unique<MediaFoundationVideoCaptureDevice>(std::move(producer), texture);
}

MediaFoundationVideoCaptureDevice* MediaFoundationHandler::GetCurrentDevice()
{
    // A null device passes through the cast as null.
    return static_cast<MediaFoundationVideoCaptureDevice*>(GetOpenDevice());
}

MediaFoundationCaptureTexture* MediaFoundationHandler::GetTexture() const
{
    return static_cast<MediaFoundationCaptureTexture*>(GetCaptureTexture());
}

void MediaFoundationHandler::UpdateCapture()
{
    if (MediaFoundationCaptureTexture* texture = GetTexture())
        texture->UploadFrame();
}

bool MediaFoundationHandler::GetCaptureCounts(CaptureCounts& counts) const
{
    const MediaFoundationCaptureTexture* texture = GetTexture();
    // On false the caller's counts are left unchanged.
    if (!texture)
        return false;
    counts = texture->GetCounts();
    return true;
}

} // namespace Halvenmark::D3D11
