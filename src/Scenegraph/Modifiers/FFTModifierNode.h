#pragma once

#include "Core/System/Array.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class SoundLevelHistory;
}

namespace Halvenmark::Scenegraph {

// The follower's state, all 0 at the start.
struct SoundFollowerState
{
    float lastLevel = 0.0f;
    // Accumulating form: the rise still to add; follower: the peak.
    float pendingOrPeak = 0.0f;
    float accumulated = 0.0f;
    float envelope = 0.0f;
    float smoothed = 0.0f;
    float result = 0.0f;
    float largest = 0.0f;
};

// Turns the level of a sound (overall, or 16 weighted bands) into a value:
// an envelope follower with attack, decay, spikiness, smoothing and a
// clamp, or, with restore-values off, an accumulator of every rise of the
// level, which keeps climbing with the beats. The sound is the wrapper's or
// that of an audio node linked into "Sound". The follower advances in fixed
// steps of 0.004 s, so its attack and decay do not depend on the frame rate.
class FFTModifierNode : public SteppedModifierNode
{
public:
    static constexpr int32_t kBands = 16;
    static constexpr float kSubStep = 0.004f;
    // Values the level read gives to the analysis.
    static constexpr int32_t kReadFrames = 2;
    static constexpr float kReadSmoothing = 0.2f;

    FFTModifierNode();

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // Copies min(count, 16) weights.
    void SetBandWeights(const float* values, int32_t count);
    void ResetFollower() { m_state = SoundFollowerState(); }
    // The follower on a zeroed state of its own over count points from
    // start to end (hundredths of a second) after preRoll points before
    // them; the result at each point after the pre-roll goes into out.
    // Answers the largest output (0 without points).
    float SamplePreview(Core::Array<float>& out, float start, float end, int32_t count, int32_t preRoll);

    // Finds the frame's analysis and start time: a linked audio node's when
    // there is one (its analysis only when it has one), else the members'.
    void ChooseSource();
    // The level at h (hundredths of a second) of the source found last.
    float Level(double h) const;
    // One follower step over dt seconds at level c.
    void StepFollower(SoundFollowerState& state, float c, float dt) const;

    const Core::SoundLevelHistory* m_analysis = nullptr;
    int32_t m_soundStartTime = 0;
    SoundFollowerState m_state;
    int32_t m_restoreValues = 0;
    // 0 stereo, 1 left, anything else right.
    int32_t m_channel = 0;
    // Negative: the overall level; else the weighted bands.
    int32_t m_frequencyBand = 0;
    int32_t m_looping = 1;
    float m_bandWeights[kBands] = {1.0f};

    NodeInput m_soundInput{"Sound", 1};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_offset{"Offset", 0.0f};
    Envelope m_attack{"Attack", 0.0f};
    Envelope m_decay{"Decay", 0.0f};
    Envelope m_spikiness{"Spikiness", 0.0f};
    Envelope m_smoothness{"Smoothness", 0.0f};
    Envelope m_timeOffset{"Time Offset", 0.0f};
    Envelope m_minValue{"Min Value", 0.0f};
    Envelope m_maxValue{"Max Value", 0.0f};
    Envelope m_maxClamp{"Max Clamp", 1.0f};
    Envelope m_changeThreshold{"Change Threshold", 0.0f};

private:
    void Step(TransformState& ctx) override;
    // The frame's integration from scene time t over dt seconds.
    void Integrate(SoundFollowerState& state, double t, float dt) const;

    const Core::SoundLevelHistory* m_frameAnalysis = nullptr;
    int32_t m_frameStartTime = 0;
};

} // namespace Halvenmark::Scenegraph
