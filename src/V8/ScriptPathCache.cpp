#include "V8/ScriptPathCache.h"

namespace Halvenmark::V8 {

FXBase::Property* ScriptPathCache::FindOther(const FXBase::PropertyManager* node, std::string_view path,
                                             uint64_t structure)
{
    for (size_t i = 0; i < kEntries; ++i)
        if (m_entries[i].Answers(node, path, structure))
        {
            m_last = i;
            return m_entries[i].property;
        }
    return nullptr;
}

void ScriptPathCache::Keep(const FXBase::PropertyManager* node, std::string_view path, uint64_t structure,
                           FXBase::Property* property)
{
    // An entry of the same node and path (made at an older count) is
    // refreshed rather than kept twice.
    size_t slot = m_next;
    for (size_t i = 0; i < kEntries; ++i)
        if (m_entries[i].node == node && m_entries[i].path == path)
            slot = i;
    if (slot == m_next)
        m_next = (m_next + 1) % kEntries;
    Entry& entry = m_entries[slot];
    entry.node = node;
    entry.path.assign(path);
    entry.structure = structure;
    entry.property = property;
    m_last = slot;
}

} // namespace Halvenmark::V8
