// Start-up with a head-mounted display as the output: the device and its
// desktop window as for a screen, then the headset opened through the device.
#include "FXApplication/Application.h"

#include <chrono>
#include <thread>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseRenderDevice.h"

namespace Halvenmark::FXApplication {

namespace {

// What OpenHMD answers.
constexpr int32_t kHeadsetOpen = 0;
constexpr int32_t kHeadsetNotReady = 2;
// The runtimes OpenHMD can be asked for.
constexpr int32_t kOculusRuntime = 0;
constexpr int32_t kOpenVRRuntime = 1;

const char* HeadsetFailure(int32_t headsetKind)
{
    if (headsetKind == Application::kHeadsetOculus)
        return Application::kErrorOculusRuntime;
    if (headsetKind == Application::kHeadsetOpenVR)
        return Application::kErrorOpenVRRuntime;
    return Application::kErrorHeadsetRuntime;
}

} // namespace

void Application::WaitForHeadset(int32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int32_t Application::OpenHeadsetRuntime(int32_t runtime)
{
    int32_t result = m_renderDevice->OpenHMD(runtime);
    for (int32_t retry = 0; result == kHeadsetNotReady && retry < kHeadsetRetries; ++retry)
    {
        WaitForHeadset(kHeadsetRetryMilliseconds);
        result = m_renderDevice->OpenHMD(runtime);
    }
    return result;
}

int32_t Application::OpenHeadset(int32_t headsetKind)
{
    if (headsetKind == kHeadsetOculus)
        return OpenHeadsetRuntime(kOculusRuntime);
    if (headsetKind == kHeadsetOpenVR)
        return OpenHeadsetRuntime(kOpenVRRuntime);
    // Either runtime: the Oculus one first.
    const int32_t oculus = OpenHeadsetRuntime(kOculusRuntime);
    return oculus == kHeadsetOpen ? oculus : OpenHeadsetRuntime(kOpenVRRuntime);
}

bool Application::CreateRenderDeviceVR(int32_t headsetKind)
{
    if (Core::BaseRenderDevice::GetInstance())
    {
        ShowError(kErrorDeviceExists);
        return false;
    }
    m_renderDevice.reset(FindRenderDeviceFactory());
    if (!m_renderDevice)
    {
        ShowError(kErrorHeadsetNoDevice);
        return false;
    }
    // Without the dialog the device chooses the adapter and display itself.
    if (m_launch.m_showSetup && ShowSetupDialog(m_launch) == 2)
        return false;
    if (!CreateWindowAndOpenDevice(true))
        return false;

    if (headsetKind != kHeadsetNone)
    {
        const int32_t result = OpenHeadset(headsetKind);
        if (result == kHeadsetNotReady)
        {
            ShowError(kErrorHeadsetNotReady);
            return false;
        }
        // Anything but open is a failure, whatever number the runtime gave.
        if (result != kHeadsetOpen)
        {
            ShowError(HeadsetFailure(headsetKind));
            return false;
        }
        if (Core::BaseHMD* headset = m_renderDevice->GetHMD())
        {
            headset->m_status = result;
            // A running headset plays the sound on its own audio device.
            if (headset->m_status == kHeadsetOpen)
            {
                m_launch.m_soundAutodetect = false;
                m_launch.m_soundDeviceIndex = headset->m_audioOutputDevice + 1;
            }
        }
    }

    DrawLoadingScreen(0.0f);
    (void)SetupSoundDevices();
    if (!InitLoader())
    {
        HM_REPORT(Core::Assert, "false") << "unable to initialise loader";
        return false;
    }
    return true;
}

} // namespace Halvenmark::FXApplication
