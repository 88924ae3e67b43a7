/*
 * Carries the program from the loading picture through playing to the teardown. Run calls BeginRun
 * once, then RunTurn until that returns false, then Shutdown. A turn takes the window messages
 * first and only then lets IdleTurn advance, draw and present player 1. Message handling and
 * drawing meet in shared flags: HandleWindowMessage only notes a full-screen request, which the
 * next IdleTurn carries out, and IdleTurn sets m_playerDone, which RunTurn turns into an exit
 * code. Teardown runs from the players down to the device, the archive and the windows, because
 * the earlier ones use the later ones.
 */
#include "FXApplication/Application.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <thread>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/DiskPath.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/System/Timer.h"
#include "Core/Zip/ZipUtils.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXBase/Sound/SoundDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Resource/Resource.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::FXApplication {

using namespace Platform;

namespace {

// The project's loader reports progress over the first three quarters of
// the bar; the warm-up fills the rest.
constexpr float kLoadProgressShare = 0.75f;
// Frames of the closing picture without a fade.
constexpr int32_t kClosingFrames = 4;
// The closing loop ends once the measured frame times add up to 1 / 0.6, about 1.67.
constexpr double kFadeRate = 0.6;
// The fade ends after this many frames even when the clock stands still.
constexpr int32_t kMaxFadeFrames = 600;
// While the output window is hidden nothing renders; the loop only looks for
// messages now and then.
constexpr auto kHiddenPollInterval = std::chrono::milliseconds(10);

} // namespace

// The type a signal handler may portably write; volatile makes the loop read it afresh on each
// turn.
volatile std::sig_atomic_t Application::s_quitRequested = 0;

void Application::RequestQuit()
{
    // A plain store and nothing else, so this can be called from a signal handler. The loop
    // notices it at its next turn.
    s_quitRequested = 1;
}

bool Application::IsQuitRequested()
{
    // Only looks: the request stays set until RunTurn takes it.
    return s_quitRequested != 0;
}

// ---- Loading screen -------------------------------------------------------------------

bool Application::InitLoader()
{
    HideCursorUnlessShown();
    int32_t ignored = 0;
    (void)PumpWindowMessages(&ignored);
    DrawLoadingScreen(0.0f);
    return true;
}

int32_t Application::DrawLoadingScreen(float progress)
{
    return m_loadingScreen.Draw(m_renderDevice.get(), progress) ? 1 : 0;
}

void Application::OnLoadProgress(FXBase::Resource*, float fraction)
{
    // A fraction of 0.5 draws the bar at 0.375, and 1.0 stops it at 0.75, where
    // DocumentPlayer::WarmUp carries on.
    DrawLoadingScreen(fraction * kLoadProgressShare);
}

void Application::SetLoadingScreenResource(FXBase::Resource* resource)
{
    m_loadingScreen.SetResource(resource);
}

void Application::SetLoadingScreenResource2(FXBase::Resource* resource)
{
    m_loadingScreen.SetResource2(resource);
}

