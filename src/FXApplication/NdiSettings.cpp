/*
 * Passes the sender's switch and name from the project settings to the device's handler; a null
 * device is treated like one without a handler.
 */
#include "FXApplication/NdiSettings.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/NDIHandler.h"
#include "FXBase/Document/Settings.h"

namespace Halvenmark::FXApplication {

void ApplyNdiSettings(const FXBase::Settings& settings, Core::BaseRenderDevice* device)
{
    if (D3D11::NDIHandler* handler = device ? device->GetNDIHandler() : nullptr)
        handler->ApplySettings(settings.m_ndiSenderEnabled, settings.m_ndiSenderName);
}

} // namespace Halvenmark::FXApplication
