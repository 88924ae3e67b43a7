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
    // runs at once. The outer call's objects, global and state are put
    // aside so the inner call neither empties them nor leaves its own in
    // the globals, and come back when it returns.
    const bool nested = m_inCall;
    const v8::Local<v8::Object> outerGlobal = m_handles->m_callGlobal;
    const v8::Local<v8::Object> outerUpdateContext = m_handles->m_callUpdateContext;
    const v8::Local<v8::Object> outerDocument = m_handles->m_callDocument;
    m_handles->m_callUpdateContext.Clear();

    m_inCall = true;
    RefreshCallGlobals(node, renderContext);
    m_handles->m_callGlobal = context->Global();
    if (engineNode)
        engineNode->PushParameters(renderContext);

    v8::Local<v8::Value> argument;
    if (argumentText)
        argument = NewText(isolate, argumentText);
    bool succeeded;
    {
        v8::TryCatch tryCatch(isolate);
        v8::Local<v8::Value> result;
        succeeded = handle.Get(isolate)
                        ->Call(context, m_handles->m_callGlobal, argumentText ? 1 : 0,
                               argumentText ? &argument : nullptr)
                        .ToLocal(&result);
        if (!succeeded)
            ReportCaughtException(isolate, tryCatch);
    }
    if (succeeded && engineNode)
        engineNode->PullParameters(renderContext);
    EndCallGlobals();
    m_inCall = nested;
    m_handles->m_callGlobal = outerGlobal;
    m_handles->m_callUpdateContext = outerUpdateContext;
    m_handles->m_callDocument = outerDocument;
    if (nested)
        RestoreCallGlobals(context);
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
    const V8Engine& engine = V8Engine::Get();
    v8::Isolate* isolate = engine.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Object> global = context->Global();
    v8::Local<v8::Object> updateContext =
        NewUpdateContextObject(context, renderContext, node ? node->GetLayer() : nullptr, node);
    if (!updateContext.IsEmpty())
    {
        global->Set(context, engine.GetUpdateContextName(), updateContext).FromMaybe(false);
        // An entry call's scope holds the object until the call empties it;
        // an object made outside a call is held until the next one.
        if (m_inCall)
            m_handles->m_callUpdateContext = updateContext;
        else
            m_handles->m_updateContext.Reset(isolate, updateContext);
    }
    v8::Local<v8::Object> document = NewDocumentObject(context, FXBase::Document::GetCurrent());
    if (!document.IsEmpty())
    {
        global->Set(context, engine.GetDocumentName(), document).FromMaybe(false);
        if (m_inCall)
            m_handles->m_callDocument = document;
    }
}

void V8Script::RestoreCallGlobals(v8::Local<v8::Context> context)
{
    const V8Engine& engine = V8Engine::Get();
    v8::Local<v8::Object> global = m_handles->m_callGlobal;
    if (global.IsEmpty())
        return;
    if (!m_handles->m_callUpdateContext.IsEmpty())
        global->Set(context, engine.GetUpdateContextName(), m_handles->m_callUpdateContext).FromMaybe(false);
    if (!m_handles->m_callDocument.IsEmpty())
        global->Set(context, engine.GetDocumentName(), m_handles->m_callDocument).FromMaybe(false);
}

void V8Script::EndCallGlobals()
{
    if (!m_handles->m_callUpdateContext.IsEmpty())
    {
        ClearUpdateContextObject(m_handles->m_callUpdateContext);
        m_handles->m_callUpdateContext.Clear();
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
    if (!m_context || !m_context->IsValid())
        return;
    WithContext([&](v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Object> global) {
        v8::TryCatch tryCatch(isolate);
        global->Set(context, GlobalName(isolate, name), v8::Number::New(isolate, static_cast<double>(value)))
            .FromMaybe(false);
    });
}

float V8Script::GetGlobalNumber(const char* name)
{
    if (!m_context || !m_context->IsValid())
        return 0.0f;
    double number = std::numeric_limits<double>::quiet_NaN();
    WithContext([&](v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Object> global) {
        v8::TryCatch tryCatch(isolate);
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
    for (size_t k = 0; k < count; ++k)
    {
        const size_t index = (m_handles->m_nextGlobalName + k) % count;
        if (names[index].m_text == name)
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
    // scope, entered context and global object serve; elsewhere the
    // operation opens its own.
    if (m_inCall)
    {
        v8::Isolate* isolate = V8Engine::Get().GetIsolate();
        operation(isolate, isolate->GetCurrentContext(), m_handles->m_callGlobal);
        return;
    }
    EnteredContext entered(*m_context);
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
