#pragma once

#include <cstdint>

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Feeds one of seven device values into an envelope as a value modifier:
// the three accelerometer angles, then wallpaper scroll x and y and scroll
// scale x and y. The document node writes the values each frame.
class InputSensorModifierNode : public BaseModifierNode
{
public:
    static constexpr int32_t kChannelCount = 7;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // The value of the channel; 0 for a channel outside 0 .. 6.
    float GetChannelValue() const;

    Envelope m_scale{"Scale", 1.0f};
    int32_t m_channel = 0;
    float m_sensorValues[kChannelCount] = {};
};

} // namespace Halvenmark::Scenegraph
