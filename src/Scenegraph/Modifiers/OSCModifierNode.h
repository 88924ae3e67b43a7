#pragma once

#include <string>

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// One value of the last OSC message received on an address (integers 0..127
// read as 0..1), times "Scale" plus "Offset". The last value stays until a
// new one is read; without a handler or a known address it is 0.
class OSCModifierNode : public BaseModifierNode
{
public:
    static constexpr float kIntegerScale = 0.007874016f;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // Stores the address and registers it with the OSC handler when there is
    // one and the address is not empty.
    void SetAddress(const char* address);
    // Reads the chosen value into the last value.
    void ReadValue();

    std::string m_oscAddress;
    int32_t m_valueIndex = 0;
    float m_lastValue = 0.0f;

    Envelope m_scale{"Scale", 1.0f};
    Envelope m_offset{"Offset", 0.0f};
};

} // namespace Halvenmark::Scenegraph