// Holds the last loading picture before playback. The picture is the first progress scene or,
// failing that, the first loading-screen image. Without the fade setting only a progress scene is
// shown again, for a fixed number of frames; with it, either picture is repeated until the timed
// loop ends.
void Application::OnLoadingFinished()
{
    FXBase::Document* document = FXBase::Document::GetCurrent();
    Core::BaseRenderDevice* device = m_renderDevice.get();
    if (!document || !device)
        return;
    FXBase::Scene* progress = nullptr;
    // The test on progress ends the search at the first match, so further progress scenes are
    // ignored.
    for (uint32_t s = 0; s < document->GetNumScenes() && !progress; ++s)
        if (FXBase::Scene* scene = document->GetScene(s); scene && scene->IsProgress())
            progress = scene;
    auto showLastFrame = [&]() {
        // A frame that cannot begin is skipped whole, including its present; the loops below still
        // count it, so they end all the same.
        if (!device->BeginFrame())
            return;
        if (progress)
        {
            FXBase::UpdateContext update;
            // One unit before the end is the last moment inside the scene: an end time of 500 is
            // drawn at 499.
            update.time = update.documentTime = update.secondTime = update.secondDocumentTime =
                progress->GetEndTime() - 1;
            update.deltaTime = 0.1;
            progress->Update(update);
            FXBase::RenderContext render;
            render.time = render.documentTime = render.secondTime = render.secondDocumentTime = update.time;
            progress->Render(render);
        }
        else if (FXBase::Resource* image = m_loadingScreen.GetResource(0))
            image->Apply(nullptr);
        device->EndFrame();
        device->Present(1);
    };
    if (!document->GetSettings().m_fadeLoader)
    {
        if (progress)
            for (int32_t i = 0; i < kClosingFrames; ++i)
                showLastFrame();
        return;
    }
    // With neither picture there is nothing to hold, so loading ends without the wait.
    if (!progress && !m_loadingScreen.GetResource(0))
        return;
    Core::Timer timer(false, *m_clock);
    timer.Start();
    int32_t frames = 0;
    for (double r = 0.0; r < 1.0 && frames < kMaxFadeFrames; ++frames)
    {
        showLastFrame();
        timer.Update();
        // A frame time of 0.016 adds 0.0096, so r reaches 1 after 105 rounds.
        r = std::min(1.0, r + timer.GetFrameTime() * kFadeRate);
    }
}

// ---- Main loop --------------------------------------------------------------------------

void Application::BeginRun()
{
    HideCursorUnlessShown();
    const Core::Window* window = GetOutputWindow();
    // A run without a window asks with a null handle; the rate is kept for PaceFrame.
    m_refreshRate = GetWindowRefreshRate(window ? window->GetHandle() : nullptr);
    // Player 1 is the one this loop drives. Its warm-up ends by restarting its clock, so the time
    // spent here is not played.
    if (DocumentPlayer* player = FindPlayer(1))
        player->WarmUp();
}

void Application::AnnounceOffscreenRun()
{
    const Core::Window* window = GetOutputWindow();
    // The notice is for a person who expects a picture: it is left out for test runs, without an
    // output window handle, and when a display exists.
    if (m_launch.m_automatedTesting || !window || !window->GetHandle() || HasDisplay())
        return;
    ShowNotice("Playing off-screen: there is no display, so nothing is shown. Stop with Ctrl+C, or run with "
               "+automatedtesting <frame> <folder> to write one frame as a PNG and exit.");
}

// Returns the exit code of the turn that ended the loop; RunTurn sets it on each path that returns
// false. Shutdown runs before the return, whichever way the loop ended.
int32_t Application::Run()
{
    BeginRun();
    AnnounceOffscreenRun();
    int32_t exitCode = 0;
    while (RunTurn(exitCode))
    {
    }
    Shutdown();
    return exitCode;
}

// Messages and the quit request come before the visibility test, so a hidden window can still be
// restored or the program ended.
bool Application::RunTurn(int32_t& exitCode)
{
    Core::Window* window = GetOutputWindow();
    int32_t quitCode = 0;
    if (!PumpWindowMessages(&quitCode))
    {
        exitCode = quitCode;
        return false;
    }
    if (s_quitRequested)
    {
        // Taken back once seen, or another Run would stop at its first turn.
        s_quitRequested = 0;
        exitCode = 0;
        return false;
    }
    // Having no window does not count as hidden: such a run keeps rendering.
    if (window && !window->IsVisible())
    {
        // A minimised or hidden window renders nothing until it is back.
        std::this_thread::sleep_for(kHiddenPollInterval);
        return true;
    }
    IdleTurn();
    if (m_playerDone)
    {
        // A test run that wrote no frame must not pass for one that did.
        exitCode = m_captureFailed ? kCaptureFailedExitCode : kPlayerDoneExitCode;
        return false;
    }
    return true;
}

