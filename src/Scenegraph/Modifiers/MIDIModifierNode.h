#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// The last value of a MIDI controller or note (0..1), or the recorded curve
// "Recorded Value", times "Scale" plus "Offset".
class MIDIModifierNode : public BaseModifierNode
{
public:
    // Device indices the look-up accepts; others read device 0.
    static constexpr int32_t kMaxDeviceIndex = 256;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // The raw value of this application.
    float ReadRawValue();

    int32_t m_deviceIndex = 0;
    int32_t m_channel = 0;
    int32_t m_number = 0;
    int32_t m_useRecordedValue = 0;
    float m_rawValue = 0.0f;

    Envelope m_scale{"Scale", 1.0f};
    Envelope m_offset{"Offset", 0.0f};
    Envelope m_recordedValue{"Recorded Value", 0.0f};
};

} // namespace Halvenmark::Scenegraph
