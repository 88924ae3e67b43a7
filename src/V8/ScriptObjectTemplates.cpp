/*
 * Creates the script objects and carries pointers, texts and integers into and out of their
 * internal fields. A kind leads to its template, then to an instance whose fields the New
 * functions fill through the setters; later calls read them back through the matching getters.
 * Each field accessor asks HasField first, so an empty handle or a field out of range ends in a
 * neutral value. ToText and NewText convert between V8 values and UTF-8 for fields, arguments and
 * reports alike.
 */
#include "V8/ScriptObjects.h"

#include "V8/ScriptReports.h"
#include "V8/ScriptTextCache.h"
#include "V8/V8Engine.h"

namespace Halvenmark::V8 {

namespace {

// The empty test comes first because InternalFieldCount cannot be called through an empty handle.
// With a count of 2, fields 0 and 1 pass and 2 fails.
bool HasField(v8::Local<v8::Object> object, int32_t field)
{
    return !object.IsEmpty() && field >= 0 && field < object->InternalFieldCount();
}

} // namespace

// Each count must cover the highest field index used with its kind: with 2 for UpdateContext,
// HasField would drop writes to kUpdateContextNode, whose index is 2.
int32_t GetInternalFieldCount(ScriptObjectKind kind)
{
    switch (kind)
    {
    case ScriptObjectKind::Node:
    case ScriptObjectKind::RssFeed:
        return 2;
    case ScriptObjectKind::UpdateContext:
        return 3;
    case ScriptObjectKind::Document:
    case ScriptObjectKind::Layer:
    case ScriptObjectKind::Socket:
    case ScriptObjectKind::Resource:
        return 1;
    }
    return 0;
}

v8::Local<v8::ObjectTemplate> GetObjectTemplate(ScriptObjectKind kind)
{
    return V8Engine::Get().GetObjectTemplate(static_cast<int32_t>(kind));
}

v8::Local<v8::Object> NewScriptObject(v8::Local<v8::Context> context, ScriptObjectKind kind)
{
    v8::Local<v8::ObjectTemplate> objectTemplate = GetObjectTemplate(kind);
    v8::Local<v8::Object> object;
    // An empty template ends the test early, so NewInstance is not called through it. Callers may
    // go on with the empty result, because the field setters ignore it.
    if (objectTemplate.IsEmpty() || !objectTemplate->NewInstance(context).ToLocal(&object))
        return {};
    return object;
}

void SetFieldPointer(v8::Local<v8::Object> object, int32_t field, void* pointer)
{
    if (!HasField(object, field))
        return;
    // A null reference is no external value at all: it reads back as null
    // and costs the engine nothing to make.
    v8::Isolate* isolate = object->GetIsolate();
    object->SetInternalField(field, pointer ? v8::External::New(isolate, pointer).As<v8::Value>()
                                            : v8::Undefined(isolate).As<v8::Value>());
}

void* GetFieldPointer(v8::Local<v8::Object> object, int32_t field)
{
    if (!HasField(object, field))
        return nullptr;
    v8::Local<v8::Value> value = object->GetInternalField(field);
    // A field never set, or set to null, holds undefined and gives null here. The pointer's type
    // is not stored with it, so the caller of GetFieldObject must name the type that was put in.
    return value->IsExternal() ? value.As<v8::External>()->Value() : nullptr;
}

void SetFieldText(v8::Local<v8::Object> object, int32_t field, std::string_view text)
{
    if (HasField(object, field))
        object->SetInternalField(field, NewText(object->GetIsolate(), text));
}

std::string GetFieldText(v8::Local<v8::Object> object, int32_t field)
{
    if (!HasField(object, field))
        return {};
    v8::Local<v8::Value> value = object->GetInternalField(field);
    // Without the string test, a field never set would read as the text "undefined".
    return value->IsString() ? ToText(object->GetIsolate(), value) : std::string();
}

// The result may refer to the caller's own `uncached`, so that string must outlive every use of
// the result.
const std::string& GetCachedFieldText(v8::Local<v8::Object> object, int32_t field, ScriptTextCache& cache,
                                      std::string& uncached)
{
    v8::Local<v8::Value> value = HasField(object, field) ? object->GetInternalField(field) : v8::Local<v8::Value>();
    if (value.IsEmpty() || !value->IsString())
    {
        uncached.clear();
        return uncached;
    }
    return cache.Text(object->GetIsolate(), value.As<v8::String>(), uncached);
}

void SetFieldInteger(v8::Local<v8::Object> object, int32_t field, int32_t value)
{
    if (HasField(object, field))
        object->SetInternalField(field, v8::Integer::New(object->GetIsolate(), value));
}

int32_t GetFieldInteger(v8::Local<v8::Object> object, int32_t field)
{
    if (!HasField(object, field))
        return 0;
    v8::Local<v8::Value> value = object->GetInternalField(field);
    return value->IsInt32() ? value.As<v8::Int32>()->Value() : 0;
}

namespace {

// The text of a string held one byte a character whose characters are all
// ASCII, which is its UTF-8 as it stands: copied in one pass, where the
// general conversion measures the UTF-8 length first and then writes it.
// Guids and property paths, which the objects convert on every call, are
// such strings. False, with nothing made, for any other string.
bool CopyAsciiString(v8::Isolate* isolate, v8::Local<v8::String> string, std::string& out)
{
    if (!string->IsOneByte())
        return false;
    const int length = string->Length();
    out.resize(static_cast<size_t>(length));
    string->WriteOneByte(isolate, reinterpret_cast<uint8_t*>(out.data()), 0, length,
                         v8::String::NO_NULL_TERMINATION);
    // One byte a character also covers Latin-1, which is not UTF-8 above 0x7F: "é" is the single
    // byte 0xE9 here but two bytes in UTF-8, so ToText drops this copy and converts again.
    for (const char c : out)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string ToText(v8::Isolate* isolate, v8::Local<v8::Value> value)
{
    if (value.IsEmpty())
        return {};
    std::string ascii;
    if (value->IsString() && CopyAsciiString(isolate, value.As<v8::String>(), ascii))
        return ascii;
    // Other values go through V8's string conversion, which can run a script's own toString; when
    // that throws, *text is null and the result is empty. Passing the length keeps embedded zero
    // characters.
    v8::String::Utf8Value text(isolate, value);
    return *text ? std::string(*text, static_cast<size_t>(text.length())) : std::string();
}

v8::Local<v8::String> NewText(v8::Isolate* isolate, std::string_view text)
{
    v8::Local<v8::String> made;
    // The size is checked before it is narrowed to int. A text too long, or one the engine cannot
    // make, becomes the empty string, so callers get a usable handle either way.
    if (text.size() > static_cast<size_t>(v8::String::kMaxLength) ||
        !v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
             .ToLocal(&made))
        return v8::String::Empty(isolate);
    return made;
}

bool SetGlobal(v8::Local<v8::Context> context, const char* name, v8::Local<v8::Value> value)
{
    if (value.IsEmpty())
        return false;
    return context->Global()->Set(context, NewName(context->GetIsolate(), name), value).FromMaybe(false);
}

v8::Local<v8::String> NewName(v8::Isolate* isolate, const char* name)
{
    v8::Local<v8::String> made;
    if (!v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocal(&made))
        return v8::String::Empty(isolate);
    return made;
}

void ReportCaughtException(v8::Isolate* isolate, const v8::TryCatch& tryCatch)
{
    ReportScriptText(ToText(isolate, tryCatch.Exception()));
}

v8::Local<v8::Object> NewDocumentObject(v8::Local<v8::Context> context, FXBase::Document* document)
{
    v8::Local<v8::Object> object = NewScriptObject(context, ScriptObjectKind::Document);
    SetFieldPointer(object, 0, document);
    return object;
}

v8::Local<v8::Object> NewUpdateContextObject(v8::Local<v8::Context> context,
                                             Scenegraph::RenderContext* renderContext, FXBase::Layer* layer,
                                             FXBase::Node* node)
{
    v8::Local<v8::Object> object = NewScriptObject(context, ScriptObjectKind::UpdateContext);
    SetFieldPointer(object, kUpdateContextRenderContext, renderContext);
    SetFieldPointer(object, kUpdateContextLayer, layer);
    SetFieldPointer(object, kUpdateContextNode, node);
    return object;
}

// A script may have kept the object in a global: after this its time accessors read 0 and its Node
// and Layer are undefined.
void ClearUpdateContextObject(v8::Local<v8::Object> object)
{
    SetFieldPointer(object, kUpdateContextRenderContext, nullptr);
    SetFieldPointer(object, kUpdateContextLayer, nullptr);
    SetFieldPointer(object, kUpdateContextNode, nullptr);
}

} // namespace Halvenmark::V8
