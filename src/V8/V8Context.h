#pragma once

#include <memory>

namespace Halvenmark::V8 {

class V8BaseScript;

// A place where scripts are compiled and run: one global object with the
// native functions of the script API and the globals "Document" and
// "UpdateContext".
class V8BaseContext
{
public:
    virtual ~V8BaseContext();
    // source is NUL-terminated UTF-8 text. A new script (its top-level code
    // already run), or null with the compile error reported.
    virtual std::unique_ptr<V8BaseScript> CompileScript(const char* source) = 0;
};

// A context of the process's one script engine, which it starts when it is
// the first. Every Javascript node owns its own, so nodes that run the same
// resource keep separate globals. Main thread only.
class V8Context final : public V8BaseContext
{
public:
    V8Context();
    ~V8Context() override;

    V8Context(const V8Context&) = delete;
    V8Context& operator=(const V8Context&) = delete;

    std::unique_ptr<V8BaseScript> CompileScript(const char* source) override;

    // False when the engine could not make the context; it compiles nothing
    // then.
    bool IsValid() const;

    // The engine's handle of the context, for the host's own sources (their
    // definition needs the engine's headers, which stay in this folder).
    struct Handles;
    Handles& GetHandles() const { return *m_handles; }

private:
    std::unique_ptr<Handles> m_handles;
};

} // namespace Halvenmark::V8
