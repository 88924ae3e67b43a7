#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <v8.h>

#include "V8/V8Context.h"
#include "V8/V8Engine.h"
#include "V8/V8Script.h"

namespace Halvenmark::V8 {

struct V8Context::Handles
{
    v8::Global<v8::Context> m_context;
};

struct V8Script::Handles
{
    v8::Global<v8::Script> m_script;
    v8::Global<v8::Function> m_onReset;
    v8::Global<v8::Function> m_update;
    v8::Global<v8::Function> m_onKeyPress;
    // The UpdateContext object of the current (or last) entry call, emptied
    // when the call ends.
    v8::Global<v8::Object> m_updateContext;
    // The same for the object of the running entry call.
    v8::Local<v8::Object> m_callUpdateContext;
    // The Document object of the running entry call.
    v8::Local<v8::Object> m_callDocument;
    // The global object while an entry call runs (its handle scope holds
    // it), for the parameters' pushes and pulls.
    v8::Local<v8::Object> m_callGlobal;

    // The names of the globals the script's numbers cross through, made
    // once: a node pushes and pulls the same few every call, in the same
    // order, so the search starts after the last one found.
    struct GlobalName
    {
        std::string m_text;
        v8::Global<v8::String> m_name;
    };
    static constexpr size_t kMaxGlobalNames = 64;
    std::vector<GlobalName> m_globalNames;
    size_t m_nextGlobalName = 0;
};

// The handle scope and the entered context of one host operation on a
// context; everything the operation makes lives until it ends.
class EnteredContext
{
public:
    explicit EnteredContext(const V8Context& context)
        : m_isolate(V8Engine::Get().GetIsolate()),
          m_handleScope(m_isolate),
          m_context(context.GetHandles().m_context.Get(m_isolate)),
          m_contextScope(m_context)
    {
    }

    EnteredContext(const EnteredContext&) = delete;
    EnteredContext& operator=(const EnteredContext&) = delete;

    v8::Isolate* GetIsolate() const { return m_isolate; }
    v8::Local<v8::Context> GetContext() const { return m_context; }

private:
    v8::Isolate* m_isolate;
    v8::HandleScope m_handleScope;
    v8::Local<v8::Context> m_context;
    v8::Context::Scope m_contextScope;
};

} // namespace Halvenmark::V8
