#pragma once

#include "Core/System/Array.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Core {
class PerlinNoise;
}

namespace Halvenmark::Scenegraph {

// A periodic or noise function of time, scaled, offset and optionally
// integrated over time.
class MathModifierNode : public SteppedModifierNode
{
public:
    enum MathFunction : int32_t
    {
        Sine = 0,
        Cosine = 1,
        InterpolatedNoise = 2,
        Square = 3,
        SquareInverted = 4,
        RandomNoise = 5,
        PerlinNoise = 6,
        Saw = 7,
        Triangle = 8,
    };
    enum TimeMode : int32_t
    {
        UseDeltas = 0,
        LockedToTimecode = 1,
    };
    static constexpr int32_t kNoiseTableSize = 4096;

    MathModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ResetTimer();
    // The curve for an editor preview: count samples between from and to
    // (hundredths of a second), after lead-in samples that are computed but
    // not kept.
    void SamplePreview(Core::Array<float>& out, float from, float to, int32_t count, int32_t leadIn);

    // The function value f(x) and "Offset" + "Scale" x f(x) (absolute when
    // the flag is set), at the envelopes' current values.
    float Function(float x) const;
    float Shaped(float x) const;

    // The process-wide noise table; built by the first math modifier.
    static const float* GetNoiseTable();
    // The process-wide noise object.
    static Core::PerlinNoise& GetSharedNoise();

    int32_t m_absolute = 1;
    int32_t m_function = Sine;
    int32_t m_perlinOctaves = 4;
    double m_phase = 0.0;
    double m_integral = 0.0;
    int32_t m_timeMode = LockedToTimecode;
    int32_t m_restoreValues = 1;
    float m_lastResetTimer = 0.0f;

    Envelope m_scale{"Scale", 1.0f};
    Envelope m_offset{"Offset", 0.0f};
    Envelope m_speed{"Speed", 1.0f};
    Envelope m_timeOffset{"Time Offset", 0.0f};
    Envelope m_resetTimer{"Reset Timer", 0.0f};

private:
    void Step(TransformState& ctx) override;
};

} // namespace Halvenmark::Scenegraph
