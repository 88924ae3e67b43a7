#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <v8.h>

namespace Halvenmark::V8 {

// The UTF-8 text of strings the script objects convert on every call: the
// guids a Node object holds for as long as it lives, and the property paths
// a script passes as the same literal call after call. A string never
// changes, so the text converted from one string object stays its text. An
// entry is therefore found by the identity of the string object, never by
// its characters, and cannot answer the text of another string. It holds
// text only, never what the text names.
class ScriptTextCache
{
public:
    // Longer strings are converted on every call and kept nowhere.
    static constexpr int32_t kMaxCachedLength = 256;
    static constexpr size_t kEntries = 8;

    // The string's text: the entry of the same string object when there is
    // one, or the text converted now (an empty handle gives empty text).
    // A text that is not kept is written to `uncached`, which the answer
    // then refers to. The answer is valid until the next call on this cache.
    const std::string& Text(v8::Isolate* isolate, v8::Local<v8::String> string, std::string& uncached)
    {
        // A caller asks for the same string call after call.
        if (!string.IsEmpty() && m_entries[m_last].string == string)
            return m_entries[m_last].text;
        return FindOrConvert(isolate, string, uncached);
    }

private:
    const std::string& FindOrConvert(v8::Isolate* isolate, v8::Local<v8::String> string, std::string& uncached);

    struct Entry
    {
        v8::Global<v8::String> string;
        std::string text;
    };

    Entry m_entries[kEntries];
    // The entry found or made last, looked at first; the entry replaced
    // next, in turn.
    size_t m_last = 0;
    size_t m_next = 0;
};

// What each cache of the engine holds, so that the texts a call needs at
// once never share one.
enum class ScriptTextRole : int32_t
{
    NodeGuid,
    LayerGuid,
    PropertyPath,
};
inline constexpr int32_t kScriptTextRoleCount = 3;

// The text of a string, and of an object's internal field holding one
// (empty text for a field the object lacks or that holds no string),
// through the engine's cache of the role or the cache given; valid as
// ScriptTextCache::Text says.
const std::string& GetCachedText(v8::Isolate* isolate, v8::Local<v8::String> string, ScriptTextRole role,
                                 std::string& uncached);
const std::string& GetCachedFieldText(v8::Local<v8::Object> object, int32_t field, ScriptTextCache& cache,
                                      std::string& uncached);

} // namespace Halvenmark::V8
