#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Renderer/RenderDeviceListener.h"
#include "Core/System/Array.h"
#include "Core/System/NatNetManager.h"
#include "Core/System/PerformanceClock.h"
#include "Base/Ref.h"
#include "Core/System/Window.h"
#include "Platform/Gpu/GpuForward.h"
#include "FXApplication/FramePacer.h"
#include "FXApplication/LaunchSettings.h"
#include "FXApplication/LoadingScreen.h"
#include "FXApplication/Services.h"
#include "FXBase/Document/Settings.h"
#include "FXBase/Resource/ResourceCallback.h"

namespace Halvenmark::Core {
class BaseRenderDevice;
class MemStream;
namespace ZipUtils {
class ZipFile;
}
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {
class CommsManager;
class Factory;
class FactoryManager;
class SoundDevice;
class WebGui;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FXApplication {

class CommandLine;
class DocumentPlayer;

// The player application: start-up from the command line to the first frame,
// the main loop with its window messages, and shutdown. It owns the launch
// settings, the project archive and script, the factories, the render
// device, the output window, the sound device and the document players.
class Application : public Core::Window::EventListener,
                    public Core::RenderDeviceListener,
                    public FXBase::ResourceCallback
{
public:
    static constexpr const char* kMessageTitle = "Quilm Application";
    static constexpr const char* kSavedDocumentName = "savedDocument.script";
    static constexpr const char* kScriptEntryName = "Halvenmark.script";
    // The hot key that toggles fullscreen (Alt+Enter).
    static constexpr uint32_t kFullscreenHotKey = 0xD000;
    static constexpr uint32_t kHotKeyMessage = 0x0312;
    // Start-up failures, as the operator sees them.
    static constexpr const char* kErrorOpenProject = "Unable to open project file.";
    static constexpr const char* kErrorOpenScript = "Unable to open Halvenmark.Script.";
    static constexpr const char* kErrorDeviceExists = "Renderdevice already allocated.";
    static constexpr const char* kErrorNoDevice = "Unable to create renderdevice from plugin.";
    static constexpr const char* kErrorWindow = "Unable to create render window.";
    static constexpr const char* kErrorDeviceOpen = "Unable to create renderdevice.";
    static constexpr const char* kErrorInvalidScript = "Invalid script in project file.";
    static constexpr const char* kErrorAutomatedTesting = "Unable to start the automated test run.";
    static constexpr const char* kHintAutomatedTesting =
        "It takes a frame number and a folder: +automatedtesting <frame> <folder>.";
    // The failures of the start-up with a head-mounted display as output.
    static constexpr const char* kErrorHeadsetNoDevice = "Failed to initialise DirectX libraries.";
    static constexpr const char* kErrorHeadsetWindow = "Failed to create application desktop window.";
    static constexpr const char* kErrorHeadsetDeviceOpen = "Failed to initialise DirectX11 device.";
    static constexpr const char* kErrorOculusRuntime = "Failed to initialise Oculus LibOVR.";
    static constexpr const char* kErrorOpenVRRuntime = "Failed to initialise OpenVR.";
    static constexpr const char* kErrorHeadsetRuntime = "Failed to initialise VR SDK.";
    static constexpr const char* kErrorHeadsetNotReady = "Oculus headset initialisation failed after multiple retries.";
    // Headset kinds of CreateRenderDeviceVR.
    static constexpr int32_t kHeadsetNone = -1;
    static constexpr int32_t kHeadsetOculus = 0;
    static constexpr int32_t kHeadsetOpenVR = 1;
    static constexpr int32_t kHeadsetEither = 2;
    // A headset that is not ready yet is asked again this often, this far apart.
    static constexpr int32_t kHeadsetRetries = 1000;
    static constexpr int32_t kHeadsetRetryMilliseconds = 10;

    Application();
    ~Application() override;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // ---- Start-up, in this order ------------------------------------------------
    // The options, the log file, and the process's signals: a write past the
    // file-size limit fails (and is reported) instead of ending the process.
    bool Init(const CommandLine& commandLine);
    bool ParseCommandLine(const CommandLine& commandLine);
    bool OpenProject();
    bool ReadProjectScript(Core::MemStream& stream);
    bool CreateRenderDevice();
    // The variant with a head-mounted display as output (a kHeadset kind);
    // false with the failure shown.
    bool CreateRenderDeviceVR(int32_t headsetKind);
    // The new player's id, 0 on failure.
    int32_t LoadDocument();
    // The main loop; answers the exit code.
    virtual int32_t Run();

    // ---- The main loop in steps, for hosts and tests ----------------------------
    // The first turn: warms up player 1.
    void BeginRun();
    // One turn: the pending messages, then the idle work. False once a quit
    // was taken (its code in exitCode) or the player is done (exit code 0).
    bool RunTurn(int32_t& exitCode);
    void IdleTurn();
    // Ends the loop at its next turn, as a quit does. Safe to call from a
    // signal handler: it only sets a flag.
    static void RequestQuit();
    // Whether a quit was requested and not yet taken by the loop.
    static bool IsQuitRequested();
    void Shutdown();
    void ClosePlayers();

    // ---- Overridable by the client and by tests -----------------------------------
    // 1 Run, 2 Exit.
    virtual int32_t ShowSetupDialog(LaunchSettings& settings) = 0;
    virtual void ReportUnsupportedHardware() = 0;
    virtual bool ShowsCursor() const { return false; }
    // A message box titled kMessageTitle; the text goes to stderr and the log.
    virtual void ShowError(const std::string& text);
    // A line for the operator that needs no answer: stderr and the log.
    virtual void ShowNotice(const std::string& text);
    // The document layer's classes, then the engine's with its device creator.
    virtual void RegisterFactories(FXBase::FactoryManager* manager);
    // Hands the factory to the manager, which owns it from then on.
    void AddFactory(FXBase::FactoryManager* manager, FXBase::Factory* factory);
    // A visible borderless output window; null when none can be made.
    virtual Core::Window* CreateOutputWindow(int32_t x, int32_t y);

    // ---- Window messages --------------------------------------------------------
    void OnWindowMessage(Core::Window* window, uint32_t message, Platform::WParam wParam,
                         Platform::LParam lParam) override;
    // True when the application consumed the message.
    bool HandleWindowMessage(Core::Window* window, uint32_t message, Platform::WParam wParam,
                             Platform::LParam lParam);

    // ---- Device listener ------------------------------------------------------------
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }

    // ---- Loading progress -----------------------------------------------------------
    void OnLoadingFinished() override;
    void OnLoadProgress(FXBase::Resource* resource, float fraction) override;
    void SetLoadingScreenResource(FXBase::Resource* resource) override;
    void SetLoadingScreenResource2(FXBase::Resource* resource) override;
    bool InitLoader();
    virtual int32_t DrawLoadingScreen(float progress);

    // ---- Device and output ----------------------------------------------------------
    Core::BaseRenderDevice* FindRenderDeviceFactory();
    Platform::Rect GetOutputViewport() const;
    void ApplyOutputViewport();
    void SizeOutput();
    bool SetupSoundDevices();

    // ---- Players ----------------------------------------------------------------------
    DocumentPlayer* FindPlayer(int32_t id) const;
    void TickIdlePlayers();
    int32_t GetPlayerCount() const { return int32_t(m_players.size()); }

    // ---- Host operations --------------------------------------------------------------
    // The device on a GPU device and context the host already owns.
    bool CreateRenderDeviceOnDevice(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context);
    bool SetExternalBackBuffer(Platform::Gpu::Texture2D* texture, Platform::Gpu::RenderTargetView* view);
    bool RenderPlayer(int32_t playerId);
    // One frame of the player into the host's texture (through the view,
    // when given).
    bool RenderPlayerToBackBuffer(Platform::Gpu::Texture2D* texture, int32_t playerId);
    bool RenderPlayerToTarget(Platform::Gpu::Texture2D* texture, Platform::Gpu::RenderTargetView* view,
                              int32_t playerId);
    bool FlushRenderTargetCache();
    bool ClosePlayer(int32_t playerId);
    int32_t CloneDocument();
    bool ReleaseScriptAndArchive();
    // Writes the current document beside the program; false when there is
    // none or it cannot be written whole (an earlier file then stays).
    bool SaveDocument();
    bool PinToFirstProcessor();
    // The primary display, the one at the desktop's point (0, 0), as its
    // index among the window system's displays; -1 when there is none.
    int32_t GetPrimaryMonitor() const;

    // ---- State ----------------------------------------------------------------------------
    LaunchSettings& GetLaunchSettings() { return m_launch; }
    const LaunchSettings& GetLaunchSettings() const { return m_launch; }
    FXBase::Settings& GetProjectSettings() { return m_projectSettings; }
    Core::BaseRenderDevice* GetRenderDevice() const { return m_renderDevice.get(); }
    FXBase::SoundDevice* GetSoundDevice() const { return m_soundDevice.get(); }
    Core::Window* GetOutputWindow() const { return m_windows.GetCount() ? m_windows[0].Get() : nullptr; }
    LoadingScreen& GetLoadingScreen() { return m_loadingScreen; }
    Services& GetServices() { return m_services; }
    // The comms server while it runs, else null.
    FXBase::CommsManager* GetCommsManager() const { return m_comms.get(); }
    FXBase::WebGui* GetWebGui() const { return m_webGui.get(); }
    const std::string& GetArchivePassword() const { return m_archivePassword; }
    bool IsFullscreenToggleRequested() const { return m_fullscreenToggleRequested; }
    // The command line asked for the list of options; nothing was started.
    bool IsHelpRequested() const { return m_launch.m_helpRequested; }
    const Core::PerformanceClock& GetClock() const { return *m_clock; }

    // The program's own file: the default archive and the folder of the
    // saved document. /proc/self/exe unless set.
    void SetProgramPath(const std::string& path) { m_programPath = path; }
    const std::string& GetProgramPath() const;
    std::string GetSavedDocumentPath() const;
    // The time source of players made from now on, of the loading screen
    // and of the loop's frame pacing.
    void SetClock(const Core::PerformanceClock& clock);
    // How the loop waits out the rest of a frame (the thread's sleep unless
    // set).
    void SetFrameSleeper(FramePacer::Sleeper sleeper) { m_framePacer.SetSleeper(std::move(sleeper)); }
    // Takes a device made elsewhere (an embedding host or a test).
    void AdoptRenderDevice(Core::BaseRenderDevice* device);
    // The PNG images of the built-in loading screen (bytes kept by the caller).
    void SetLoaderImages(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize);
    // The exit code of a loop that ended because the player finished, and of
    // an automated test run whose frame could not be written.
    static constexpr int32_t kPlayerDoneExitCode = 0;
    static constexpr int32_t kCaptureFailedExitCode = 1;

protected:
    void SetLoadingScreenEnabled(bool enabled) { m_loadingScreen.SetEnabled(enabled); }
    // Between writing the saved document whole and giving it its name.
    virtual void OnSavedDocumentWritten() {}
    // The pause before a headset that was not ready is asked again.
    virtual void WaitForHeadset(int32_t milliseconds);

private:
    // Set from a signal handler by RequestQuit; read and cleared by the loop.
    static volatile std::sig_atomic_t s_quitRequested;

    // Makes the render device object, refusing a second one; false with the
    // error shown.
    bool MakeRenderDevice();
    bool ChooseAdapter();
    // The output window and the device opened on it; for a headset the
    // window sits at (0, 0) with no fullscreen frame rate, and failures
    // read as the headset start-up's.
    bool CreateWindowAndOpenDevice(bool forHeadset);
    // OpenHMD for the kind, each runtime retried while it is not ready:
    // 0 open, 1 or 3 failed, 2 still not ready.
    int32_t OpenHeadset(int32_t headsetKind);
    int32_t OpenHeadsetRuntime(int32_t runtime);
    void ApplyTransportAction(DocumentPlayer* player, int32_t action);
    // No pointer over the output unless this application shows one.
    void HideCursorUnlessShown();
    // The comms server and the control page as the services' hooks.
    void ConnectNetworkServices();
    void SendKeyToScene(uint32_t key);
    void SendMouseToScene(uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
    void DeleteSourceArchive();
    // Makes the folder of +automatedtesting; false, with the error shown,
    // when it cannot be made.
    bool PrepareCaptureFolder();
    // "Unable to open project file." with the file tried, the problem and
    // how to name another.
    std::string DescribeArchiveProblem(const std::string& problem) const;
    // Tells the operator of a run that shows nothing how to end it.
    void AnnounceOffscreenRun();
    // Waits out what is left of the frame when the output waits for the
    // display's blank.
    void PaceFrame(uint32_t syncInterval);
    static bool LogFileHandler(int severity, const std::string& file, int line, const std::string& condition,
                               const std::string& text);

    LaunchSettings m_launch;
    FXBase::Settings m_projectSettings;
    std::string m_archivePassword;
    std::string m_logFilePath;
    mutable std::string m_programPath;
    std::unique_ptr<Core::ZipUtils::ZipFile> m_archive;
    std::unique_ptr<Core::MemStream> m_script;
    Core::Ref<FXBase::FactoryManager> m_factoryManager;
    // The factories this application added, in order.
    std::vector<FXBase::Factory*> m_factories;
    // The process's motion-capture streaming client: it outlives the render
    // device, which publishes through it once a frame. Nothing initialises
    // it in the player, so it stays idle.
    Core::NatNetManager m_natNet;
    std::unique_ptr<Core::BaseRenderDevice> m_renderDevice;
    Core::Array<Core::Ref<Core::Window>> m_windows;
    std::unique_ptr<FXBase::SoundDevice> m_soundDevice;
    std::vector<std::unique_ptr<DocumentPlayer>> m_players;
    int32_t m_nextPlayerId = 1;
    LoadingScreen m_loadingScreen;
    std::unique_ptr<FXBase::CommsManager> m_comms;
    std::unique_ptr<FXBase::WebGui> m_webGui;
    Services m_services;
    const Core::PerformanceClock* m_clock;
    FramePacer m_framePacer;
    // The refresh of the output's display, read when the loop starts; 0
    // while unknown.
    int32_t m_refreshRate = 0;

    // Input state.
    bool m_leftButton = false;
    bool m_rightButton = false;
    float m_mouse[2] = {0.0f, 0.0f};
    int32_t m_previousMouse[2] = {0, 0};
    bool m_controlDown = false;
    bool m_fullscreenToggleRequested = false;
    bool m_playerDone = false;
    bool m_captureFailed = false;
    // The first frame can take a while (effects compile on first use); a
    // line marks when the show is playing.
    bool m_firstFramePresented = false;
    // The archive was named by +document, not taken from the program.
    bool m_archiveNamed = false;
};

} // namespace Halvenmark::FXApplication
