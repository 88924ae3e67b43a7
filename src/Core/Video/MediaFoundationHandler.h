#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Video/MediaFoundationCaptureTexture.h"
#include "Core/Video/MediaFoundationVideoCaptureDevice.h"
#include "Platform/Capture/VideoInputDevice.h"

namespace Halvenmark::HalvenmarkVideo {

// The frame size a capture texture is made for.
struct CaptureDeviceDescription
{
    uint32_t width = 0;
    uint32_t height = 0;
};

// The session capture path: at most one open device delivering into one
// capture texture, both released by Shutdown.
class MediaFoundationHandler
{
public:
    MediaFoundationHandler() = default;
    // Shuts down and forgets the device list.
    virtual ~MediaFoundationHandler();

    MediaFoundationHandler(const MediaFoundationHandler&) = delete;
    MediaFoundationHandler& operator=(const MediaFoundationHandler&) = delete;

    // None in this base; the handler keeps a reference of its own to what
    // it answers.
    virtual MediaFoundationCaptureTexture* CreateCaptureTexture(const CaptureDeviceDescription& /*device*/)
    {
        return nullptr;
    }

    // Lists the devices and opens the chosen one; false with a warning when
    // it is absent.
    [[nodiscard]] bool OpenDevice(const Platform::Capture::VideoInputChoice& choice);
    // Opens capture over any frame producer: a capture texture of its frame
    // size, then the device session delivering into it. Render thread.
    [[nodiscard]] bool StartCapture(std::unique_ptr<Platform::Capture::FrameProducer> producer);
    // Closes and deletes the open device, releases the capture texture and
    // ends what this handler started.
    void Shutdown();

    MediaFoundationVideoCaptureDevice* GetOpenDevice() const { return m_device.get(); }
    MediaFoundationCaptureTexture* GetCaptureTexture() const { return m_captureTexture.Get(); }
    const std::vector<Platform::Capture::VideoInputDevice>& GetDevices() const { return m_devices; }
    bool IsStarted() const { return m_started; }

protected:
    // The device object of an open capture; subclasses make their own kind.
    virtual std::unique_ptr<MediaFoundationVideoCaptureDevice> MakeCaptureDevice(
        std::unique_ptr<Platform::Capture::FrameProducer> producer, MediaFoundationCaptureTexture* texture);

    bool m_started = false;
    std::vector<Platform::Capture::VideoInputDevice> m_devices;
    std::unique_ptr<MediaFoundationVideoCaptureDevice> m_device;
    Core::Ref<MediaFoundationCaptureTexture> m_captureTexture;
};

} // namespace Halvenmark::HalvenmarkVideo
