/*
 * Remaps in one pass per call: ApplyToEnvelope updates the node's own envelopes, passes their
 * current values to the static Remap, stores the result and then hands over to the base class.
 */
#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Maps "Value" from the input range onto the output range, clamped to it.
class RangeRemapModifierNode : public BaseModifierNode
{
public:
    RangeRemapModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // Swapped input bounds reverse the ramp: with 1 and 0, 0.25 becomes 0.75.
    static float Remap(float value, float inLower, float inUpper, float outLower, float outUpper);

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_inLower{"In Lower", 0.0f};
    Envelope m_inUpper{"In Upper", 1.0f};
    Envelope m_outLower{"Out Lower", 0.0f};
    Envelope m_outUpper{"Out Upper", 1.0f};
};

} // namespace Halvenmark::Scenegraph
