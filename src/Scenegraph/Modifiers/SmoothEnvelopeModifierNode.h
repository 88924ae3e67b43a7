#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Follows "Value" at "Attack" per second while its size grows and "Decay"
// while it shrinks; with restore-values off the output is the running
// integral of the scaled result instead.
class SmoothEnvelopeModifierNode : public SteppedModifierNode
{
public:
    // Longer frames are followed as if they took this long (seconds).
    static constexpr float kMaxStep = 0.1f;

    SmoothEnvelopeModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ResetSmoothing()
    {
        m_smoothedValue = 0.0f;
        m_integral = 0.0;
    }

    float m_smoothedValue = 0.0f;
    double m_integral = 0.0;
    int32_t m_restoreValues = 1;

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_attack{"Attack", 0.5f};
    Envelope m_decay{"Decay", 0.5f};

private:
    void Step(TransformState& ctx) override;
};

} // namespace Halvenmark::Scenegraph
