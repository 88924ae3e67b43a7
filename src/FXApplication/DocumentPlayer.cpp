/*
 * Plays one document: it keeps the time, draws the selected scene and tells nodes when they are
 * out of range. The usual order is SetDocument, SelectScene, WarmUp, then AdvanceTime and
 * RenderFrame for each frame. m_time counts hundredths of a second, while clock steps, m_lastDelta
 * and the arguments of SetTime are seconds. The methods that advance, seek, draw, warm up or
 * deactivate first make their document the current one, since that is a single setting shared by
 * the players. m_nodes and m_currentScene point into the document and must never outlive it.
 */
#include "FXApplication/DocumentPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Renderer/ProfilerCapture.h"
#include "Core/System/StringUtils.h"
#include "FXApplication/Application.h"
#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Sound/SoundDevice.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Materials/MaterialNode.h"
#include "Fwd/Render/DefaultShaderInstance.h"

namespace Halvenmark::FXApplication {

namespace {

// End behaviours of the project settings.
constexpr int32_t kEndLoop = 1;
constexpr int32_t kEndStop = 2;
// Warm-up fills the last quarter of the loading bar.
constexpr float kWarmUpProgressStart = 0.75f;
// Four passes at this step fill the bar: 0.75 + 4 * 0.0625 = 1.0.
constexpr float kWarmUpProgressStep = 0.0625f;

// A render outside the played frames: at time 0 and marked as a warm-up.
FXBase::RenderContext MakeWarmUpContext()
{
    FXBase::RenderContext context;
    context.SetTimes(0.0);
    context.warmUp = true;
    return context;
}

// The size must be at least 1, since size - 1 would wrap at 0; the callers check this. A 16-byte
// buffer gets at most 15 characters and the NUL.
void CopyName(const std::string& name, char* buffer, size_t size)
{
    // Names are cut at 64 characters, and always to the buffer.
    const size_t length = std::min({name.size(), size_t(64), size - 1});
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

} // namespace

// Without an application the player runs on the default clock. The unnamed last parameter has no
// effect.
DocumentPlayer::DocumentPlayer(int32_t id, Application* application, bool)
    : m_id(id),
      m_application(application),
      m_clock(application ? application->GetClock() : Core::PerformanceClock::GetDefault()),
      m_frameTimer(false, application ? application->GetClock() : Core::PerformanceClock::GetDefault())
{
}

DocumentPlayer::~DocumentPlayer()
{
    // The images of host textures, and with them the player's references to
    // those textures, go with the document's resources below.
    m_usedTextures.clear();
    m_freeTextures.clear();
    m_currentScene = nullptr;
    m_nodes.clear();
    if (!m_document)
        return;
    // Tearing down the scenes and resources happens with this document current, as playing it
    // does. Scenes go before the resources.
    FXBase::Document::SetCurrent(m_document.get());
    m_document->ClearScenes();
    if (FXBase::ResourceManager* resources = m_document->GetResourceManager())
        resources->Clear();
    m_document.reset();
}

// The scene and node pointers belong to the old document, so they are dropped before it is
// replaced. Until SelectScene succeeds there is no scene, and frames draw nothing.
void DocumentPlayer::SetDocument(std::unique_ptr<FXBase::Document> document)
{
    m_currentScene = nullptr;
    m_nodes.clear();
    m_document = std::move(document);
}

bool DocumentPlayer::SelectScene(uint32_t index)
{
    if (!m_document || index >= m_document->GetNumScenes())
        return false;
    m_currentScene = m_document->GetScene(index);
    if (!m_currentScene)
        return false;
    // The length and the node list are snapshots. After the scene's end time or its nodes change,
    // the scene has to be selected again.
    m_sceneLength = m_currentScene->GetEndTime();
    m_nodes.clear();
    m_currentScene->CollectNodes(m_nodes);
    return true;
}

Core::BaseRenderDevice* DocumentPlayer::Device() const
{
    return m_application ? m_application->GetRenderDevice() : nullptr;
}

// Either the project's end behaviour or the launch option is enough to loop.
bool DocumentPlayer::Looping() const
{
    const bool endLoops = m_document && m_document->GetSettings().m_endBehavior == kEndLoop;
    return endLoops || (m_application && m_application->GetLaunchSettings().m_looping);
}

// Where the playback loop ends, in hundredths. With separately selected layers, a visible solo
// layer that ends earlier shortens it: a scene of 1000 with a solo layer ending at 400 loops at
// 400. A longer layer does not extend it.
double DocumentPlayer::LoopLength() const
{
    double length = m_sceneLength;
    if (!m_document || !m_currentScene || !m_document->GetSettings().m_selectLayersSeparately)
        return length;
    for (int32_t i = 0; i < m_currentScene->GetNumLayers(); ++i)
    {
        FXBase::Layer* layer = m_currentScene->GetLayer(i);
        if (layer && layer->IsSolo() && layer->IsVisible())
            length = std::min(length, double(layer->GetTime().GetEndFrame()));
    }
    return length;
}

void DocumentPlayer::SendTimeEvent(double time)
{
    if (!m_currentScene)
        return;
    FXBase::TimeEvent event;
    event.SetTime(time);
    m_currentScene->SendEvent(&event);
}

void DocumentPlayer::SendLoopedEvent(double time)
{
    if (!m_currentScene)
        return;
    FXBase::TimeLoopedEvent event;
    event.SetTime(time);
    m_currentScene->SendEvent(&event);
}

bool DocumentPlayer::AdvanceTime()
{
    if (!m_document)
        return true;
    FXBase::Document::SetCurrent(m_document.get());
    // Set before the update, so the step read below already takes the sound latency into account.
    // Without a sound device it is 0.
    m_clock.SetLatency(Core::g_soundDevice ? double(Core::g_soundDevice->GetLatency()) : 0.0);
    m_clock.Update();
    double step = m_clock.IsRunning() ? m_clock.GetDelta() : 0.0;
    step *= m_speed;
    // A test run replaces the measured step, speed included, with a fixed one, so the same frame
    // number shows the same time on any machine.
    if (m_application && m_application->GetLaunchSettings().m_automatedTesting)
        step = kAutomatedFrameStep;
    // Seconds to hundredths: a step of 0.04 moves the time by 4. A paused document stops the time
    // while the clock keeps running.
    if (m_clock.IsRunning() && !m_document->IsPlaybackPaused())
        m_time += step * 100.0;
    m_lastDelta = step;
    // With a loop length of 500, a time of 499.6 is past 499 and starts again at 1.
    if (Looping() && m_time > LoopLength() - 1.0)
    {
        // The overshoot is dropped: the loop starts again at its first frame.
        m_time = 1.0;
        SendLoopedEvent(m_time);
    }
    return true;
}

// Makes the layer chosen in the exposed layer property the only solo one. It runs for each frame,
// so a solo flag set elsewhere is overwritten as long as such a property exists. With several of
// these properties the last one wins.
void DocumentPlayer::ApplyLayerSwitch()
{
    const int32_t count = int32_t(m_document->GetNumExposedProperties());
    for (int32_t i = 0; i < count && m_currentScene; ++i)
    {
        auto* entry = m_document->GetExposedProperty(uint32_t(i));
        if (!entry || !entry->IsLayerProperty())
            continue;
        auto* layerEntry = static_cast<FXBase::Document::ExposedLayerProperty*>(entry);
        const int32_t layers = m_currentScene->GetNumLayers();
        for (int32_t l = 0; l < layers; ++l)
            m_currentScene->GetLayer(l)->SetSolo(false);
        // The corrected index is written back to the property: 7 in a scene of three layers
        // becomes 2. The inner max keeps the upper bound at 0 for a scene without layers, because
        // clamp needs its bounds in order.
        layerEntry->m_selectedLayer = std::clamp(layerEntry->m_selectedLayer, 0, std::max(0, layers - 1));
        if (layers > 0)
        {
            m_currentScene->GetLayer(layerEntry->m_selectedLayer)->SetSolo(true);
            m_currentLayer = layerEntry->m_selectedLayer;
        }
        else
            m_currentLayer = -1;
    }
}

FXBase::RenderContext DocumentPlayer::MakeFrameContext() const
{
    FXBase::RenderContext context;
    context.SetTimes(m_time);
    context.deltaTime = m_lastDelta;
    context.playing = m_clock.IsRunning();
    const LaunchSettings* launch = m_application ? &m_application->GetLaunchSettings() : nullptr;
    // Both launch settings have to be on.
    context.anaglyph = launch && launch->m_anaglyph && launch->m_anaglyphSwitch;
    return context;
}

// Runs twice per frame. Before the render it reaches nodes outside their time range; after it,
// also those that report having stopped rendering although they are in range. Nodes on hidden
// layers are passed over both times.
void DocumentPlayer::SendOutOfRange(bool afterRender)
{
    for (FXBase::Node* node : m_nodes)
    {
        FXBase::Layer* layer = node->GetLayer();
        if (!layer || !layer->IsVisible())
            continue;
        const bool stopped = afterRender && node->HasStoppedRendering();
        if (!stopped && node->IsInTimeRange())
            continue;
        FXBase::OutOfRangeEvent event;
        event.SetTime(m_time);
        event.m_fromPlayer = afterRender;
        node->HandleEvent(&event);
    }
}

bool DocumentPlayer::RenderFrame()
{
    if (!m_document)
        return true;
    FXBase::Document::SetCurrent(m_document.get());
    // A player that draws is not idle. The count is cleared before the tick below and again after
    // the frame, so a tick that reaches this player too leaves nothing behind.
    m_idleFrames = 0;
    m_deactivated = false;
    if (m_application)
        m_application->TickIdlePlayers();
    m_frameTimer.Start();
    // Has to come before the update and the render, which then see the new solo layer.
    ApplyLayerSwitch();

    Core::BaseRenderDevice* device = Device();
    FXBase::CommsManager* comms = m_application ? m_application->GetCommsManager() : nullptr;
    if (device)
        device->SetGPUProfilingEnabled(comms && comms->IsProfilingRequested());
    // When no frame can begin, only the drawing is skipped; the end behaviour, exit request,
    // capture and seek below are still handled.
    if (device && device->BeginFrame())
    {
        for (FXBase::Node* node : m_nodes)
            node->ResetRenderedFlag();
        if (m_currentScene)
        {
            FXBase::UpdateContext update;
            update.time = update.documentTime = update.secondTime = update.secondDocumentTime = m_time;
            update.deltaTime = m_lastDelta;
            m_currentScene->Update(update);
            SendOutOfRange(false);
            FXBase::RenderContext render = MakeFrameContext();
            m_currentScene->Render(render);
        }
        device->TrimRenderTargetCache(m_document->GetSettings().m_vramBudget);
        device->EndFrame();
        // Profiles are passed on only every kProfileEveryFrames frames, and after EndFrame, when
        // the frame is complete.
        if (comms && device->IsGPUProfilingEnabled() && m_frameCounter % kProfileEveryFrames == 0)
        {
            Core::ProfilerCapture capture;
            if (device->GetProfilerCapture(capture))
                comms->SetProfile(capture);
        }
        SendOutOfRange(true);
    }

    m_frameTimer.Update();
    m_document->m_statusTime = float(m_time);
    m_document->m_statusFrameTime = float(m_frameTimer.GetFrameTime());
    // AdvanceTime wraps too, but Application::RenderPlayer draws without calling it and
    // StepForward can pass the end, so the time is checked here again.
    ApplyEndBehaviour();
    if (m_document->IsExitRequested())
        m_done = true;
    m_idleFrames = 0;
    m_deactivated = false;
    // Compared before the counter moves on, so it still has the number of the frame just drawn.
    if (m_application && m_application->GetLaunchSettings().m_automatedTesting &&
        m_frameCounter == uint32_t(m_application->GetLaunchSettings().m_captureFrame))
        CaptureFrame();
    ++m_frameCounter;
    // Comes last, so the time does not change in the middle of a frame; the next one starts from
    // the target.
    ApplySeekRequest();
    return true;
}

void DocumentPlayer::ApplyEndBehaviour()
{
    const double length = m_sceneLength;
    if (Looping())
    {
        if (m_time <= length - 1.0)
            return;
        // Wraps into the range from 1 and keeps the overshoot: with a length of 500 the period is
        // 499, and a time of 510 becomes fmod(509, 499) + 1 = 11.
        const double period = length - 1.0;
        // A scene of one frame or none has no loop to wrap into: it restarts
        // at the first frame instead of dividing by zero.
        if (period <= 0.0)
            m_time = 1.0;
        else
            m_time = std::max(0.0, std::fmod(m_time - 1.0, period) + 1.0);
        SendLoopedEvent(m_time);
    }
    else if (m_document->GetSettings().m_endBehavior == kEndStop && m_time >= length)
        m_done = true;
}

// Writes the picture under the archive's base name, or the program's when no archive is given. It
// relies on m_application, which RenderFrame tests before calling.
void DocumentPlayer::CaptureFrame()
{
    const LaunchSettings& launch = m_application->GetLaunchSettings();
    std::string drive, folder, name, extension;
    Core::SplitPath(launch.m_archivePath.empty() ? m_application->GetProgramPath() : launch.m_archivePath, drive,
                    folder, name, extension);
    std::string path = launch.m_captureFolder;
    // The file layer takes either separator; the report shows the path as
    // the operator typed it on this system.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    // An archive named show in the capture folder out gives out/show.png.
    path += name + ".png";
    Core::BaseRenderDevice* device = Device();
    bool saved = false;
    if (device)
    {
        uint32_t x = 0, y = 0, width = 0, height = 0;
        device->GetViewport(x, y, width, height);
        device->CreateScreenCapture(width, height);
        // Nothing is saved unless the capture itself worked, and either failure leaves saved
        // false.
        saved = device->CaptureScreen() && device->SaveScreenCapture(path, true);
    }
    // A failed capture is a failed test run, not a picture that is silently
    // missing.
    m_captureFailed = !saved;
    if (!saved)
        HM_ERROR() << "unable to capture the frame to " << path;
    else
        HM_INFO() << "Captured frame " << m_frameCounter << " to " << path;
    // The player is done whether or not the picture was written; Application::RunTurn picks the
    // exit code from the failure flag.
    m_done = true;
}

void DocumentPlayer::ApplySeekRequest()
{
    if (!m_document->IsJumpRequested())
        return;
    const int32_t target = m_document->GetJumpTime();
    // Cleared before the events go out, so a jump requested by a handler is kept for the next
    // frame.
    m_document->ClearJumpRequest();
    // The target is in hundredths: 250 becomes 2.5 seconds, which SetTime stores as 250 again.
    SetTime(target * 0.01, 0.0);
    // Sends m_time and not the target, since SetTime may have wrapped it into the loop.
    SendTimeEvent(m_time);
    // Only a jump to exactly 0 counts as a restart and resets the scenes' state.
    if (target == 0)
        ResetState();
}

// Places the player at a time in seconds. A looping player has times near or past the end wrapped;
// otherwise the value is stored as given, even beyond the scene.
bool DocumentPlayer::SetTime(double seconds, double deltaSeconds)
{
    if (!m_document)
        return false;
    FXBase::Document::SetCurrent(m_document.get());
    double time = seconds;
    m_lastDelta = deltaSeconds;
    if (Looping())
    {
        const double length = LoopLength() * 0.01;
        if (time > length - 0.1)
        {
            // For a scene of 5 s the limit is 4.9 and the period 4.8, so 5.2 becomes fmod(5.1,
            // 4.8) + 0.1 = 0.4.
            const double period = length - 0.2;
            // Scenes of up to 0.2 s have no period to wrap into.
            time = period > 0.0 ? std::max(0.0, std::fmod(time - 0.1, period) + 0.1) : 0.1;
            SendLoopedEvent(time * 100.0);
        }
    }
    m_time = time * 100.0;
    // Only a standstill at the very start is announced from here; other seeks rely on the caller
    // for the time event.
    if (deltaSeconds < 0.0001 && seconds < 0.001)
        SendTimeEvent(m_time);
    return true;
}

// Gathers the distinct shading codes of the visible layers across the document's scenes and hands
// them over in one call, so materials that share a code do not repeat it.
void DocumentPlayer::PrecompileShadingCode()
{
    std::vector<std::string> codes;
    for (uint32_t s = 0; s < m_document->GetNumScenes(); ++s)
    {
        FXBase::Scene* scene = m_document->GetScene(s);
        for (int32_t l = 0; scene && l < scene->GetNumLayers(); ++l)
        {
            FXBase::Layer* layer = scene->GetLayer(l);
            if (!layer->IsVisible())
                continue;
            std::vector<FXBase::Node*> nodes;
            layer->CollectNodes(nodes);
            for (FXBase::Node* node : nodes)
            {
                auto* material = Fwd::AsKind<Fwd::MaterialNode>(node->GetEngineNode());
                if (!material)
                    continue;
                // The code is generated before it is read, as the material may not have been drawn
                // yet.
                material->GenerateShadingCode();
                const std::string& code = material->GetShadingCode();
                if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end())
                    codes.push_back(code);
            }
        }
    }
    Fwd::DefaultShaderInstance::PrecompileShadingCode(codes);
}

// Draws the document's visible content before playback, so that first-use work falls into the
// loading time. The passes share one device frame. Without a device only the clock is restarted.
bool DocumentPlayer::WarmUp()
{
    if (!m_document)
        return false;
    FXBase::Document::SetCurrent(m_document.get());
    Core::BaseRenderDevice* device = Device();
    if (device && device->BeginFrame())
    {
        for (int32_t pass = 0; pass < kWarmUpPasses; ++pass)
        {
            for (uint32_t s = 0; s < m_document->GetNumScenes(); ++s)
            {
                FXBase::Scene* scene = m_document->GetScene(s);
                for (int32_t l = 0; scene && l < scene->GetNumLayers(); ++l)
                {
                    FXBase::Layer* layer = scene->GetLayer(l);
                    // Done for hidden layers too; the scene rebuild below is for visible ones
                    // only.
                    layer->RebuildNodeMaps();
                    if (layer->IsVisible())
                        if (FXBase::Node* root = layer->FindRootNode())
                            root->RebuildScene();
                }
            }
            // Once is enough, and it has to follow the rebuild and precede the first render of
            // this pass.
            if (pass == 0)
                PrecompileShadingCode();
            for (uint32_t s = 0; s < m_document->GetNumScenes(); ++s)
            {
                FXBase::Scene* scene = m_document->GetScene(s);
                if (!scene)
                    continue;
                // Renders the nodes of the visible layers directly, whatever their time range, so
                // content that appears late in the scene is also prepared.
                auto warmLayers = [&](bool update) {
                    for (int32_t l = 0; l < scene->GetNumLayers(); ++l)
                    {
                        FXBase::Layer* layer = scene->GetLayer(l);
                        if (!layer->IsVisible())
                            continue;
                        if (update)
                            layer->Update(FXBase::UpdateContext{});
                        std::vector<FXBase::Node*> nodes;
                        layer->CollectNodes(nodes);
                        const FXBase::RenderContext warm = MakeWarmUpContext();
                        for (FXBase::Node* node : nodes)
                        {
                            node->Render(warm);
                            node->PostRender(warm);
                            FXBase::OutOfRangeEvent event;
                            // Tells the node it is out of range again, with a time before the
                            // start, so the warm-up does not leave it active.
                            event.SetTime(-1.0);
                            node->HandleEvent(&event);
                        }
                    }
                };
                // The layers are updated only in this first round; the scene render and the second
                // round reuse that state.
                warmLayers(true);
                FXBase::RenderContext render = MakeWarmUpContext();
                scene->Render(render);
                warmLayers(false);
            }
            // The first pass draws the bar at 0.8125.
            if (m_application)
                m_application->DrawLoadingScreen(kWarmUpProgressStart + float(pass + 1) * kWarmUpProgressStep);
        }
        device->EndFrame();
        for (int32_t i = 0; i < kWarmUpPresents; ++i)
        {
            if (device->BeginFrame())
                device->EndFrame();
            device->Present(1);
        }
        device->Flush();
    }
    // Starts the clock after the slow work, or the first step would contain the whole warm-up.
    RestartClock();
    return true;
}

void DocumentPlayer::RestartClock()
{
    m_clock.Start(false);
    // The steps measured by these updates are discarded, so AdvanceTime does not see the first
    // readings after the start.
    for (int32_t i = 0; i < kClockPrimingUpdates; ++i)
        m_clock.Update();
}

// Sends the out-of-range event to the nodes of all scenes, hidden layers included, where m_nodes
// would cover only the selected scene.
void DocumentPlayer::Deactivate()
{
    if (!m_document)
        return;
    FXBase::Document::SetCurrent(m_document.get());
    for (uint32_t s = 0; s < m_document->GetNumScenes(); ++s)
    {
        FXBase::Scene* scene = m_document->GetScene(s);
        for (int32_t l = 0; scene && l < scene->GetNumLayers(); ++l)
        {
            FXBase::Layer* layer = scene->GetLayer(l);
            layer->RebuildNodeMaps();
            std::vector<FXBase::Node*> nodes;
            layer->CollectNodes(nodes);
            for (FXBase::Node* node : nodes)
            {
                FXBase::OutOfRangeEvent event;
                event.SetTime(-1.0);
                node->HandleEvent(&event);
            }
        }
    }
    // Keeps TickIdle from repeating this on each further idle tick; the next RenderFrame clears
    // it.
    m_deactivated = true;
}

void DocumentPlayer::TickIdle()
{
    ++m_idleFrames;
    if (m_idleFrames > kIdleFramesBeforeDeactivation && !m_deactivated)
        Deactivate();
}

void DocumentPlayer::ResetState()
{
    if (!m_document)
        return;
    // Reaches all scenes, not just the selected one.
    for (uint32_t s = 0; s < m_document->GetNumScenes(); ++s)
    {
        FXBase::ResetStateEvent event;
        event.SetTime(0.0);
        if (FXBase::Scene* scene = m_document->GetScene(s))
            scene->SendEvent(&event);
    }
}

void DocumentPlayer::SetPlaying(bool playing)
{
    // The clock can only be toggled, so a call that matches the current state must stop here or it
    // would reverse it.
    if (!m_document || m_clock.IsRunning() == playing)
        return;
    m_clock.Toggle();
    if (!m_currentScene)
        return;
    // On resuming, the scene learns the time before it learns that playback has started; a pause
    // sends only the state.
    if (playing)
        SendTimeEvent(m_time);
    FXBase::StateEvent event;
    event.SetTime(m_time);
    event.SetState(playing ? FXBase::StateEvent::kPlayingStarted : FXBase::StateEvent::kPaused);
    m_currentScene->SendEvent(&event);
}

void DocumentPlayer::StepForward()
{
    if (!m_document)
        return;
    // A quarter second, in the player's own unit, announced at the time it
    // lands on.
    m_time += kStepHundredths;
    // There is no upper limit here: a step past the end is handled by the next advance or frame.
    SendTimeEvent(m_time);
}

void DocumentPlayer::StepBackward()
{
    if (!m_document)
        return;
    // Stops at the start: a step back from a time smaller than the step lands on 0.
    m_time = std::max(0.0, m_time - kStepHundredths);
    SendTimeEvent(m_time);
}

bool DocumentPlayer::GetLayerName(int32_t index, char* buffer, size_t size) const
{
    // On failure the buffer is left untouched, so the caller must look at the result before
    // reading it.
    if (!m_document || !m_currentScene || !buffer || size == 0 || index < 0 ||
        index >= m_currentScene->GetNumLayers())
        return false;
    CopyName(m_currentScene->GetLayer(index)->GetName(), buffer, size);
    return true;
}

bool DocumentPlayer::GetSelectedLayerName(char* buffer, size_t size) const
{
    // A scene without layers is refused here, because the clamp below would get an upper bound of
    // -1.
    if (!m_document || !m_currentScene || !buffer || size == 0 || m_currentScene->GetNumLayers() == 0)
        return false;
    for (uint32_t i = 0; i < m_document->GetNumExposedProperties(); ++i)
    {
        auto* entry = m_document->GetExposedProperty(i);
        if (!entry || !entry->IsLayerProperty())
            continue;
        // Clamped only for this lookup; unlike ApplyLayerSwitch it leaves the property as it is.
        // The first layer property found decides.
        const int32_t selected = std::clamp(static_cast<FXBase::Document::ExposedLayerProperty*>(entry)->m_selectedLayer,
                                            0, m_currentScene->GetNumLayers() - 1);
        CopyName(m_currentScene->GetLayer(selected)->GetName(), buffer, size);
        return true;
    }
    return false;
}

// The match is exact, including case. Of several layers with the same name the first is returned,
// and -1 means none.
int32_t DocumentPlayer::FindLayer(const char* name) const
{
    if (!m_document || !m_currentScene || !name)
        return -1;
    for (int32_t i = 0; i < m_currentScene->GetNumLayers(); ++i)
        if (m_currentScene->GetLayer(i)->GetName() == name)
            return i;
    return -1;
}

void DocumentPlayer::RefreshEngineNodes()
{
    // Covers the nodes collected by the last SelectScene, so other scenes are not refreshed.
    for (FXBase::Node* node : m_nodes)
        node->UpdateEngineNode(node->GetEngineNode());
}

void DocumentPlayer::RebuildExposedProperties()
{
    if (m_document)
        m_document->RebuildExposedProperties();
}

} // namespace Halvenmark::FXApplication
