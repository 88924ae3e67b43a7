/*
 * Creates a script context with its globals and compiles sources inside it. If V8 cannot make the
 * context, the constructor stops early and the handle stays empty; IsValid reports that and
 * CompileScript then answers null.
 */
#include "V8/V8Context.h"

#include "FXBase/Document/Document.h"
#include "V8/GlobalFunctions.h"
#include "V8/ScriptObjects.h"
#include "V8/V8Engine.h"
#include "V8/V8Handles.h"

namespace Halvenmark::V8 {

V8BaseContext::~V8BaseContext() = default;

V8Context::V8Context() : m_handles(std::make_unique<Handles>())
{
    V8Engine& engine = V8Engine::Get();
    v8::Isolate* isolate = engine.GetIsolate();
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::ObjectTemplate> global = v8::ObjectTemplate::New(isolate);
    // The functions must be on the template before Context::New, which builds the global object
    // from it.
    AddGlobalFunctions(isolate, global);
    v8::Local<v8::Context> context = v8::Context::New(isolate, nullptr, global);
    if (context.IsEmpty())
        return;
    m_handles->m_context.Reset(isolate, context);
    // The object templates must exist before the two globals below are made. Later contexts find
    // them built already.
    engine.BuildObjectTemplates();

    v8::Context::Scope contextScope(context);
    SetGlobal(context, "Document", NewDocumentObject(context, FXBase::Document::GetCurrent()));
    SetGlobal(context, "UpdateContext", NewUpdateContextObject(context, nullptr, nullptr, nullptr));
}

// Defined here because the header only declares Handles, and destroying the unique_ptr needs the
// full type.
V8Context::~V8Context() = default;

bool V8Context::IsValid() const
{
    return !m_handles->m_context.IsEmpty();
}

std::unique_ptr<V8BaseScript> V8Context::CompileScript(const char* source)
{
    if (!source || !IsValid())
        return nullptr;
    EnteredContext entered(*this);
    v8::Isolate* isolate = entered.GetIsolate();
    v8::Local<v8::Context> context = entered.GetContext();
    v8::TryCatch tryCatch(isolate);

    v8::Local<v8::String> text;
    v8::Local<v8::Script> compiled;
    // If the text cannot be made, compilation is not tried; both failures end in the same report,
    // caught by the TryCatch above.
    if (!v8::String::NewFromUtf8(isolate, source).ToLocal(&text) ||
        !v8::Script::Compile(context, text).ToLocal(&compiled))
    {
        ReportCaughtException(isolate, tryCatch);
        return nullptr;
    }
    auto handles = std::make_unique<V8Script::Handles>();
    handles->m_script.Reset(isolate, compiled);
    return std::make_unique<V8Script>(std::move(handles), this);
}

} // namespace Halvenmark::V8
