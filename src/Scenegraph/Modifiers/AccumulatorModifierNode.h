#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Adds up "Value" (at "Attack" per second) or its changes larger than
// "Change Threshold", optionally clamped to or wrapped at "Max Value"; a
// rising "Reset" starts again from 0. The output is "Scale" x the total.
class AccumulatorModifierNode : public SteppedModifierNode
{
public:
    enum AccumulatorMode : int32_t
    {
        Value = 0,
        ValueDelta = 1,
    };
    enum AccumulatorWrapMode : int32_t
    {
        None = 0,
        ClampToMax = 1,
        Wrap = 2,
    };

    AccumulatorModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ResetAccumulator() { m_accumulated = 0.0; }

    int32_t m_allowDecrease = 1;
    int32_t m_accumulatorMode = Value;
    int32_t m_wrapMode = None;
    float m_previousInput = 0.0f;
    double m_accumulated = 0.0;
    float m_previousReset = 0.0f;

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_attack{"Attack", 1.0f};
    Envelope m_changeThreshold{"Change Threshold", 0.0f};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_maxValue{"Max Value", 1.0f};
    Envelope m_reset{"Reset", 0.0f};

private:
    void Step(TransformState& ctx) override;
};

} // namespace Halvenmark::Scenegraph
