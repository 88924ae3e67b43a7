/*
 * Fetches the text of one OSC address, leaving m_text as it was when the handler, the registration
 * or a text is lacking.
 */
#include "Scenegraph/Text/OSCTextStringNode.h"

#include "Core/Net/OscHandler.h"

namespace Halvenmark::Scenegraph {

void OSCTextStringNode::SetAddress(const char* address)
{
    // Null is stored as an empty address, which GetText does not look up.
    m_oscAddress = address ? address : "";
    if (!m_oscAddress.empty() && Core::g_oscHandler)
        Core::g_oscHandler->RegisterAddress(m_oscAddress.c_str());
}

const std::wstring& OSCTextStringNode::GetText()
{
    Core::OscHandler* handler = Core::g_oscHandler;
    if (!handler || m_oscAddress.empty() || !handler->IsRegistered(m_oscAddress.c_str()))
        return m_text;
    const char* text = nullptr;
    if (handler->GetText(m_oscAddress.c_str(), &text) && text)
        WidenBytes(text, m_text);
    return m_text;
}

} // namespace Halvenmark::Scenegraph
