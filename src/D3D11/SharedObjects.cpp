/*
 * Keeps a mutex-guarded map from names to raw pointers it does not own, each method holding the
 * lock for its own lookup or change only.
 */
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {

Core::RefCounter* SharedObjects::Find(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_objects.find(key);
    return found == m_objects.end() ? nullptr : found->second;
}

void SharedObjects::Remember(std::string_view key, Core::RefCounter* object)
{
    std::lock_guard lock(m_mutex);
    m_objects.insert_or_assign(std::string(key), object);
}

void SharedObjects::Forget(std::string_view key, const Core::RefCounter* object)
{
    std::lock_guard lock(m_mutex);
    auto found = m_objects.find(key);
    // Remember may have put another object under this key meanwhile, and that entry has to stay.
    if (found != m_objects.end() && found->second == object)
        m_objects.erase(found);
}

size_t SharedObjects::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return m_objects.size();
}

} // namespace Halvenmark::D3D11
