#include "FXClient/Client.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/LogMessage.h"
#include "D3D11/RenderAdapterInfo.h"

namespace Halvenmark::FXClient {

Client::Client()
{
    SetLoadingScreenEnabled(true);
}

Client::~Client() = default;

int32_t Client::ShowSetupDialog(FXApplication::LaunchSettings& settings)
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
    {
        HM_REPORT(Core::Assert, "Core::BaseRenderDevice::GetInstance()") << "no render device for the setup";
        return 1;
    }
    // The form itself is not drawn yet: the run goes on with the launch
    // settings' own choice of adapter and display.
    Core::Array<Core::RenderAdapterInfo> adapters;
    if (device->EnumDevices(adapters, false))
        settings.SelectAdapterAndDisplay(adapters, -1, -1);
    return 1;
}

} // namespace Halvenmark::FXClient
