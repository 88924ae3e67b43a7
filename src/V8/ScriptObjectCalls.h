#pragma once

#include <cstddef>
#include <cstdint>

#include <v8.h>

#include "V8/ScriptCallGuard.h"
#include "V8/ScriptObjects.h"

// What every script object's functions and accessors share: the guard that
// keeps exceptions of argument conversions from reaching the script, the
// table through which a kind's functions are set, and the conversions of
// arguments.
namespace Halvenmark::V8 {

// A namespace of its own rather than an unnamed one: the folder's sources
// are compiled in batches, where the unnamed namespaces of several files
// become one.
namespace ScriptObjectCalls {

using V8::GuardedFunction;

// Accessors are guarded as functions are.
template <void (*Body)(const v8::PropertyCallbackInfo<v8::Value>&)>
void GuardedGetter(v8::Local<v8::Name> /*name*/, const v8::PropertyCallbackInfo<v8::Value>& info)
{
    v8::TryCatch guard(info.GetIsolate());
    Body(info);
}

template <void (*Body)(v8::Local<v8::Value>, const v8::PropertyCallbackInfo<void>&)>
void GuardedSetter(v8::Local<v8::Name> /*name*/, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info)
{
    v8::TryCatch guard(info.GetIsolate());
    Body(value, info);
}

// Read-only accessors swallow writes rather than let the engine add a data
// property over them or, in strict code, throw.
inline void IgnoreWrite(v8::Local<v8::Name> /*name*/, v8::Local<v8::Value> /*value*/,
                        const v8::PropertyCallbackInfo<void>& /*info*/)
{
}

struct ObjectFunction
{
    const char* name;
    v8::FunctionCallback callback;
};

template <size_t Count>
void SetObjectFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate,
                        const ObjectFunction (&functions)[Count])
{
    for (const ObjectFunction& function : functions)
        objectTemplate->Set(NewName(isolate, function.name), v8::FunctionTemplate::New(isolate, function.callback));
}

inline int32_t ArgumentInteger(const v8::FunctionCallbackInfo<v8::Value>& info, int index)
{
    return info[index]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

inline double ArgumentNumber(v8::Isolate* isolate, v8::Local<v8::Value> value)
{
    return value->NumberValue(isolate->GetCurrentContext()).FromMaybe(0.0);
}

} // namespace ScriptObjectCalls

} // namespace Halvenmark::V8
