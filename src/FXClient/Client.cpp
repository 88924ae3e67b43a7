#include "FXClient/Client.h"

#include <utility>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/RenderAdapterInfo.h"
#include "FXBase/Sound/SoundDevice.h"
#include "FXClient/SetupDialog.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::FXClient {

Client::Client()
{
    SetLoadingScreenEnabled(true);
}

Client::~Client() = default;

void Client::SetProgramIcon(std::vector<uint32_t> argb, int32_t width, int32_t height)
{
    const bool whole = width > 0 && height > 0 && argb.size() == size_t(width) * size_t(height);
    m_icon = whole ? std::move(argb) : std::vector<uint32_t>{};
    m_iconWidth = whole ? width : 0;
    m_iconHeight = whole ? height : 0;
}

bool Client::CanShowSetupDialog(const FXApplication::LaunchSettings& settings) const
{
    // An automated run has nobody to answer; a run without a display has
    // nowhere to show it.
    return !settings.m_automatedTesting && Platform::HasDisplay();
}

int32_t Client::ShowSetupDialog(FXApplication::LaunchSettings& settings)
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
        HM_REPORT(Core::Assert, "Core::BaseRenderDevice::GetInstance()") << "Setup: no render device to list adapters";
    Core::Array<Core::RenderAdapterInfo> adapters;
    if (device && !device->EnumDevices(adapters, false))
        adapters.Clear();

    if (!CanShowSetupDialog(settings))
    {
        settings.SelectAdapterAndDisplay(adapters, -1, -1);
        return 1;
    }

    std::vector<FXBase::SoundDevice::DeviceEntry> sounds;
    bool soundListed = false;
    {
        // A device of its own, for the list only: the player's is made later.
        FXBase::SoundDevice probe;
        soundListed = probe.EnumDevices(sounds);
    }

    SetupDialog dialog;
    if (!dialog.Open(settings, adapters, sounds, soundListed))
    {
        HM_WARNING() << "Setup: the dialog cannot be shown; going on with the launch settings";
        settings.SelectAdapterAndDisplay(adapters, -1, -1);
        return 1;
    }
    if (!m_icon.empty())
        Platform::SetWindowIcon(dialog.GetWindow(), m_iconWidth, m_iconHeight, m_icon.data());
    OnSetupDialogShown(dialog);
    return dialog.RunModal([] { return IsQuitRequested(); });
}

} // namespace Halvenmark::FXClient
