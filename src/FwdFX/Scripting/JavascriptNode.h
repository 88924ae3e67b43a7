#pragma once

#include <memory>

#include "Scenegraph/Scripting/JavascriptNode.h"
#include "V8/V8Context.h"
#include "V8/V8Script.h"

namespace Halvenmark::FwdFX {

class FwdJavascriptNode;

// The engine node of a Javascript node: it owns the script and its context
// and runs the script's "Update" at each engine update, with its number
// parameters pushed in as globals before and pulled back into their
// envelopes after.
class JavascriptNode : public Scenegraph::JavascriptNode
{
public:
    JavascriptNode();
    // The script goes before its context.
    ~JavascriptNode() override;

    void RunScriptUpdate(Scenegraph::RenderContext* ctx) override;
    void PushParameters(Scenegraph::RenderContext* ctx) override;
    void PullParameters(Scenegraph::RenderContext* ctx) override;

    // Takes both; the script (null after a failed compilation) must belong
    // to the context.
    void SetScript(std::unique_ptr<V8::V8BaseContext> context, std::unique_ptr<V8::V8BaseScript> script);
    // Deletes the script, then the context.
    void ClearScript();
    V8::V8BaseScript* GetScript() const { return m_script.get(); }
    V8::V8BaseContext* GetContext() const { return m_context.get(); }

    // The document node that embeds this one; set by its constructor.
    FwdJavascriptNode* m_documentNode = nullptr;

private:
    std::unique_ptr<V8::V8BaseScript> m_script;
    std::unique_ptr<V8::V8BaseContext> m_context;
};

} // namespace Halvenmark::FwdFX
