#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// "Value" through one of seven simple functions, times "Scale".
class EnvelopeModifierNode : public BaseModifierNode
{
public:
    enum EnvelopeFunction : int32_t
    {
        None = 0,
        Invert = 1,
        AboveThreshold = 2,
        BelowThreshold = 3,
        Absolute = 4,
        Modulo = 5,
        PositiveModulo = 6,
    };
    // Thresholds at or below this leave "Value" as it is in the modulo
    // functions.
    static constexpr float kModuloFloor = 1e-9f;

    EnvelopeModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    static float Shape(int32_t function, float v, float threshold);

    int32_t m_function = None;

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_threshold{"Threshold", 0.5f};
};

} // namespace Halvenmark::Scenegraph
