/*
 * Owns the script's parameter envelopes and decides when the script hook runs. Update and
 * UpdateHierarchy both reach RunScriptUpdate under the same active and enabled test. The three
 * script hooks have empty bodies here, so the node has no effect of its own until a subclass
 * overrides them.
 */
#include "Scenegraph/Scripting/JavascriptNode.h"

#include <cstring>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

JavascriptNode::JavascriptNode() = default;

JavascriptNode::~JavascriptNode()
{
    ClearEnvelopes();
}

void JavascriptNode::AddEnvelope(const char* name)
{
    auto envelope = std::make_unique<Scenegraph::Envelope>();
    envelope->m_name = name;
    // The array stores raw pointers, so ownership passes to the node here and ends in
    // ClearEnvelopes.
    m_parameters.Add(envelope.release());
}

void JavascriptNode::ClearEnvelopes()
{
    for (int32_t i = 0; i < m_parameters.GetCount(); ++i)
        delete m_parameters[i];
    m_parameters.Clear();
}

Scenegraph::Envelope* JavascriptNode::FindEnvelope(const char* name) const
{
    // A null name matches nothing and must not reach strcmp.
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < m_parameters.GetCount(); ++i)
    {
        if (std::strcmp(m_parameters[i]->m_name, name) == 0)
            return m_parameters[i];
    }
    return nullptr;
}

int32_t JavascriptNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (int32_t i = 0; i < m_parameters.GetCount(); ++i)
        AppendBounded<Core::Envelope>(out, capacity, count, m_parameters[i]);
    return count;
}

void JavascriptNode::Update(RenderContext& ctx, BaseRenderManager*)
{
    const bool disabled = !HasActiveFlag() || !IsEnabled();
    if (disabled || !IsInTimeWindow(ctx.m_sceneTime))
        ResetState();
    if (disabled)
        return;
    RunScriptUpdate(&ctx);
}

void JavascriptNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    // Unlike Update, this path tests no time window and resets nothing.
    BaseNode::UpdateHierarchy(parent, ctx, rm);
    if (HasActiveFlag() && IsEnabled())
        RunScriptUpdate(&ctx);
}

void JavascriptNode::RunScriptUpdate(RenderContext*) {}

void JavascriptNode::PushParameters(RenderContext*) {}

void JavascriptNode::PullParameters(RenderContext*) {}

} // namespace Halvenmark::Scenegraph