void Application::IdleTurn()
{
    // Done here, between frames, and not in the message handler. Because the request is a single
    // flag, several of them within one turn toggle only once.
    if (m_fullscreenToggleRequested)
    {
        if (m_renderDevice)
            m_renderDevice->ToggleFullscreen();
        m_fullscreenToggleRequested = false;
    }
    // Every turn: a dialog or the window system may have brought the
    // pointer back since.
    HideCursorUnlessShown();
    DocumentPlayer* player = FindPlayer(1);
    // Applied before the time advances, so a pause or rewind already shows in the frame drawn this
    // turn.
    ApplyTransportAction(player, m_services.Update());
    if (player)
    {
        // Advance first, then draw: RenderFrame draws whatever time the player holds and does not
        // move it on by the clock.
        player->AdvanceTime();
        player->RenderFrame();
        // Only noted here. The last frame is still presented below, and RunTurn ends the loop
        // afterwards.
        if (player->IsDone())
        {
            m_playerDone = true;
            m_captureFailed = player->HasCaptureFailed();
        }
    }
    if (m_renderDevice)
    {
        const Core::Window* window = GetOutputWindow();
        const bool fullscreen = window && window->IsFullscreen();
        FXBase::Document* document = player ? player->GetDocument() : nullptr;
        // Full screen uses an interval of 1 whatever was configured. In a window a negative
        // setting becomes 0; cast unclamped, -1 would turn into 4294967295.
        const uint32_t syncInterval = fullscreen ? 1 : uint32_t(std::max(0, m_launch.m_swapInterval));
        m_renderDevice->PresentFeeds(document ? document->GetOutputFeedManager() : nullptr, syncInterval);
        if (player && !m_firstFramePresented)
        {
            m_firstFramePresented = true;
            HM_INFO() << "Playing: the first frame is presented.";
        }
        if (m_launch.m_debug)
            m_renderDevice->UpdateGPUFrameRate();
        // After the present and with the same interval, so the pacing matches what the device was
        // asked for.
        PaceFrame(syncInterval);
    }
}

void Application::PaceFrame(uint32_t syncInterval)
{
    // With vsync off the operator asked for every frame the machine can
    // draw; an automated test run has nobody watching and steps its frames
    // as fast as it can.
    const bool paced = m_renderDevice && m_renderDevice->m_settings.m_vsync && !m_launch.m_automatedTesting;
    // A period of 0.0 stands for no pacing.
    m_framePacer.Pace(paced ? FramePacer::Period(int32_t(syncInterval), m_refreshRate) : 0.0);
}

void Application::HideCursorUnlessShown()
{
    if (!ShowsCursor())
        (void)ShowMouseCursor(false);
}

// Accepts the unchecked result of FindPlayer: without a player or a document the action is
// dropped.
void Application::ApplyTransportAction(DocumentPlayer* player, int32_t action)
{
    if (!player || !player->GetDocument())
        return;
    switch (action)
    {
    // SetPlaying does nothing when the state already matches, so a repeated play or pause sends no
    // second event.
    case Services::kTransportPlay: player->SetPlaying(true); break;
    case Services::kTransportPause: player->SetPlaying(false); break;
    // Back to the start as a seek does: time events and a reset of state.
    case Services::kTransportRewind: player->GetDocument()->JumpGlobalTime(0.0); break;
    default: break;
    }
}

// ---- Window messages ----------------------------------------------------------------------

void Application::OnWindowMessage(Core::Window* window, uint32_t message, WParam wParam, LParam lParam)
{
    (void)HandleWindowMessage(window, message, wParam, lParam);
}

