#include "V8/ScriptPathCache.h"

namespace Halvenmark::V8 {

FXBase::Property* ScriptPathCache::FindOther(const FXBase::PropertyManager* node, v8::Local<v8::String> path,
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

void ScriptPathCache::Keep(v8::Isolate* isolate, const FXBase::PropertyManager* node, v8::Local<v8::String> path,
                           uint64_t structure, FXBase::Property* property)
{
    // An entry of the same node and string (made at an older count) is
    // refreshed rather than kept twice.
    size_t slot = m_next;
    for (size_t i = 0; i < kEntries; ++i)
        if (m_entries[i].node == node && m_entries[i].path == path)
            slot = i;
    Entry& entry = m_entries[slot];
    if (entry.path != path)
    {
        entry.path.Reset(isolate, path);
        // Held weakly: a path string the script lets go of is collected,
        // and its entry then matches nothing.
        entry.path.SetWeak();
        m_next = (m_next + 1) % kEntries;
    }
    entry.node = node;
    entry.structure = structure;
    entry.property = property;
    m_last = slot;
}

} // namespace Halvenmark::V8
