#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Clamps "Value" between "Lower Limit" and "Upper Limit"; the lower limit
// is tested first, so crossed limits give the lower one for low values.
class LimiterModifierNode : public BaseModifierNode
{
public:
    LimiterModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    static float Limit(float value, float lower, float upper);

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_lowerLimit{"Lower Limit", 0.0f};
    Envelope m_upperLimit{"Upper Limit", 1.0f};
};

} // namespace Halvenmark::Scenegraph