// Returns true when the message is dealt with here. The window it came from is ignored; sizes act
// on the output window.
bool Application::HandleWindowMessage(Core::Window*, uint32_t message, WParam wParam, LParam lParam)
{
    Core::Window* first = GetOutputWindow();
    switch (message)
    {
    case WM_SIZE:
        // Maximising is taken as a request for full screen.
        if (wParam == SIZE_MAXIMIZED)
        {
            m_fullscreenToggleRequested = true;
            return true;
        }
        if (wParam == SIZE_MINIMIZED)
        {
            if (first && first->GetHandle())
                MinimiseWindow(first->GetHandle());
            return true;
        }
        return false;
    // Once the focus is gone, the release of Ctrl may go to another window. Without this reset a
    // later plain Q would count as Ctrl+Q and quit.
    case WM_KILLFOCUS:
        m_controlDown = false;
        return false;
    case WM_KEYUP:
        if ((wParam & 0xFFFF) == VK_CONTROL)
            m_controlDown = false;
        return false;
    case WM_SYSKEYDOWN:
        // Alt+Enter: the window system gives no hot keys, so the key itself
        // stands for the registered one.
        if ((wParam & 0xFFFF) == VK_RETURN)
            return HandleWindowMessage(nullptr, kHotKeyMessage, kFullscreenHotKey, 0);
        return false;
    case kHotKeyMessage:
        if (wParam == kFullscreenHotKey)
        {
            m_fullscreenToggleRequested = true;
            return true;
        }
        return false;
    case WM_KEYDOWN: {
        const uint32_t key = uint32_t(wParam & 0xFFFF);
        if (key == VK_CONTROL)
            m_controlDown = true;
        // Sent before the quit keys are examined, so the scene also sees Escape and Q.
        SendKeyToScene(key);
        // A fixed viewport switches Escape off; Ctrl+Q still quits.
        if (key == VK_ESCAPE)
        {
            if (m_launch.m_fixedViewport)
                return false;
            PostQuitMessage(0);
            return true;
        }
        if (key == 'Q')
        {
            if (!m_controlDown)
                return false;
            PostQuitMessage(0);
            return true;
        }
        // Function keys have consecutive codes, so this is F4: it is reported as handled, with
        // nothing done beyond passing it to the scene.
        return key == VK_F1 + 3;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
        SendMouseToScene(message, wParam, lParam);
        return false;
    default:
        return false;
    }
}

void Application::SendKeyToScene(uint32_t key)
{
    DocumentPlayer* player = FindPlayer(1);
    if (!player || !player->GetDocument())
        return;
    FXBase::Document* document = player->GetDocument();
    // A negative index or one past the last scene gives no scene. The sign is tested before the
    // cast, which would make -1 a huge number.
    FXBase::Scene* scene = m_launch.m_sceneIndex >= 0 && uint32_t(m_launch.m_sceneIndex) < document->GetNumScenes()
                               ? document->GetScene(uint32_t(m_launch.m_sceneIndex))
                               : nullptr;
    if (document->GetSettings().m_keyboardTransport)
    {
        // Up and Down stop at the ends and do not wrap: with three layers, Down on layer 2 stays
        // on 2. The key still goes to the scene below.
        if (key == VK_UP)
            player->SetRequestedLayer(std::max(0, player->GetRequestedLayer() - 1));
        else if (key == VK_DOWN && scene && scene->GetNumLayers() > 0)
            player->SetRequestedLayer(std::min(scene->GetNumLayers() - 1, player->GetRequestedLayer() + 1));
    }
    if (!scene)
        return;
    FXBase::KeyboardEvent event;
    event.m_key = int32_t(key);
    scene->SendEvent(&event);
}

void Application::SendMouseToScene(uint32_t message, WParam wParam, LParam lParam)
{
    if (!m_renderDevice)
        return;
    const int32_t px = LowWord(lParam);
    const int32_t py = HighWord(lParam);
    uint32_t x = 0, y = 0, width = 0, height = 0;
    m_renderDevice->GetViewport(x, y, width, height);
    // An empty viewport would divide by zero; the last good position is kept instead.
    if (width > 0 && height > 0)
    {
        // Maps pixels to -1..1 with y pointing up. In a 1920 by 1080 viewport at the origin, pixel
        // (480, 270) becomes (-0.5, 0.5).
        m_mouse[0] = 2.0f * float(px - int32_t(x)) / float(width) - 1.0f;
        m_mouse[1] = 1.0f - 2.0f * float(py - int32_t(y)) / float(height);
    }
    int32_t wheel = 0;
    // Button states outlive the message, so a later move event still reports a held button. The
    // wheel starts from 0 for each message.
    switch (message)
    {
    case WM_LBUTTONDOWN: m_leftButton = true; break;
    case WM_LBUTTONUP: m_leftButton = false; break;
    case WM_RBUTTONDOWN: m_rightButton = true; break;
    case WM_RBUTTONUP: m_rightButton = false; break;
    // The high word is signed: 0xFF88 has to come out as -120, not 65416.
    case WM_MOUSEWHEEL: wheel = int16_t(uint16_t((wParam >> 16) & 0xFFFF)); break;
    default: break;
    }
    if (!m_players.empty())
    {
        FXBase::Document* document = m_players.back()->GetDocument();
        if (document && m_launch.m_sceneIndex >= 0 && uint32_t(m_launch.m_sceneIndex) < document->GetNumScenes())
        {
            FXBase::MouseEvent event;
            event.m_leftButton = m_leftButton;
            event.m_rightButton = m_rightButton;
            event.m_x = m_mouse[0];
            event.m_y = m_mouse[1];
            event.m_wheelDelta = wheel;
            event.m_pixelX = px;
            event.m_pixelY = py;
            event.m_deltaX = px - m_previousMouse[0];
            event.m_deltaY = py - m_previousMouse[1];
            document->GetScene(uint32_t(m_launch.m_sceneIndex))->SendEvent(&event);
        }
    }
    // Stored even when no scene took the event, so the next delta covers only the movement since
    // this message.
    m_previousMouse[0] = px;
    m_previousMouse[1] = py;
}

// ---- Shutdown ------------------------------------------------------------------------------

void Application::DeleteSourceArchive()
{
    // Needs the option, an archive that was named and a path that is not empty; otherwise nothing
    // is deleted.
    if (!m_launch.m_deleteSource || !m_archiveNamed || m_launch.m_archivePath.empty())
        return;
    // The program itself is never deleted, however it was named.
    char archive[PATH_MAX + 1] = {};
    char program[PATH_MAX + 1] = {};
    const std::string archivePath = Core::DiskPath::Resolve(m_launch.m_archivePath);
    // Links are resolved before the comparison, so the program is recognised under another name
    // too. An archive that no longer exists ends the attempt here.
    if (!realpath(archivePath.c_str(), archive))
        return;
    if (realpath(GetProgramPath().c_str(), program) && std::string(archive) == program)
    {
        HM_WARNING() << "not deleting the program's own file";
        return;
    }
    if (unlink(archive) != 0)
        HM_WARNING() << "unable to delete " << archive;
    // Cleared even after a failed unlink, so the deletion is tried once.
    m_launch.m_deleteSource = false;
}

void Application::ClosePlayers()
{
    m_services.Stop();
    // The players' destructors clear scenes and resources, so they have to run while the device
    // still exists.
    m_players.clear();
    m_loadingScreen.ForgetResources();
    m_loadingScreen.ReleaseTextures();
    if (m_renderDevice)
    {
        // The device's own drawing aids and targets go before the device
        // they were made on.
        m_renderDevice->ReleaseResources();
        m_renderDevice->Close();
        // The application stays registered until the device has closed.
        m_renderDevice->RemoveListener(this);
        m_renderDevice.reset();
    }
    m_soundDevice.reset();
    m_script.reset();
    if (m_archive)
    {
        if (Core::g_mountedArchive == m_archive.get())
            Core::g_mountedArchive = nullptr;
        m_archive->ClearCache();
        m_archive.reset();
    }
    // Last of all, when the archive object that used the file is gone.
    DeleteSourceArchive();
}

void Application::Shutdown()
{
    ClosePlayers();
    // A window may outlive this reference if something else holds one, so it must forget the
    // application first.
    for (Core::Ref<Core::Window>& window : m_windows)
        if (window)
            window->RemoveEventListener(this);
    m_windows.Clear();
    // The factories are deleted through their manager before it is let go. A second Shutdown finds
    // no manager and skips this.
    if (m_factoryManager)
    {
        for (FXBase::Factory* factory : m_factories)
            m_factoryManager->DeleteFactory(factory);
        m_factories.clear();
        m_factoryManager.Reset();
    }
}

} // namespace Halvenmark::FXApplication
