#pragma once

#include "Core/System/Array.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Gives "Value" as it was "Delay Time" seconds ago (0 to 10 s), scaled by
// "Scale", from a history it records at most 60 times a second. The output
// holds the latest recorded sample at or before the delayed time, so it
// moves in steps of at least 1/60 s.
class DelayModifierNode : public SteppedModifierNode
{
public:
    static constexpr double kMaxDelay = 10.0;
    // Samples are stored no closer together than this (seconds).
    static constexpr float kSampleInterval = 0.016666668f;

    struct DelaySample
    {
        float value;
        double time;
    };

    DelayModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ResetDelayHistory();
    int32_t GetHistoryCount() const { return m_history.GetCount(); }

    float m_delayedValue = 0.0f;
    Core::Array<DelaySample> m_history;
    float m_sinceLastSample = 0.0f;
    double m_elapsedTime = 0.0;
    int32_t m_updateCount = 0;

    Envelope m_valueEnvelope{"Value", 0.0f};
    Envelope m_delayTime{"Delay Time", 1.0f};
    Envelope m_scale{"Scale", 1.0f};

private:
    void Step(TransformState& ctx) override;
    // Drops the samples older than the longest delay from the front.
    void PurgeOldSamples();
    float DelayedValue(float current, double delay) const;
};

} // namespace Halvenmark::Scenegraph
