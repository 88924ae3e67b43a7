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

    RefreshCallGlobals(node, renderContext);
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
                        ->Call(context, context->Global(), argumentText ? 1 : 0, argumentText ? &argument : nullptr)
                        .ToLocal(&result);
        if (!succeeded)
            ReportCaughtException(isolate, tryCatch);
    }
    if (succeeded && engineNode)
        engineNode->PullParameters(renderContext);
    EndCallGlobals();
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
    SetGlobal(context, "UpdateContext", updateContext);
    if (!updateContext.IsEmpty())
        m_handles->m_updateContext.Reset(isolate, updateContext);
    SetGlobal(context, "Document", NewDocumentObject(context, FXBase::Document::GetCurrent()));
}

void V8Script::EndCallGlobals()
{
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
    EnteredContext entered(*m_context);
    v8::Isolate* isolate = entered.GetIsolate();
    v8::Local<v8::Context> context = entered.GetContext();
    v8::TryCatch tryCatch(isolate);
    SetGlobal(context, name, v8::Number::New(isolate, static_cast<double>(value)));
}

float V8Script::GetGlobalNumber(const char* name)
{
    if (!m_context || !m_context->IsValid())
        return 0.0f;
    EnteredContext entered(*m_context);
    v8::Isolate* isolate = entered.GetIsolate();
    v8::Local<v8::Context> context = entered.GetContext();
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> value;
    double number = std::numeric_limits<double>::quiet_NaN();
    if (context->Global()->Get(context, NewName(isolate, name)).ToLocal(&value))
        number = value->NumberValue(context).FromMaybe(number);
    return static_cast<float>(number);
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
