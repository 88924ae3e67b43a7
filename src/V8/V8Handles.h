#pragma once

#include <v8.h>

#include "V8/V8Context.h"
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
    // The UpdateContext object of the current (or last) entry call, emptied
    // when the call ends.
    v8::Global<v8::Object> m_updateContext;
};

} // namespace Halvenmark::V8
