/*
 * Hands the parameter values to the script and back through the envelopes' names, which double as
 * the names of its globals. Without a script the hooks do nothing, so the envelopes keep the
 * values the engine gave them.
 */
#include "FwdFX/Scripting/JavascriptNode.h"

#include "FwdFX/Scripting/FwdJavascriptNode.h"

namespace Halvenmark::FwdFX {

JavascriptNode::JavascriptNode() = default;

JavascriptNode::~JavascriptNode()
{
    ClearScript();
}

void JavascriptNode::SetScript(std::unique_ptr<V8::V8BaseContext> context, std::unique_ptr<V8::V8BaseScript> script)
{
    // Clearing comes first because assigning m_context would otherwise destroy the old context
    // while the old script still exists.
    ClearScript();
    m_context = std::move(context);
    m_script = std::move(script);
}

void JavascriptNode::ClearScript()
{
    m_script.reset();
    m_context.reset();
}

void JavascriptNode::RunScriptUpdate(Scenegraph::RenderContext* ctx)
{
    if (m_script && m_context)
        m_script->CallUpdate(m_documentNode, ctx, this);
}

void JavascriptNode::PushParameters(Scenegraph::RenderContext*)
{
    if (!m_script)
        return;
    for (int32_t i = 0; i < GetParameterCount(); ++i)
    {
        const Scenegraph::Envelope* envelope = GetParameter(i);
        m_script->SetGlobalNumber(envelope->m_name, envelope->GetCurrentValue());
    }
}

void JavascriptNode::PullParameters(Scenegraph::RenderContext*)
{
    if (!m_script)
        return;
    for (int32_t i = 0; i < GetParameterCount(); ++i)
    {
        Scenegraph::Envelope* envelope = GetParameter(i);
        // Overwrites the evaluated value, so later readers of the envelope get the script's
        // result.
        envelope->m_currentValue = m_script->GetGlobalNumber(envelope->m_name);
    }
}

} // namespace Halvenmark::FwdFX
