#include "Devices/NCAMManager.h"

#include <algorithm>

namespace Halvenmark::Core {

namespace {

// The manager Create made, until Destroy.
NCAMManager*& CurrentNCAMManager()
{
    static NCAMManager* manager = nullptr;
    return manager;
}

} // namespace

NCAMManager::BaseNCAMInstance::BaseNCAMInstance()
{
    for (int32_t i = 0; i < 16; ++i)
        m_cameraPose[i] = i % 5 == 0 ? 1.0 : 0.0;
}

NCAMManager* NCAMManager::Create(bool enabled)
{
    if (!CurrentNCAMManager())
        CurrentNCAMManager() = new NCAMManager(enabled);
    return CurrentNCAMManager();
}

void NCAMManager::Destroy()
{
    delete CurrentNCAMManager();
    CurrentNCAMManager() = nullptr;
}

NCAMManager* NCAMManager::GetInstance()
{
    return CurrentNCAMManager();
}

bool NCAMManager::IsTrackingActive()
{
    return CurrentNCAMManager() && CurrentNCAMManager()->m_enabled;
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
