#include "V8/V8Script.h"

#include <cmath>
#include <limits>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Node.h"
#include "Scenegraph/Scripting/JavascriptNode.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptReports.h"
#include "V8/V8Engine.h"
#include "V8/V8Handles.h"

namespace Halvenmark::V8 {

namespace {

v8::Local<v8::Function> FindGlobalFunction(v8::Local<v8::Context> context, const char* name)
{
    v8::Local<v8::Value> value;
    if (!context->Global()->Get(context, NewName(context->GetIsolate(), name)).ToLocal(&value) ||
        !value->IsFunction())
        return {};
    return value.As<v8::Function>();
}

// The names are a few characters long and compared on every push and pull:
// a plain loop beats a library call.
bool SameText(const std::string& text, const char* name)
{
    const char* known = text.c_str();
    while (*known && *known == *name)
    {
        ++known;
        ++name;
    }
    return *known == *name;
}

} // namespace

V8BaseScript::~V8BaseScript() = default;

V8Script::V8Script(std::unique_ptr<Handles> compiled, V8Context* context)
    : m_handles(std::move(compiled)), m_context(context)
{
    // A script whose top-level code throws still exists, with the entry
    // functions it defined before the throw.
    Run();
    LookUpEntryFunctions();
    m_httpClient = V8Engine::Get().AcquireHttpClient();
}

V8Script::~V8Script()
{
    m_handles.reset();
    V8Engine::Get().ReleaseHttpClient();
}

void V8Script::LookUpEntryFunctions()
{
    if (!m_context || !m_context->IsValid())
        return;
    EnteredContext entered(*m_context);
    v8::Isolate* isolate = entered.GetIsolate();
    v8::Local<v8::Context> context = entered.GetContext();
    const struct
    {
        const char* name;
        v8::Global<v8::Function>& handle;
    } entries[] = {
        {"Update", m_handles->m_update},
        {"OnReset", m_handles->m_onReset},
        {"OnKeyPress", m_handles->m_onKeyPress},
    };
    for (const auto& entry : entries)
    {
        v8::Local<v8::Function> function = FindGlobalFunction(context, entry.name);
        if (!function.IsEmpty())
            entry.handle.Reset(isolate, function);
    }
}

bool V8Script::Run()
{
    if (!m_context || !m_context->IsValid() || m_handles->m_script.IsEmpty())
        return false;
    EnteredContext entered(*m_context);
    v8::Isolate* isolate = entered.GetIsolate();
    v8::Local<v8::Context> context = entered.GetContext();
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> result;
    if (!m_handles->m_script.Get(isolate)->Run(context).ToLocal(&result))
    {
        ReportCaughtException(isolate, tryCatch);
        return false;
    }
    if (!result->IsUndefined())
        ReportScriptText(ToText(isolate, result));
    return true;
}

bool V8Script::HasUpdate() const
{
    return !m_handles->m_update.IsEmpty();
}

bool V8Script::HasOnReset() const
{
    return !m_handles->m_onReset.IsEmpty();
}

bool V8Script::HasOnKeyPress() const
{
    return !m_handles->m_onKeyPress.IsEmpty();
}

bool V8Script::CallUpdate(FXBase::Node* node, Scenegraph::RenderContext* renderContext,
                          Scenegraph::JavascriptNode* engineNode)
{
    return CallEntry(Entry::Update, node, renderContext, engineNode, nullptr);
}

bool V8Script::CallOnKeyPress(FXBase::Node* node, int32_t key)
{
    // One character, the key code's low byte; a low byte of 0 ends the text
    // at once and the script receives the empty text.
    const char text[2] = {static_cast<char>(key & 0xFF), '\0'};
    return CallEntry(Entry::OnKeyPress, node, nullptr, nullptr, text);
}

bool V8Script::CallOnReset(FXBase::Node* node)
{
    return CallEntry(Entry::OnReset, node, nullptr, nullptr, nullptr);
}

bool V8Script::CallEntry(Entry entry, FXBase::Node* node, Scenegraph::RenderContext* renderContext,
                         Scenegraph::JavascriptNode* engineNode, const char* argumentText)
{
    v8::Global<v8::Function>& handle = entry == Entry::Update       ? m_handles->m_update
                                       : entry == Entry::OnKeyPress ? m_handles->m_onKeyPress
                                                                    : m_handles->m_onReset;
    if (handle.IsEmpty() || !m_context || !m_context->IsValid())
        return true;
    EnteredContext entered(*m_context);
    v8::Isolate* isolate = entered.GetIsolate();
    v8::Local<v8::Context> context = entered.GetContext();

    // An entry call can start inside another of the same script: writing
    // "GlobalTime" in "Update" resets the scene, and the node's "OnReset"
    // runs at once. The outer call's state is put aside so that the inner
    // call neither empties the outer objects nor leaves its own in the
    // globals, and comes back when it returns.
    const bool nested = m_inCall;
    const Handles::Call outer = m_handles->m_call;
    Handles::Call& call = m_handles->m_call;
    call = {};
    call.m_context = context;
    call.m_global = context->Global();
    // The global object behind the proxy: the same properties, without the
    // proxy's forwarding and access check on every push and pull.
    const v8::Local<v8::Value> globalObject = call.m_global->GetPrototype();
    call.m_globalObject = globalObject->IsObject() ? globalObject.As<v8::Object>() : call.m_global;
    m_inCall = true;
    RefreshCallGlobals(node, renderContext);
    // The parameters' pushes and pulls share one try-catch scope per phase;
    // a value whose conversion throws is skipped silently.
    if (engineNode)
    {
        v8::TryCatch pushes(isolate);
        engineNode->PushParameters(renderContext);
    }

    v8::Local<v8::Value> argument;
    if (argumentText)
        argument = NewText(isolate, argumentText);
    bool succeeded;
    {
        v8::TryCatch tryCatch(isolate);
        v8::Local<v8::Value> result;
        succeeded =
            handle.Get(isolate)
                ->Call(context, call.m_global, argumentText ? 1 : 0, argumentText ? &argument : nullptr)
                .ToLocal(&result);
        if (!succeeded)
            ReportCaughtException(isolate, tryCatch);
    }
    if (succeeded && engineNode)
    {
        v8::TryCatch pulls(isolate);
        engineNode->PullParameters(renderContext);
    }
    EndCallGlobals();
    m_inCall = nested;
    call = outer;
    if (nested)
        SetCallGlobals(call.m_updateContext, call.m_document);
    return succeeded;
}

void V8Script::SetUpdateContext(FXBase::Node* node, Scenegraph::RenderContext* renderContext)
{
    if (!m_context || !m_context->IsValid())
        return;
    EnteredContext entered(*m_context);
    RefreshCallGlobals(node, renderContext);
}

void V8Script::RefreshCallGlobals(FXBase::Node* node, Scenegraph::RenderContext* renderContext)
{
    EndCallGlobals();
    v8::Isolate* isolate = V8Engine::Get().GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Object> updateContext =
        NewUpdateContextObject(context, renderContext, node ? node->GetLayer() : nullptr, node);
    v8::Local<v8::Object> document = NewDocumentObject(context, FXBase::Document::GetCurrent());
    // An entry call's scope holds its objects until the call empties the
    // UpdateContext object; one made outside a call is held until the next.
    if (m_inCall)
    {
        m_handles->m_call.m_updateContext = updateContext;
        m_handles->m_call.m_document = document;
    }
    else if (!updateContext.IsEmpty())
        m_handles->m_updateContext.Reset(isolate, updateContext);
    SetCallGlobals(updateContext, document);
}

void V8Script::SetCallGlobals(v8::Local<v8::Object> updateContext, v8::Local<v8::Object> document)
{
    const V8Engine& engine = V8Engine::Get();
    v8::Local<v8::Context> context = engine.GetIsolate()->GetCurrentContext();
    v8::Local<v8::Object> global = m_inCall ? m_handles->m_call.m_globalObject : context->Global();
    if (!updateContext.IsEmpty())
        global->Set(context, engine.GetUpdateContextName(), updateContext).FromMaybe(false);
    if (!document.IsEmpty())
        global->Set(context, engine.GetDocumentName(), document).FromMaybe(false);
}

void V8Script::EndCallGlobals()
{
    if (!m_handles->m_call.m_updateContext.IsEmpty())
    {
        ClearUpdateContextObject(m_handles->m_call.m_updateContext);
        m_handles->m_call.m_updateContext.Clear();
    }
    if (m_handles->m_updateContext.IsEmpty())
        return;
    v8::Isolate* isolate = V8Engine::Get().GetIsolate();
    v8::HandleScope handleScope(isolate);
    ClearUpdateContextObject(m_handles->m_updateContext.Get(isolate));
    m_handles->m_updateContext.Reset();
}

void V8Script::SetGlobalNumber(const char* name, float value)
{
    // A running call has checked its context already.
    if (!m_inCall && (!m_context || !m_context->IsValid()))
        return;
    WithContext([&](v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Object> global) {
        global->Set(context, GlobalName(isolate, name), v8::Number::New(isolate, static_cast<double>(value)))
            .FromMaybe(false);
    });
}

float V8Script::GetGlobalNumber(const char* name)
{
    if (!m_inCall && (!m_context || !m_context->IsValid()))
        return 0.0f;
    double number = std::numeric_limits<double>::quiet_NaN();
    WithContext([&](v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Object> global) {
        v8::Local<v8::Value> value;
        if (global->Get(context, GlobalName(isolate, name)).ToLocal(&value))
            number = value->NumberValue(context).FromMaybe(number);
    });
    return static_cast<float>(number);
}

v8::Local<v8::String> V8Script::GlobalName(v8::Isolate* isolate, const char* name)
{
    std::vector<Handles::GlobalName>& names = m_handles->m_globalNames;
    const size_t count = names.size();
    size_t index = m_handles->m_nextGlobalName;
    for (size_t k = 0; k < count; ++k, ++index)
    {
        if (index >= count)
            index = 0;
        if (SameText(names[index].m_text, name))
        {
            m_handles->m_nextGlobalName = index + 1;
            return names[index].m_name.Get(isolate);
        }
    }
    v8::Local<v8::String> made = NewName(isolate, name);
    if (count < Handles::kMaxGlobalNames)
    {
        names.push_back({name, v8::Global<v8::String>(isolate, made)});
        m_handles->m_nextGlobalName = 0;
    }
    return made;
}

template <typename Operation>
void V8Script::WithContext(Operation&& operation)
{
    // Inside an entry call (the parameters' pushes and pulls) the call's
    // scope, entered context, global object and try-catch scope serve;
    // elsewhere the operation opens its own.
    if (m_inCall)
    {
        operation(V8Engine::Get().GetIsolate(), m_handles->m_call.m_context, m_handles->m_call.m_globalObject);
        return;
    }
    EnteredContext entered(*m_context);
    v8::TryCatch tryCatch(entered.GetIsolate());
    operation(entered.GetIsolate(), entered.GetContext(), entered.GetContext()->Global());
}

Core::HttpClient* V8Script::GetSharedHttpClient()
{
    return V8Engine::Get().GetHttpClient();
}

int32_t V8Script::GetHttpClientUsers()
{
    return V8Engine::Get().GetHttpClientUsers();
}

} // namespace Halvenmark::V8
