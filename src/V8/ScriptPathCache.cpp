#include "V8/ScriptPathCache.h"

namespace Halvenmark::V8 {

void ScriptPathCache::Keep(v8::Isolate* isolate, const FXBase::PropertyManager* node, v8::Local<v8::String> path,
                           uint64_t structure, FXBase::Property* property)
{
    // An entry of the same node and string (made at an older count) is
    // refreshed.
    bool fresh = false;
    Entry& entry =
        m_entries.Place([&](const Entry& kept) { return kept.node == node && kept.path == path; }, fresh);
    if (fresh && entry.path != path)
    {
        entry.path.Reset(isolate, path);
        // Held weakly: a path string the script lets go of is collected,
        // and its entry then matches nothing.
        entry.path.SetWeak();
    }
    entry.node = node;
    entry.structure = structure;
    entry.property = property;
}

} // namespace Halvenmark::V8
