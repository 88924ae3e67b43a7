/*
 * Runs a capture session whose frames arrive at OnFrame and go on to the texture. Start passes
 * this object to the session as the receiver, and Close asks the session to end, waits for it and
 * shuts it down.
 */
#include "Core/Video/MediaFoundationVideoCaptureDevice.h"

#include <utility>

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkVideo {

MediaFoundationVideoCaptureDevice::MediaFoundationVideoCaptureDevice(
    std::unique_ptr<Platform::Capture::FrameProducer> producer, MediaFoundationCaptureTexture* texture)
    : m_session(std::move(producer)), m_texture(texture)
{
}

MediaFoundationVideoCaptureDevice::~MediaFoundationVideoCaptureDevice()
{
    // Without an earlier Close the session is shut down here, while the texture that OnFrame uses
    // still exists.
    if (!m_closed)
        (void)Close();
}

bool MediaFoundationVideoCaptureDevice::Start()
{
    return m_session.Start(this);
}

bool MediaFoundationVideoCaptureDevice::Close()
{
    m_closed = true;
    bool result = m_session.RequestClose();
    // A refused request skips the wait, but not the shutdown below.
    if (result)
    {
        if (m_session.WaitClosed(m_closeWaitMs))
        {
            HM_INFO() << "VIDEO CAPTURE DEVICE: session closed";
        }
        else
        {
            HM_WARNING() << "VIDEO CAPTURE DEVICE: Video device cannot be closed.";
            result = false;
        }
    }
    m_session.Shutdown();
    return result;
}

void MediaFoundationVideoCaptureDevice::OnFrame(const Platform::Capture::CaptureFrame& frame)
{
    if (m_texture)
        (void)m_texture->UpdateTexture(frame.pixels, frame.byteCount);
}

} // namespace Halvenmark::HalvenmarkVideo
