#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Plays its keyframed "Value" (times "Scale") from the start each time
// "Trigger" fires above "Trigger Threshold": on every high frame, on any
// change, on the rising or on the falling edge. A trigger while the curve
// still plays restarts it only with the retrigger flag. The node starts as
// if it had just been triggered.
class TriggerableEnvelopeModifierNode : public BaseModifierNode
{
public:
    enum TriggerMode : int32_t
    {
        Level = 0,
        AnyChange = 1,
        RisingEdge = 2,
        FallingEdge = 3,
    };

    TriggerableEnvelopeModifierNode();

    void Evaluate(BaseNode* parent, TransformState& ctx) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // Seconds to the last key of "Value" or "Scale", 0 without keys.
    float CurveLength() const;

    double m_timeSinceTrigger = 0.0;
    int32_t m_retrigger = 0;
    int32_t m_triggerMode = Level;
    uint8_t m_previousTriggerState = 0;

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_trigger{"Trigger", 0.0f};
    Envelope m_triggerThreshold{"Trigger Threshold", 0.5f};
};

} // namespace Halvenmark::Scenegraph
