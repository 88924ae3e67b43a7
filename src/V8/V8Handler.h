#pragma once

#include "Base/Ref.h"
#include "Base/RefCounter.h"

namespace Halvenmark::V8 {

// The process-wide script engine. The first holder starts it, every holder
// keeps a reference, and it stops with the last; a later holder starts it
// anew. Main thread only, like every resource that holds it.
//
// This build carries no script host: the handler is the engine's shared
// identity, so that script resources share one, and no context can be made
// in it yet (see V8Context).
class V8Handler : public Core::RefCounter
{
public:
    ~V8Handler() override;

    // The running engine with one more reference, started when none runs.
    static Core::Ref<V8Handler> Acquire();
    // The running engine, or null; takes no reference.
    static V8Handler* GetInstance();

private:
    V8Handler();
};

// A script context of the engine, in which source text compiles into
// scripts. The script host makes them; without it none exists.
class V8Context
{
public:
    virtual ~V8Context() = default;
};

// A script compiled in a context.
class V8Script
{
public:
    virtual ~V8Script() = default;
};

} // namespace Halvenmark::V8
