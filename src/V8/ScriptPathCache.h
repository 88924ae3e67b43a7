#pragma once

#include <cstddef>
#include <cstdint>

#include <v8.h>

#include "V8/ScriptKeptEntries.h"

namespace Halvenmark::FXBase {
class Property;
class PropertyManager;
} // namespace Halvenmark::FXBase

namespace Halvenmark::V8 {

// The properties that property paths resolved to last, per node and path
// string. A string never changes, so an entry is found by the identity of
// the path's string object (a script passes the same literal call after
// call) and the path is neither converted nor compared again. What a path
// names on a node changes only when a group or property is added, removed
// or renamed, and each of those moves the property structure count
// (FXBase::PropertyManager::GetStructureCount), so an entry answers only
// while the count is the one it was made at. A node's deletion removes its
// groups and so moves the count as well: an entry never hands out a
// property of a deleted node, nor one taken out of its group, and its node
// is only compared, never followed. Callers pass a node found as current
// for this call. Nothing is pinned: the strings are held weakly.
class ScriptPathCache
{
public:
    static constexpr size_t kEntries = 8;

    // The property the path resolved to on the node, while nothing has
    // changed since; null otherwise.
    FXBase::Property* Find(const FXBase::PropertyManager* node, v8::Local<v8::String> path, uint64_t structure)
    {
        const Entry* found = m_entries.Find([&](const Entry& entry) { return entry.Answers(node, path, structure); });
        return found ? found->property : nullptr;
    }

    // Keeps what the path resolved to on the node at that structure count.
    void Keep(v8::Isolate* isolate, const FXBase::PropertyManager* node, v8::Local<v8::String> path,
              uint64_t structure, FXBase::Property* property);

private:
    struct Entry
    {
        bool Answers(const FXBase::PropertyManager* current, v8::Local<v8::String> text, uint64_t count) const
        {
            return node == current && structure == count && path == text && node;
        }

        v8::Global<v8::String> path;
        const FXBase::PropertyManager* node = nullptr;
        uint64_t structure = 0;
        FXBase::Property* property = nullptr;
    };

    ScriptKeptEntries<Entry, kEntries> m_entries;
};

} // namespace Halvenmark::V8
