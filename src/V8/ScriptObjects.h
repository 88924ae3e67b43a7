#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <v8.h>

namespace Halvenmark::Core {
class HttpClient;
}
namespace Halvenmark::FXBase {
class Document;
class Layer;
class Node;
} // namespace Halvenmark::FXBase
namespace Halvenmark::Scenegraph {
class RenderContext;
}

// The script objects through which scripts reach the engine. Each kind is an
// instance of one process-wide object template with a fixed number of
// internal fields; the first context builds the templates, and each kind's
// functions and accessors are set by its Fill function below, once per
// process. A reference in an internal field is a raw pointer wrapped as an
// external value: it keeps nothing alive.
namespace Halvenmark::V8 {

enum class ScriptObjectKind : int32_t
{
    Document,      // 1 field: the FXBase::Document
    Layer,         // 1 field: the layer's guid (text)
    Node,          // 2 fields: the node's guid, its layer's guid (text)
    RssFeed,       // 2 fields: the node's guid, its layer's guid (text)
    UpdateContext, // 3 fields: see UpdateContextField
    Socket,        // 1 field: the socket connection
    Resource,      // 1 field: the resource id (integer)
};
inline constexpr int32_t kScriptObjectKindCount = 7;

int32_t GetInternalFieldCount(ScriptObjectKind kind);

// The internal fields of an UpdateContext object: references valid during
// the entry call it was made for only; the host sets them to null when the
// call ends.
enum UpdateContextField : int32_t
{
    kUpdateContextRenderContext = 0, // Scenegraph::RenderContext
    kUpdateContextLayer = 1,         // FXBase::Layer
    kUpdateContextNode = 2,          // FXBase::Node
};

// ---- Filled by the script objects' own sources -----------------------------
// Each sets its kind's functions and accessors on the template (whose
// internal-field count is already set).
void FillDocumentTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);
void FillLayerTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);
void FillResourceTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);
void FillUpdateContextTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);
void FillNodeTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);
void FillRssFeedTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);
// The Socket object's functions (ScriptNetworkFunctions.cpp).
void FillSocketTemplate(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);

// ---- What the host offers them ----------------------------------------------
// The kind's template; empty before the first context exists.
v8::Local<v8::ObjectTemplate> GetObjectTemplate(ScriptObjectKind kind);
// A new object of the kind in the context (its fields undefined), or an
// empty handle when the engine cannot make one.
v8::Local<v8::Object> NewScriptObject(v8::Local<v8::Context> context, ScriptObjectKind kind);

// Internal fields, checked: a script may hand a function any object as its
// receiver, so a field the object does not have reads as null, 0 or empty
// text and is never written.
void SetFieldPointer(v8::Local<v8::Object> object, int32_t field, void* pointer);
void* GetFieldPointer(v8::Local<v8::Object> object, int32_t field);
void SetFieldText(v8::Local<v8::Object> object, int32_t field, std::string_view text);
std::string GetFieldText(v8::Local<v8::Object> object, int32_t field);
void SetFieldInteger(v8::Local<v8::Object> object, int32_t field, int32_t value);
int32_t GetFieldInteger(v8::Local<v8::Object> object, int32_t field);

template <typename T>
T* GetFieldObject(v8::Local<v8::Object> object, int32_t field)
{
    return static_cast<T*>(GetFieldPointer(object, field));
}

// The values that cross into and out of scripts.
// The UTF-8 form of the value converted to a string ("" when it cannot be).
std::string ToText(v8::Isolate* isolate, v8::Local<v8::Value> value);
v8::Local<v8::String> NewText(v8::Isolate* isolate, std::string_view text);

// Sets a global of the context; false when the engine refused.
bool SetGlobal(v8::Local<v8::Context> context, const char* name, v8::Local<v8::Value> value);
// An internalised string for a name the host looks up often.
v8::Local<v8::String> NewName(v8::Isolate* isolate, const char* name);
// Reports what the try-catch scope caught as "Javascript: " and its text.
void ReportCaughtException(v8::Isolate* isolate, const v8::TryCatch& tryCatch);

// The objects the host refreshes before every entry call.
v8::Local<v8::Object> NewDocumentObject(v8::Local<v8::Context> context, FXBase::Document* document);
v8::Local<v8::Object> NewUpdateContextObject(v8::Local<v8::Context> context,
                                             Scenegraph::RenderContext* renderContext, FXBase::Layer* layer,
                                             FXBase::Node* node);
// Sets the three references to null.
void ClearUpdateContextObject(v8::Local<v8::Object> object);

} // namespace Halvenmark::V8
