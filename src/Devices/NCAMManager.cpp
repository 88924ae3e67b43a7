#include "Devices/NCAMManager.h"

#include <algorithm>

namespace Halvenmark::Core {

namespace {

NCAMManager* g_ncamManager = nullptr;

} // namespace

NCAMManager::BaseNCAMInstance::BaseNCAMInstance()
{
    for (int32_t i = 0; i < 16; ++i)
        m_cameraPose[i] = i % 5 == 0 ? 1.0 : 0.0;
}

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

NCAMManager::BaseNCAMInstance* NCAMManager::GetInstance(int32_t index) const
{
    if (index < 0 || index >= GetInstanceCount())
        return nullptr;
    return m_instances[static_cast<size_t>(index)];
}

void NCAMManager::AddInstance(BaseNCAMInstance* instance)
{
    if (instance && std::find(m_instances.begin(), m_instances.end(), instance) == m_instances.end())
        m_instances.push_back(instance);
}

void NCAMManager::RemoveInstance(BaseNCAMInstance* instance)
{
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance), m_instances.end());
}

} // namespace Halvenmark::Core
