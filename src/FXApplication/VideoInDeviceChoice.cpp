/*
 * Passes the project's wanted device name, size and frame rate to the capture handler that the
 * method number selects, and returns that handler's answer. The handler is obtained from the
 * render device, and getting none counts as failure.
 */
#include "FXApplication/VideoInDeviceChoice.h"

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/DirectShowHandler.h"
#include "D3D11/MediaFoundationHandler.h"
#include "Platform/Capture/VideoInputDevice.h"

namespace Halvenmark::FXApplication {

bool OpenVideoInDevice(Core::BaseRenderDevice& device, const FXBase::Settings::VideoInDevice& choice)
{
    if (choice.m_name.empty())
        return true;
    Platform::Capture::VideoInputChoice wanted;
    wanted.name = choice.m_name;
    wanted.width = choice.m_width;
    wanted.height = choice.m_height;
    wanted.fps = choice.m_fps;
    // The setting is a plain integer, so the cast can give a value that is no enumerator, such as
    // 2; it matches no case and reaches the warning below.
    switch (CaptureMethod(choice.m_captureMethod))
    {
    case CaptureMethod::Session:
        if (D3D11::MediaFoundationHandler* handler = device.CreateMediaFoundationHandler())
            return handler->OpenDevice(wanted);
        return false;
    case CaptureMethod::FilterGraph:
        if (D3D11::DirectShowHandler* handler = device.CreateDirectShowHandler())
            return handler->OpenDevice(wanted);
        return false;
    }
    HM_WARNING() << "video input: capture method " << choice.m_captureMethod << " is unknown";
    return false;
}

} // namespace Halvenmark::FXApplication
