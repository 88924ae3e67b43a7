/*
 * Sends an envelope's value through the global OSC handler. Both update paths call Send while the
 * node has its active flag, and Send checks the switch, the handler and the address itself.
 */
#include "Scenegraph/Control/OSCOutputNode.h"

#include "Core/Net/OscHandler.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

int32_t OSCOutputNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_valueEnvelope);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_sendActive);
    return count;
}

// The address is stored even without a handler, but it is registered only during this call.
void OSCOutputNode::SetAddress(const std::string& address)
{
    m_address = address;
    if (!m_address.empty())
        if (Core::OscHandler* handler = Core::g_oscHandler)
            handler->RegisterAddress(m_address.c_str());
}

void OSCOutputNode::Send()
{
    Core::OscHandler* handler = Core::g_oscHandler;
    // A switch value of exactly 0.5 does not send, and m_lastSentValue then keeps its old value.
    if (m_sendActive.m_currentValue <= 0.5f || !handler || m_address.empty())
        return;
    handler->SendFloat(m_address.c_str(), m_valueEnvelope.m_currentValue);
    m_lastSentValue = m_valueEnvelope.m_currentValue;
}

void OSCOutputNode::Update(RenderContext& ctx, BaseRenderManager*)
{
    // Leaving the time window only resets the state; sending stops with the active flag.
    if (!IsInTimeWindow(ctx.m_sceneTime) || !HasActiveFlag())
        ResetState();
    if (!HasActiveFlag())
        return;
    Send();
}

void OSCOutputNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::UpdateHierarchy(parent, ctx, rm);
    if (HasActiveFlag())
        Send();
}

} // namespace Halvenmark::Scenegraph
