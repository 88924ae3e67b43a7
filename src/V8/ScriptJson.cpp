#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "V8/GlobalFunctions.h"
#include "V8/ScriptObjects.h"

// "ParseJSON": JSON text of one object into a new script object. The
// reader's objects keep their members sorted by key, byte by byte, which is
// the order the script object's members are set in; nulls set nothing, so
// in arrays they leave holes.
namespace Halvenmark::V8 {

namespace ScriptJsonCalls {

// Deeper text is not turned into script objects at all: the conversion
// recurses once a level, and the main thread's stack is not the script's
// to spend.
constexpr int32_t kMaxDepth = 256;

using Json = nlohmann::json;

bool Convert(v8::Local<v8::Context> context, const Json& value, int32_t depth, v8::Local<v8::Value>& out);

bool ConvertObject(v8::Local<v8::Context> context, const Json& value, int32_t depth, v8::Local<v8::Value>& out)
{
    v8::Isolate* isolate = context->GetIsolate();
    v8::Local<v8::Object> object = v8::Object::New(isolate);
    for (auto member = value.begin(); member != value.end(); ++member)
    {
        if (member->is_null())
            continue;
        v8::Local<v8::Value> converted;
        if (!Convert(context, *member, depth + 1, converted))
            return false;
        // A data property of its own, so that a key such as "__proto__"
        // is a member and never the object's prototype.
        if (!object->CreateDataProperty(context, NewText(isolate, member.key()), converted).FromMaybe(false))
            return false;
    }
    out = object;
    return true;
}

bool ConvertArray(v8::Local<v8::Context> context, const Json& value, int32_t depth, v8::Local<v8::Value>& out)
{
    v8::Local<v8::Array> array = v8::Array::New(context->GetIsolate(), 0);
    uint32_t index = 0;
    for (const Json& element : value)
    {
        if (!element.is_null())
        {
            v8::Local<v8::Value> converted;
            if (!Convert(context, element, depth + 1, converted) ||
                !array->CreateDataProperty(context, index, converted).FromMaybe(false))
                return false;
        }
        ++index;
    }
    out = array;
    return true;
}

bool Convert(v8::Local<v8::Context> context, const Json& value, int32_t depth, v8::Local<v8::Value>& out)
{
    v8::Isolate* isolate = context->GetIsolate();
    switch (value.type())
    {
    case Json::value_t::object:
        return depth <= kMaxDepth && ConvertObject(context, value, depth, out);
    case Json::value_t::array:
        return depth <= kMaxDepth && ConvertArray(context, value, depth, out);
    case Json::value_t::string:
        out = NewText(isolate, value.get_ref<const std::string&>());
        return true;
    case Json::value_t::boolean:
        out = v8::Boolean::New(isolate, value.get<bool>());
        return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        out = v8::Number::New(isolate, value.get<double>());
        return true;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return false;
}

// The text as one JSON object; a discarded value for anything else, and for
// text nested deeper than the conversion goes, which the reader then need
// not build.
Json ReadObject(const std::string& text)
{
    bool tooDeep = false;
    const Json::parser_callback_t depthCheck = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    Json parsed = Json::parse(text, depthCheck, false);
    if (tooDeep || !parsed.is_object())
        return Json(Json::value_t::discarded);
    return parsed;
}

} // namespace ScriptJsonCalls

void ParseJSONFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 1)
        return;
    v8::Isolate* isolate = info.GetIsolate();
    const ScriptJsonCalls::Json parsed = ScriptJsonCalls::ReadObject(ToText(isolate, info[0]));
    if (parsed.is_discarded())
        return;
    v8::Local<v8::Value> converted;
    if (ScriptJsonCalls::Convert(isolate->GetCurrentContext(), parsed, 1, converted))
        info.GetReturnValue().Set(converted);
}

} // namespace Halvenmark::V8
