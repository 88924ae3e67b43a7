#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Interpolation kinds of a key: the kind of the key that ends a span shapes
// that span; on Hermite spans each end's tangent follows its own key's kind.
enum KeyframeInterpolation : int32_t
{
    kInterpolationTCB = 0,
    kInterpolationHermite = 1,
    kInterpolationBezier = 2,
    kInterpolationLinear = 3,
    kInterpolationStepped = 4,
    kInterpolationBezier2D = 5,
    kInterpolationLateStep = 6,
    kInterpolationAutoSmooth = 7,
};

// One key of a keyframe set: up to four channel values at one time, the
// parameters that shape the span ending here, and the links of the set's
// time-ordered list. The set that holds a key owns it.
class KeyframeKey
{
public:
    static constexpr uint32_t kMaxValues = 4;

    explicit KeyframeKey(uint32_t numChannels);

    KeyframeKey(const KeyframeKey&) = delete;
    KeyframeKey& operator=(const KeyframeKey&) = delete;

    // Channel indices are clamped to the four stored values, so a set with
    // more channels than a key holds never reads or writes past them.
    float GetValue(uint32_t channel) const { return m_values[ClampChannel(channel)]; }
    void SetValue(uint32_t channel, float value) { m_values[ClampChannel(channel)] = value; }
    const float* GetValues() const { return m_values; }
    uint32_t GetNumChannels() const { return m_numChannels; }

    float GetTension() const { return m_tension; }
    float GetContinuity() const { return m_continuity; }
    float GetBias() const { return m_bias; }
    void SetTension(float value) { m_tension = value; }
    void SetContinuity(float value) { m_continuity = value; }
    void SetBias(float value) { m_bias = value; }
    void SetTCB(float tension, float continuity, float bias)
    {
        m_tension = tension;
        m_continuity = continuity;
        m_bias = bias;
    }

    int32_t GetInterpolation() const { return m_interpolation; }
    void SetInterpolation(int32_t kind) { m_interpolation = kind; }

    float GetInTangent() const { return m_inTangent; }
    float GetOutTangent() const { return m_outTangent; }
    void SetInTangent(float value) { m_inTangent = value; }
    void SetOutTangent(float value) { m_outTangent = value; }

    float GetBezierInValue() const { return m_bezierInValue; }
    float GetBezierOutValue() const { return m_bezierOutValue; }
    float GetBezierInTime() const { return m_bezierInTime; }
    float GetBezierOutTime() const { return m_bezierOutTime; }
    void SetBezierInValue(float value) { m_bezierInValue = value; }
    void SetBezierOutValue(float value) { m_bezierOutValue = value; }
    void SetBezierInTime(float value) { m_bezierInTime = value; }
    void SetBezierOutTime(float value) { m_bezierOutTime = value; }

    float GetEaseIn() const { return m_easeIn; }
    float GetEaseOut() const { return m_easeOut; }
    void SetEaseIn(float value) { m_easeIn = value; }
    void SetEaseOut(float value) { m_easeOut = value; }

    KeyframeKey* GetNext() const { return m_next; }
    KeyframeKey* GetPrev() const { return m_prev; }
    // Detaches the current next key, then links the given one (or none).
    void SetNext(KeyframeKey* key);

    int32_t GetFrame() const { return m_frame; }
    float GetFTime() const { return m_time; }
    void SetFrame(int32_t frame);
    // The frame follows the time, truncated toward zero.
    void SetTime(float time);

private:
    friend class Keyframe;

    static uint32_t ClampChannel(uint32_t channel) { return channel < kMaxValues ? channel : kMaxValues - 1; }

    float m_values[kMaxValues] = {};
    uint32_t m_numChannels = 0;
    float m_tension = 0.0f;
    float m_continuity = 0.0f;
    float m_bias = 0.0f;
    int32_t m_interpolation = kInterpolationTCB;
    float m_inTangent = 0.0f;
    float m_outTangent = 0.0f;
    float m_bezierInValue = 0.0f;
    float m_bezierOutValue = 0.0f;
    float m_bezierInTime = 0.0f;
    float m_bezierOutTime = 0.0f;
    float m_easeIn = 0.0f;
    float m_easeOut = 0.0f;
    KeyframeKey* m_next = nullptr;
    KeyframeKey* m_prev = nullptr;
    int32_t m_frame = 0;
    float m_time = 0.0f;
};

} // namespace Halvenmark::Core
