/*
 * Handles the lookups that the inline check of the last used entry misses: it searches all entries
 * by string identity, then converts the text and replaces an entry in rotation.
 */
#include "V8/ScriptTextCache.h"

#include "V8/ScriptObjects.h"
#include "V8/V8Engine.h"

namespace Halvenmark::V8 {

const std::string& ScriptTextCache::FindOrConvert(v8::Isolate* isolate, v8::Local<v8::String> string,
                                                  std::string& uncached)
{
    if (string.IsEmpty())
    {
        uncached.clear();
        return uncached;
    }
    for (size_t i = 0; i < kEntries; ++i)
        if (m_entries[i].string == string)
        {
            m_last = i;
            return m_entries[i].text;
        }
    // A long string leaves the entries and m_last as they were, so it pushes out no short one.
    if (string->Length() > kMaxCachedLength)
    {
        uncached = ToText(isolate, string);
        return uncached;
    }
    Entry& entry = m_entries[m_next];
    entry.string.Reset(isolate, string);
    entry.text = ToText(isolate, string);
    // Must be set before m_next moves on, so that the next call looks at this entry first.
    m_last = m_next;
    m_next = (m_next + 1) % kEntries;
    return entry.text;
}

const std::string& GetCachedText(v8::Isolate* isolate, v8::Local<v8::String> string, ScriptTextRole role,
                                 std::string& uncached)
{
    return V8Engine::Get().GetTextCache(role).Text(isolate, string, uncached);
}

} // namespace Halvenmark::V8
