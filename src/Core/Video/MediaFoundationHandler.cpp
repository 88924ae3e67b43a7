/*
 * Opens at most one video capture at a time and tears it down again. OpenDevice turns a choice
 * into a frame producer, and StartCapture builds a device around it through two virtual factory
 * methods that a subclass can override. Shutdown runs before each new capture, after a failed
 * start and on destruction.
 */
#include "Core/Video/MediaFoundationHandler.h"

#include <utility>

#include "Base/LogMessage.h"
#include "Core/Video/CaptureDeviceChoice.h"

namespace Halvenmark::HalvenmarkVideo {

MediaFoundationHandler::~MediaFoundationHandler()
{
    Shutdown();
    m_devices.clear();
}

bool MediaFoundationHandler::OpenDevice(const Platform::Capture::VideoInputChoice& choice)
{
    std::unique_ptr<Platform::Capture::FrameProducer> producer =
        OpenChosenCaptureDevice(choice, m_devices, "MediaFoundation");
    // A null producer ends it here, so a capture that is already open keeps running.
    return producer && StartCapture(std::move(producer));
}

bool MediaFoundationHandler::StartCapture(std::unique_ptr<Platform::Capture::FrameProducer> producer)
{
    Shutdown();
    if (!producer)
        return false;
    m_started = true;
    // The size is read now because the producer is moved into the device below.
    const CaptureDeviceDescription description{producer->GetWidth(), producer->GetHeight()};
    MediaFoundationCaptureTexture* texture = CreateCaptureTexture(description);
    if (!texture)
        return false;
    m_device = MakeCaptureDevice(std::move(producer), texture);
    // An override of MakeCaptureDevice may answer null.
    if (!m_device || !m_device->Start())
    {
        HM_WARNING() << "MediaFoundation: capture session does not start";
        Shutdown();
        return false;
    }
    return true;
}

std::unique_ptr<MediaFoundationVideoCaptureDevice> MediaFoundationHandler::MakeCaptureDevice(
    std::unique_ptr<Platform::Capture::FrameProducer> producer, MediaFoundationCaptureTexture* texture)
{
    return std::make_unique<MediaFoundationVideoCaptureDevice>(std::move(producer), texture);
}

void MediaFoundationHandler::Shutdown()
{
    // A second Shutdown in a row finds no device to close.
    if (m_device)
    {
        (void)m_device->Close();
        m_device.reset();
    }
    m_captureTexture = nullptr;
    // Nothing outside the process was started, so ending it cannot fail.
    m_started = false;
}

} // namespace Halvenmark::HalvenmarkVideo
