#include "Devices/NCAMManager.h"

namespace Halvenmark::Core {

namespace {

NCAMManager* g_ncamManager = nullptr;

} // namespace

NCAMManager* NCAMManager::Create(bool enabled)
{
    if (!g_ncamManager)
        g_ncamManager = new NCAMManager(enabled);
    return g_ncamManager;
}

void NCAMManager::Destroy()
{
    delete g_ncamManager;
    g_ncamManager = nullptr;
}

NCAMManager* NCAMManager::GetInstance()
{
    return g_ncamManager;
}

bool NCAMManager::IsTrackingActive()
{
    return g_ncamManager && g_ncamManager->m_enabled;
}

} // namespace Halvenmark::Core
