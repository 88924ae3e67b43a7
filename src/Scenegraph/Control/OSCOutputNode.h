#pragma once

#include <string>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Sends "Value" as a one-float OSC message every frame while "Send Active"
// is above one half, through the process's OSC handler.
class OSCOutputNode : public BaseNode
{
public:
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Registers a non-empty address with the handler when there is one.
    void SetAddress(const std::string& address);
    const std::string& GetAddress() const { return m_address; }
    // One message when active, with a handler and an address.
    void Send();

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_sendActive{"Send Active", 1.0f};
    float m_lastSentValue = 0.0f;

private:
    std::string m_address;
};

} // namespace Halvenmark::Scenegraph
