#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Video/MediaFoundationCaptureTexture.h"
#include "Platform/Capture/CaptureSession.h"

namespace Halvenmark::HalvenmarkVideo {

// An open capture device: its session runs the device's frames into the
// capture texture until Close ends it.
class MediaFoundationVideoCaptureDevice : public Platform::Capture::FrameReceiver
{
public:
    // How long Close waits for the session to close.
    static constexpr uint32_t kCloseWaitMs = 5000;

    // Without a producer the device never runs: it has no frames and no
    // texture.
    MediaFoundationVideoCaptureDevice() : MediaFoundationVideoCaptureDevice(nullptr, nullptr) {}
    MediaFoundationVideoCaptureDevice(std::unique_ptr<Platform::Capture::FrameProducer> producer,
                                      MediaFoundationCaptureTexture* texture);
    ~MediaFoundationVideoCaptureDevice() override;

    MediaFoundationVideoCaptureDevice(const MediaFoundationVideoCaptureDevice&) = delete;
    MediaFoundationVideoCaptureDevice& operator=(const MediaFoundationVideoCaptureDevice&) = delete;

    [[nodiscard]] bool Start();
    // Ends the stream and waits at most the close limit for the session
    // closed signal; false when the session could not be asked to close or
    // did not close in time. The session is shut down in every case.
    bool Close();
    void SetCloseWaitMs(uint32_t milliseconds) { m_closeWaitMs = milliseconds; }

    void OnFrame(const Platform::Capture::CaptureFrame& frame) override;
    MediaFoundationCaptureTexture* GetCaptureTexture() const { return m_texture.Get(); }

private:
    Platform::Capture::CaptureSession m_session;
    Core::Ref<MediaFoundationCaptureTexture> m_texture;
    uint32_t m_closeWaitMs = kCloseWaitMs;
    bool m_closed = false;
};

} // namespace Halvenmark::HalvenmarkVideo
