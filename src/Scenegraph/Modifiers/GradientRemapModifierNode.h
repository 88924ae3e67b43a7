#pragma once

#include "Core/Math/GradientCurve.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Maps "Value", clamped to 0..1, through a gradient curve of up to eight
// keys; the curve is filled from outside.
class GradientRemapModifierNode : public BaseModifierNode
{
public:
    GradientRemapModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    Envelope m_valueEnvelope{"Value", 0.0f};
    Core::GradientCurve m_gradient;
};

} // namespace Halvenmark::Scenegraph
