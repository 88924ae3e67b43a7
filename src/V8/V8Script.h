#pragma once

#include <cstdint>
#include <memory>

namespace Halvenmark::Core {
class HttpClient;
}
namespace v8 {
class Isolate;
class Object;
class String;
template <class T>
class Local;
} // namespace v8
namespace Halvenmark::FXBase {
class Node;
}
namespace Halvenmark::Scenegraph {
class JavascriptNode;
class RenderContext;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::V8 {

class V8Context;

// A compiled script and its entry functions.
class V8BaseScript
{
public:
    virtual ~V8BaseScript();
    // Runs the top-level code; false when it threw.
    virtual bool Run() = 0;
    // Calls "Update" with the engine node's number parameters pushed in as
    // globals before and pulled back after. True without an "Update"; false
    // when it threw (nothing is pulled then).
    virtual bool CallUpdate(FXBase::Node* node, Scenegraph::RenderContext* renderContext,
                            Scenegraph::JavascriptNode* engineNode) = 0;
    // Calls "OnKeyPress" with the one-character text of the key's low byte.
    virtual bool CallOnKeyPress(FXBase::Node* node, int32_t key) = 0;
    // Calls "OnReset".
    virtual bool CallOnReset(FXBase::Node* node) = 0;
    virtual void SetGlobalNumber(const char* name, float value) = 0;
    // The global converted to a number (NaN for undefined and for text that
    // is no number); 0 without a context.
    virtual float GetGlobalNumber(const char* name) = 0;
};

// A script of a V8Context. Made by V8Context::CompileScript, which runs its
// top-level code; it keeps the context's "Update", "OnReset" and
// "OnKeyPress" functions as they were after that run, and shares one HTTP
// client with every other script. Destroyed before its context.
class V8Script final : public V8BaseScript
{
public:
    // The engine's handles of the script and its functions; defined in this
    // folder's sources.
    struct Handles;

    V8Script(std::unique_ptr<Handles> compiled, V8Context* context);
    ~V8Script() override;

    V8Script(const V8Script&) = delete;
    V8Script& operator=(const V8Script&) = delete;

    bool Run() override;
    bool CallUpdate(FXBase::Node* node, Scenegraph::RenderContext* renderContext,
                    Scenegraph::JavascriptNode* engineNode) override;
    bool CallOnKeyPress(FXBase::Node* node, int32_t key) override;
    bool CallOnReset(FXBase::Node* node) override;
    void SetGlobalNumber(const char* name, float value) override;
    float GetGlobalNumber(const char* name) override;

    // Replaces the globals "UpdateContext" (the render context, the node's
    // layer and the node) and "Document" (the current document). The
    // UpdateContext object made before is emptied first: what it referred
    // to is valid during one call only, and a script that kept it reads 0
    // and undefined from it from then on.
    void SetUpdateContext(FXBase::Node* node, Scenegraph::RenderContext* renderContext);

    bool HasUpdate() const;
    bool HasOnReset() const;
    bool HasOnKeyPress() const;
    V8Context* GetContext() const { return m_context; }
    Core::HttpClient* GetHttpClient() const { return m_httpClient; }

    // The client every script shares, null while no script exists, and how
    // many scripts hold it.
    static Core::HttpClient* GetSharedHttpClient();
    static int32_t GetHttpClientUsers();

private:
    enum class Entry
    {
        Update,
        OnKeyPress,
        OnReset,
    };

    void LookUpEntryFunctions();
    // One entry call inside the handle scope and the entered context: the
    // globals refreshed, the parameters pushed, the call, the parameters
    // pulled when it returned, the UpdateContext object emptied.
    bool CallEntry(Entry entry, FXBase::Node* node, Scenegraph::RenderContext* renderContext,
                   Scenegraph::JavascriptNode* engineNode, const char* argumentText);
    // In the entered context.
    void RefreshCallGlobals(FXBase::Node* node, Scenegraph::RenderContext* renderContext);
    void EndCallGlobals();
    // Sets the globals "UpdateContext" and "Document" (each when given), in
    // the entered context.
    void SetCallGlobals(v8::Local<v8::Object> updateContext, v8::Local<v8::Object> document);
    // The internalised name of a global, kept for the next call.
    v8::Local<v8::String> GlobalName(v8::Isolate* isolate, const char* name);
    // Runs operation(isolate, context, global) in the script's context.
    template <typename Operation>
    void WithContext(Operation&& operation);

    std::unique_ptr<Handles> m_handles;
    V8Context* m_context = nullptr;
    Core::HttpClient* m_httpClient = nullptr;
    // Set while an entry call has the context entered.
    bool m_inCall = false;
};

} // namespace Halvenmark::V8
