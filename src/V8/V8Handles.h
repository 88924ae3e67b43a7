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
    // The UpdateContext object made outside an entry call (by
    // SetUpdateContext), emptied by the next call.
    v8::Global<v8::Object> m_updateContext;
    // What the running entry call works with; its handle scope holds the
    // handles. All empty outside a call. A call made inside another saves
    // the outer call's and restores it when it returns.
    struct Call
    {
        // The entered context, its global proxy (the receiver of the entry
        // function) and the global object behind it, through which the
        // parameters' pushes and pulls and the globals' refresh go.
        v8::Local<v8::Context> m_context;
        v8::Local<v8::Object> m_global;
        v8::Local<v8::Object> m_globalObject;
        // The call's UpdateContext object, emptied when it ends, and its
        // Document object.
        v8::Local<v8::Object> m_updateContext;
        v8::Local<v8::Object> m_document;
    };
    Call m_call;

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
