#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Snaps "Value" to multiples of "Quantise Scale".
class QuantiseModifierNode : public BaseModifierNode
{
public:
    enum QuantiseMode : int32_t
    {
        Nearest = 0,
        Floor = 1,
        Ceiling = 2,
    };

    QuantiseModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    static float Quantise(float value, float scale, int32_t mode);

    int32_t m_quantiseMode = Nearest;
    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_quantiseScale{"Quantise Scale", 1.0f};
};

// Snaps the envelope it is applied to (not a value of its own) down to
// multiples of the step; no operation, blend or time range takes part.
class QuantiseTimeModifierNode : public BaseModifierNode
{
public:
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    float m_step = 1.0f;
};

} // namespace Halvenmark::Scenegraph
