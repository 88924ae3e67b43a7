#pragma once

#include <v8.h>

namespace Halvenmark::V8 {

// Converting an argument may run script code (toString, valueOf) that
// throws; the guard keeps such an exception from reaching the script, which
// sees the neutral result instead. Every native function of the script API
// is registered through it.
template <void (*Body)(const v8::FunctionCallbackInfo<v8::Value>&)>
void GuardedFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    v8::TryCatch guard(info.GetIsolate());
    Body(info);
}

} // namespace Halvenmark::V8
