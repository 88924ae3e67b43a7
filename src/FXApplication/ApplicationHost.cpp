/*
 * Lets a caller that owns the GPU device and the target texture drive the players.
 * CreateRenderDeviceOnDevice has to succeed first; after that RenderPlayerToTarget aims the device
 * at the texture, opens an external frame and has RenderPlayer draw the player with the given id.
 * CloneDocument adds a player and returns its id, and ClosePlayer removes one. Saving the current
 * document, pinning the thread and finding the primary monitor stand apart from that path.
 */
#include "FXApplication/Application.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/BaseFileStream.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/Zip/ZipUtils.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXApplication/NdiSettings.h"
#include "FXApplication/OutputViewport.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/SaveContext.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::FXApplication {

bool Application::CreateRenderDeviceOnDevice(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context)
{
    if (!MakeRenderDevice())
        return false;
    if (!m_renderDevice->OpenWithDevice(device, context))
        return false;
    m_renderDevice->AddListener(this);
    ApplyNdiSettings(m_projectSettings, m_renderDevice.get());
    (void)SetupSoundDevices();
    // Reached whatever the sound set-up returned: a machine without sound still gets a working
    // render device.
    return true;
}

bool Application::SetExternalBackBuffer(Platform::Gpu::Texture2D* texture, Platform::Gpu::RenderTargetView* view)
{
    // With no device there is nothing to redirect, which counts as success here;
    // RenderPlayerToTarget tests for the device itself and fails.
    return m_renderDevice ? m_renderDevice->SetExternalBackBuffer(texture, view) : true;
}

bool Application::RenderPlayerToBackBuffer(Platform::Gpu::Texture2D* texture, int32_t playerId)
{
    return RenderPlayerToTarget(texture, nullptr, playerId);
}

bool Application::RenderPlayerToTarget(Platform::Gpu::Texture2D* texture, Platform::Gpu::RenderTargetView* view,
                                       int32_t playerId)
{
    if (!m_renderDevice)
        return false;
    if (!m_renderDevice->SetExternalBackBuffer(texture, view))
        return false;
    m_renderDevice->BeginExternalFrame();
    const bool rendered = RenderPlayer(playerId);
    // Closes the external frame even when the player was not found, so the device is not left
    // inside an open frame.
    m_renderDevice->EndExternalFrame();
    return rendered;
}

bool Application::RenderPlayer(int32_t playerId)
{
    if (!m_renderDevice)
        return false;
    DocumentPlayer* player = FindPlayer(playerId);
    // Runs before the player is tested, so the services are polled even for an unknown id; a null
    // player is ignored inside.
    ApplyTransportAction(player, m_services.Update());
    if (!player)
        return false;
    return player->RenderFrame();
}

bool Application::FlushRenderTargetCache()
{
    if (m_renderDevice)
        m_renderDevice->FlushRenderTargetCache();
    return true;
}

bool Application::ClosePlayer(int32_t playerId)
{
    for (auto it = m_players.begin(); it != m_players.end(); ++it)
    {
        if ((*it)->GetId() != playerId)
            continue;
        (*it)->Deactivate();
        // The iterator is dead after this erase, hence the return straight after it. Deactivate
        // has to come first, while the nodes it notifies still exist.
        m_players.erase(it);
        return true;
    }
    return false;
}

// Returns the new player's id, or 0 on failure. With no player yet it loads the document first,
// then copies from the first player.
int32_t Application::CloneDocument()
{
    if (m_players.empty() && LoadDocument() == 0)
        return 0;
    FXBase::Document* source = m_players.front()->GetDocument();
    if (!source)
        return 0;
    auto document = std::make_unique<FXBase::Document>();
    document->Initialise();
    document->SetResourceCallback(this);
    document->GetSettings() = m_projectSettings;
    document->CopyFrom(source);
    document->RebuildExposedProperties();
    auto player = std::make_unique<DocumentPlayer>(m_nextPlayerId, this);
    player->SetDocument(std::move(document));
    SizeOutput();
    HM_INFO() << "Loading document completed.";
    if (m_launch.m_sceneIndex < 0 || !player->SelectScene(uint32_t(m_launch.m_sceneIndex)))
        return 0;
    m_players.push_back(std::move(player));
    // The id is used up only on success: with m_nextPlayerId at 3 the player was built as 3, 3 is
    // returned and the next one gets 4. A failed scene selection leaves the number free.
    return m_nextPlayerId++;
}

bool Application::ReleaseScriptAndArchive()
{
    m_script.reset();
    if (m_archive)
    {
        // The global pointer is cleared only if it names this archive, and before the archive is
        // destroyed, or it would dangle.
        if (Core::g_mountedArchive == m_archive.get())
            Core::g_mountedArchive = nullptr;
        m_archive->ClearCache();
        m_archive.reset();
    }
    return true;
}

bool Application::SaveDocument()
{
    FXBase::Document* document = FXBase::Document::GetCurrent();
    if (!document)
        return false;
    // The stream grows with the document: no project is too large to save.
    Core::MemStream text;
    FXBase::SaveContext context(&text);
    if (!document->Save(&context))
    {
        HM_REPORT(Core::Assert, "false") << "unable to save file: " << GetSavedDocumentPath();
        return false;
    }
    // The document is written to memory first, so a failed or empty save ends before the file on
    // disk is touched.
    if (text.GetSize() == 0)
        return false;
    // Written beside the final name, forced to the disk and then renamed over
    // it: a crash at any point leaves the earlier file whole, and what an
    // interrupted save left beside it goes with the next one.
    Core::DiskAccessScope disk;
    Core::AtomicFile file;
    if (!file.Begin(GetSavedDocumentPath(), Core::AtomicFile::Leftovers::Remove))
        return false;
    if (file.Write(text.GetData(), text.GetSize()) != text.GetSize() || fsync(file.GetDescriptor()) != 0)
    {
        HM_REPORT(Core::Assert, "false") << "unable to save file: " << GetSavedDocumentPath();
        return false;
    }
    OnSavedDocumentWritten();
    return file.Commit();
}

// Pins the calling thread to the lowest processor it is already allowed to use. Starting from the
// current mask matters: a process limited to processors 2 and 3 is pinned to 2, where asking for 0
// could fail.
bool Application::PinToFirstProcessor()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    {
        if (!CPU_ISSET(cpu, &mask))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
    }
    return false;
}

int32_t Application::GetPrimaryMonitor() const
{
    std::vector<Platform::Rect> displays;
    for (int32_t i = 0; i < Platform::GetDisplayCount(); ++i)
        displays.push_back(Platform::GetDisplayRect(i));
    return FindPrimaryDisplay(displays);
}

} // namespace Halvenmark::FXApplication
