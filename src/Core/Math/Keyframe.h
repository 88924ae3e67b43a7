#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/KeyframeKey.h"
#include "Core/Math/Quaternion.h"

namespace Halvenmark::Core {

constexpr uint32_t kMaxNumKeyframeChannels = 8;

// What a set does before its first key and after its last key.
enum KeyframeBehaviour : int32_t
{
    kBehaviourReset = 0,
    kBehaviourConstant = 1,
    kBehaviourRepeat = 2,
    kBehaviourOscillate = 3,
    kBehaviourOffsetRepeat = 4,
    kBehaviourLinear = 5,
};

// How the span search finds its starting key.
enum KeyframeLookupMode : int32_t
{
    kLookupBinarySearch = 0,
    kLookupWalk = 1,
    kLookupDirectIndex = 2,
};

// A keyframe set: a time-ordered, doubly linked list of keys evaluated for
// one to eight channels at once. The set owns its keys. Evaluation works in
// single precision and allocates nothing; the result lives in the set and
// stays valid until the next evaluation.
class Keyframe
{
public:
    Keyframe();
    ~Keyframe();

    Keyframe(const Keyframe&) = delete;
    Keyframe& operator=(const Keyframe&) = delete;

    // Refuses (reports, returns false) a count of 0; a count above the
    // maximum is reported and clamped to it.
    bool Create(uint32_t numChannels, bool rotation);

    // A key with the set's channel count, not yet in the set.
    KeyframeKey* NewKey() const;
    // Appends after the last key; callers add keys in time order or call
    // SortKeys. Without rebuild, RebuildLookup must follow before the next
    // evaluation (an evaluation finding the lookup out of date rebuilds it).
    void AddKey(KeyframeKey* key, bool rebuild = true);
    KeyframeKey* FindKey(int32_t frame) const;
    void RemoveKey(KeyframeKey* key);
    void RemoveKeyAt(uint32_t index);
    void RemoveAllKeys();
    void SortKeys();

    int32_t RebuildLookup();
    int32_t ChooseLookupMode() const;
    // The key that starts the span holding the time; null without keys.
    KeyframeKey* FindKeyBefore(float time);

    const float* Evaluate(float time);
    const float* GetHeldValues();
    int32_t GetLastFrame() const;
    Keyframe* Clone() const;

    uint32_t GetNumChannels() const { return m_numChannels; }
    bool IsRotation() const { return m_rotation; }
    uint32_t GetNumKeys() const { return m_numKeys; }
    KeyframeKey* GetFirstKey() const { return m_firstKey; }
    // The index-th key through the lookup array; null out of range.
    KeyframeKey* GetKey(uint32_t index) const;
    int32_t GetLookupMode() const { return m_lookupMode; }
    // Forces a search mode until the next rebuild (sets of up to three keys
    // always walk).
    void SetLookupMode(int32_t mode) { m_lookupMode = mode; }

    int32_t GetPreBehaviour() const { return m_preBehaviour; }
    int32_t GetPostBehaviour() const { return m_postBehaviour; }
    void SetPreBehaviour(int32_t behaviour) { m_preBehaviour = behaviour; }
    void SetPostBehaviour(int32_t behaviour) { m_postBehaviour = behaviour; }

    // Held values stand in for the keys while the flag is set; users of the
    // set read them through GetHeldValues instead of evaluating.
    bool IsHeld() const { return m_held; }
    void SetHeld(bool held) { m_held = held; }
    float GetHeldValue(uint32_t channel) const { return m_heldValues[ClampChannel(channel)]; }
    void SetHeldValue(uint32_t channel, float value) { m_heldValues[ClampChannel(channel)] = value; }

    // Results of the last evaluation, one per channel.
    const float* GetValues() const { return m_values; }

private:
    static uint32_t ClampChannel(uint32_t channel)
    {
        return channel < kMaxNumKeyframeChannels ? channel : kMaxNumKeyframeChannels - 1;
    }

    bool IsLookupCurrent() const { return m_lookup.size() == m_numKeys; }
    KeyframeKey* LastKey() const;
    KeyframeKey* StartKey(float time);
    // Applies the pre- or post-behaviour; true when it produced the result.
    bool ApplyBehaviour(int32_t behaviour, bool before, float& time);
    void EvaluateSpan(const KeyframeKey& a, const KeyframeKey& b, float time);
    void SetAll(float value);
    void SetFromKey(const KeyframeKey& key, bool withOffsets);

    bool m_rotation = false;
    uint32_t m_numChannels = 0;
    float m_values[kMaxNumKeyframeChannels] = {};
    float m_offsets[kMaxNumKeyframeChannels] = {};
    uint32_t m_numKeys = 0;
    KeyframeKey* m_firstKey = nullptr;
    int32_t m_preBehaviour = kBehaviourConstant;
    int32_t m_postBehaviour = kBehaviourConstant;
    std::vector<KeyframeKey*> m_lookup;
    int32_t m_lookupMode = kLookupWalk;
    bool m_held = false;
    float m_heldValues[kMaxNumKeyframeChannels] = {};
    // A key of the list from which appending looks for the end.
    KeyframeKey* m_appendHint = nullptr;
};

// Spherical linear interpolation of unit quaternions by c = a.b with no sign
// flip: plain weights when the inputs nearly coincide, and a turn toward a
// perpendicular quaternion when they are nearly opposite.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);

// Single-precision helpers of the evaluation, exposed for their own tests.
namespace KeyframeMath {

// Wraps time into [start, end); cycle receives the number of whole periods.
float WrapTime(float time, float start, float end, int32_t& cycle);
float EaseSpan(float t, float easeOut, float easeIn);
float BezierCubic(float p0, float p1, float p2, float p3, float u);
float OutgoingTangent(const KeyframeKey& a, const KeyframeKey& b, uint32_t channel);
float IncomingTangent(const KeyframeKey& a, const KeyframeKey& b, uint32_t channel);
float BezierSpan(const KeyframeKey& a, const KeyframeKey& b, float time, uint32_t channel);

} // namespace KeyframeMath

} // namespace Halvenmark::Core
