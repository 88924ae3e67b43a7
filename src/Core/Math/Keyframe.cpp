/*
 * Evaluates a multi-channel curve of timed keys held in a doubly linked list that the curve owns,
 * with a vector of key pointers beside it for faster searching. Evaluate clears the offsets, lets
 * the pre or post behaviour either finish the result or wrap the time into the keyed range, then
 * finds the span around that time and interpolates it. Results land in m_values, which the next
 * evaluation overwrites. Searching relies on keys in ascending time, and appending does not sort,
 * so out-of-order keys need SortKeys first.
 */
#include "Core/Math/Keyframe.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

// Keys closer to even spacing than this use the direct-index search.
constexpr float kEvenSpacingTolerance = 0.001f;
constexpr uint32_t kMinKeysForIndexedLookup = 8;
constexpr uint32_t kMaxKeysForWalk = 3;

// Two-dimensional Bezier spans: the time tolerance of the curve-parameter
// search, and a cap on its rounds so that a handle that makes the time curve
// non-monotonic (or a time the single-precision curve cannot reach) never
// holds up a frame.
constexpr float kBezierTimeTolerance = 0.0001f;
constexpr int kMaxBezierRounds = 64;
// A handle no longer than this in time is not divided by but multiplied by the scale below, which
// is 1 / 0.00001, so a positive handle's tangent does not jump at the limit.
constexpr float kBezierMinHandleTime = 0.00001f;
constexpr float kBezierSteepScale = 100000.0f;

// Auto-smoothed spans compare directions in a plane where one time unit
// weighs this much against one value unit.
constexpr float kAutoSmoothTimeWeight = 0.03f;
constexpr float kAutoSmoothFirst = 0.33f;
constexpr float kAutoSmoothSecond = 0.66f;

// The late step holds until this point of the span, then eases over two
// tenths of it, halfway at the end of the first tenth.
constexpr float kLateStepStart = 0.8f;
constexpr float kLateStepMiddle = 0.9f;
constexpr float kLateStepWidth = 0.1f;

constexpr float kSlerpEpsilon = 1.1920929e-7f;
constexpr float kHalfPi = 1.5707963267948966f;

void Normalise2(float& x, float& y)
{
    const float length = std::sqrt(x * x + y * y);
    if (length != 0.0f)
    {
        x /= length;
        y /= length;
    }
}

// Rounds a float cycle count to an integer; counts beyond any realistic
// timeline are held at a bound instead of an undefined conversion.
int32_t RoundCycle(float value)
{
    // 2^30 fits in int32_t. The NaN test comes first because clamping would not make a NaN
    // convertible.
    constexpr float kBound = 1073741824.0f;
    if (std::isnan(value))
        return 0;
    value = std::clamp(value, -kBound, kBound);
    return static_cast<int32_t>(std::lround(value));
}

} // namespace

namespace KeyframeMath {

// Moves the time by whole ranges into start..end and reports how many were taken off, negative
// before the start. With a range of 2..6, time 13 gives quotient 2.75, result 5 and cycle 2, while
// time 1 gives result 5 and cycle -1.
float WrapTime(float time, float start, float end, int32_t& cycle)
{
    const float range = end - start;
    if (range == 0.0f)
    {
        cycle = 0;
        return start;
    }
    const float quotient = (time - start) / range;
    const float periods = std::floor(quotient);
    const float result = time - range * periods;
    cycle = RoundCycle(-(result - time) / range);
    return result;
}

// Remaps the span fraction to a speed-up over the first easeOut, a straight middle and a slow-down
// over the last easeIn. With both at 0.2, g is 0.625: t = 0.1 gives 0.03125 and t = 0.5 gives 0.5.
float EaseSpan(float t, float easeOut, float easeIn)
{
    float a = easeOut;
    float b = easeIn;
    if (t == 0.0f || t == 1.0f || a + b == 0.0f)
        return t;
    const float sum = a + b;
    // Overlapping eases are scaled to share the span: 0.9 and 0.6 become 0.6 and 0.4, leaving no
    // straight middle.
    if (sum > 1.0f)
    {
        a /= sum;
        b /= sum;
    }
    const float g = 1.0f / (2.0f - a - b);
    // Without an ease at an end the middle line carries on past it (only an
    // extended span asks for a parameter outside 0..1), rather than divide
    // by the missing fraction.
    if (t < a && a > 0.0f)
        return t * t * g / a;
    if (t < 1.0f - b || b == 0.0f)
        return g * (2.0f * t - a);
    const float rest = 1.0f - t;
    return 1.0f - rest * rest * g / b;
}

float BezierCubic(float p0, float p1, float p2, float p3, float u)
{
    const float c = 3.0f * (p1 - p0);
    const float b = 3.0f * (p2 - p1) - c;
    const float a = p3 - p0 - c - b;
    return a * u * u * u + b * u * u + c * u + p0;
}

// Slope leaving a, as value change over the span a..b rather than per time unit, because
// EvaluateSpan runs from 0 to 1. With a previous key, the change across both spans is scaled by
// this span's share: linear keys at times 0, 1, 3 with values 0, 2, 4 give 2/3 * 4 = 2.67 for the
// second span.
float OutgoingTangent(const KeyframeKey& a, const KeyframeKey& b, uint32_t channel)
{
    const KeyframeKey* p = a.GetPrev();
    const float tA = a.GetFTime();
    const float tB = b.GetFTime();
    const float vA = a.GetValue(channel);
    const float vB = b.GetValue(channel);
    switch (a.GetInterpolation())
    {
    case kInterpolationTCB:
    {
        const float tension = 1.0f - a.GetTension();
        // At zero tension, continuity and bias both weights are 1; a tension of 1 flattens the
        // tangent to zero.
        const float wPrev = tension * (1.0f + a.GetContinuity()) * (1.0f + a.GetBias());
        const float wNext = tension * (1.0f - a.GetContinuity()) * (1.0f - a.GetBias());
        if (!p)
            return wNext * (vB - vA);
        const float tP = p->GetFTime();
        return ((tB - tA) / (tB - tP)) * (wPrev * (vA - p->GetValue(channel)) + wNext * (vB - vA));
    }
    case kInterpolationHermite:
    case kInterpolationBezier:
        if (!p)
            return a.GetOutTangent();
        return a.GetOutTangent() * ((tB - tA) / (tB - p->GetFTime()));
    case kInterpolationLinear:
    case kInterpolationAutoSmooth:
        if (!p)
            return vB - vA;
        return ((tB - tA) / (tB - p->GetFTime())) * (vA - p->GetValue(channel) + vB - vA);
    case kInterpolationBezier2D:
    {
        // The handle's slope is stretched to the whole span: a value of 2 over a time of 4 in a
        // span of 10 gives 5.
        const float handle = a.GetBezierOutValue() * (tB - tA);
        const float handleTime = a.GetBezierOutTime();
        return std::fabs(handleTime) > kBezierMinHandleTime ? handle / handleTime : handle * kBezierSteepScale;
    }
    default:
        return 0.0f;
    }
}

// Slope arriving at b, in the same per-span units as OutgoingTangent, but chosen by the type of
// key b and scaled against the key after it.
float IncomingTangent(const KeyframeKey& a, const KeyframeKey& b, uint32_t channel)
{
    const KeyframeKey* n = b.GetNext();
    const float tA = a.GetFTime();
    const float tB = b.GetFTime();
    const float vA = a.GetValue(channel);
    const float vB = b.GetValue(channel);
    switch (b.GetInterpolation())
    {
    case kInterpolationTCB:
    {
        const float tension = 1.0f - b.GetTension();
        // Continuity has the opposite signs to those in OutgoingTangent, so a non-zero value gives
        // the two sides of a key different slopes, while bias acts the same way on both.
        const float wPrev = tension * (1.0f - b.GetContinuity()) * (1.0f + b.GetBias());
        const float wNext = tension * (1.0f + b.GetContinuity()) * (1.0f - b.GetBias());
        if (!n)
            return wPrev * (vB - vA);
        const float tN = n->GetFTime();
        return ((tB - tA) / (tN - tA)) * (wNext * (n->GetValue(channel) - vB) + wPrev * (vB - vA));
    }
    case kInterpolationHermite:
    case kInterpolationBezier:
        if (!n)
            return b.GetInTangent();
        return b.GetInTangent() * ((tB - tA) / (n->GetFTime() - tA));
    case kInterpolationLinear:
    case kInterpolationAutoSmooth:
        if (!n)
            return vB - vA;
        return ((tB - tA) / (n->GetFTime() - tA)) * (n->GetValue(channel) - vB + vB - vA);
    case kInterpolationBezier2D:
    {
        const float handle = b.GetBezierInValue() * (tB - tA);
        const float handleTime = b.GetBezierInTime();
        return std::fabs(handleTime) > kBezierMinHandleTime ? handle / handleTime : handle * kBezierSteepScale;
    }
    default:
        return 0.0f;
    }
}

// Finds by bisection the parameter u at which the time curve reaches the given time, then
// evaluates the value curve at that u. Handles are offsets from their own keys, so an incoming
// handle that reaches back into the span has a negative time.
float BezierSpan(const KeyframeKey& a, const KeyframeKey& b, float time, uint32_t channel)
{
    const bool aIsBezier = a.GetInterpolation() == kInterpolationBezier2D;
    const float tA = a.GetFTime();
    const float tB = b.GetFTime();
    const float x0 = tA;
    const float x1 = aIsBezier ? tA + a.GetBezierOutTime() : tA + (tB - tA) / 3.0f;
    const float x2 = tB + b.GetBezierInTime();
    const float x3 = tB;

    float lo = 0.0f;
    float hi = 1.0f;
    float u = 0.5f;
    for (int round = 0; round < kMaxBezierRounds; ++round)
    {
        u = lo + (hi - lo) * 0.5f;
        const float x = BezierCubic(x0, x1, x2, x3, u);
        if (std::fabs(time - x) <= kBezierTimeTolerance)
            break;
        // Once the midpoint equals an end, the interval cannot shrink further.
        if (u == lo || u == hi)
            break;
        if (x > time)
            hi = u;
        else
            lo = u;
    }

    const float vA = a.GetValue(channel);
    const float vB = b.GetValue(channel);
    const float y1 = aIsBezier ? vA + a.GetBezierOutValue() : vA + a.GetBezierInValue() / 3.0f;
    const float y2 = vB + b.GetBezierInValue();
    return BezierCubic(vA, y1, y2, vB, u);
}

} // namespace KeyframeMath

using namespace KeyframeMath;

Keyframe::Keyframe() = default;

Keyframe::~Keyframe()
{
    RemoveAllKeys();
}

// Sets the channel count that NewKey gives to keys, so it comes before them. A count out of range
// returns false, though it is still stored, held to the maximum.
bool Keyframe::Create(uint32_t numChannels, bool rotation)
{
    m_rotation = rotation;
    HM_ASSERT(numChannels > 0) << "can't create keyframe with 0 channels";
    HM_ASSERT(numChannels <= kMaxNumKeyframeChannels) << "cant create keyframe with more than max channels";
    m_numChannels = std::min(numChannels, kMaxNumKeyframeChannels);
    for (uint32_t c = 0; c < m_numChannels; ++c)
    {
        m_values[c] = 0.0f;
        m_offsets[c] = 0.0f;
    }
    return numChannels > 0 && numChannels <= kMaxNumKeyframeChannels;
}

KeyframeKey* Keyframe::NewKey() const
{
    return new KeyframeKey(m_numChannels);
}

KeyframeKey* Keyframe::LastKey() const
{
    if (IsLookupCurrent() && !m_lookup.empty())
        return m_lookup.back();
    KeyframeKey* key = m_firstKey;
    while (key && key->m_next)
        key = key->m_next;
    return key;
}

// Appends at the end of the list whatever the key's time, and takes ownership. Passing false for
// rebuild suits a batch, which then ends with one RebuildLookup, as in Clone.
void Keyframe::AddKey(KeyframeKey* key, bool rebuild)
{
    if (!key)
        return;
    if (m_numKeys > 0 && !m_firstKey)
    {
        HM_ERROR() << "invalid keyframe";
        return;
    }
    if (!m_firstKey)
    {
        m_firstKey = key;
    }
    else
    {
        // Start from the key appended last, which is still in the list, so
        // that appending a batch without rebuilds stays linear.
        KeyframeKey* last = m_appendHint ? m_appendHint : m_firstKey;
        while (last->m_next)
            last = last->m_next;
        last->SetNext(key);
    }
    m_appendHint = key;
    ++m_numKeys;
    if (rebuild)
        RebuildLookup();
}

KeyframeKey* Keyframe::FindKey(int32_t frame) const
{
    for (KeyframeKey* key = m_firstKey; key; key = key->m_next)
        if (key->m_frame == frame)
            return key;
    return nullptr;
}

// Unlinks and deletes the key. The pointer is only compared until it is found in this list, so a
// key from elsewhere is left untouched.
void Keyframe::RemoveKey(KeyframeKey* key)
{
    if (!key)
        return;
    KeyframeKey* found = m_firstKey;
    while (found && found != key)
        found = found->m_next;
    if (!found)
        return;
    KeyframeKey* prev = key->m_prev;
    KeyframeKey* next = key->m_next;
    if (key == m_firstKey)
        m_firstKey = next;
    if (prev)
        prev->m_next = next;
    if (next)
        next->m_prev = prev;
    delete key;
    --m_numKeys;
    // The hint may name the key just deleted, so the next append walks from the first key.
    m_appendHint = nullptr;
    RebuildLookup();
}

void Keyframe::RemoveKeyAt(uint32_t index)
{
    KeyframeKey* key = m_firstKey;
    for (uint32_t i = 0; key && i < index; ++i)
        key = key->m_next;
    if (key)
        RemoveKey(key);
}

void Keyframe::RemoveAllKeys()
{
    KeyframeKey* key = m_firstKey;
    while (key)
    {
        KeyframeKey* next = key->m_next;
        delete key;
        key = next;
    }
    m_firstKey = nullptr;
    m_numKeys = 0;
    m_appendHint = nullptr;
    RebuildLookup();
}

// Orders the keys by frame and relinks them; the stable sort keeps keys on one frame in their
// existing order.
void Keyframe::SortKeys()
{
    if (m_numKeys < 2)
        return;
    std::vector<KeyframeKey*> keys;
    keys.reserve(m_numKeys);
    for (KeyframeKey* key = m_firstKey; key; key = key->m_next)
        keys.push_back(key);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const KeyframeKey* a, const KeyframeKey* b) { return a->m_frame < b->m_frame; });
    for (size_t i = 0; i < keys.size(); ++i)
    {
        keys[i]->m_prev = i > 0 ? keys[i - 1] : nullptr;
        keys[i]->m_next = i + 1 < keys.size() ? keys[i + 1] : nullptr;
    }
    m_firstKey = keys.front();
    m_appendHint = keys.back();
    RebuildLookup();
}

int32_t Keyframe::RebuildLookup()
{
    m_lookup.clear();
    if (m_numKeys > 0)
    {
        m_lookup.reserve(m_numKeys);
        // The size limit ends the loop at m_numKeys even if the links run on.
        for (KeyframeKey* key = m_firstKey; key && m_lookup.size() < m_numKeys; key = key->m_next)
            m_lookup.push_back(key);
    }
    else
    {
        m_lookup.shrink_to_fit();
    }
    m_lookupMode = ChooseLookupMode();
    return m_lookupMode;
}

int32_t Keyframe::ChooseLookupMode() const
{
    const size_t count = m_lookup.size();
    if (count < kMinKeysForIndexedLookup)
        return kLookupWalk;
    const float d0 = m_lookup[1]->m_time - m_lookup[0]->m_time;
    for (size_t i = 1; i + 1 < count; ++i)
    {
        const float d = m_lookup[i + 1]->m_time - m_lookup[i]->m_time;
        // Written as a negated test so that a NaN gap also falls back to the binary search.
        if (!(std::fabs(d - d0) <= kEvenSpacingTolerance))
            return kLookupBinarySearch;
    }
    return kLookupDirectIndex;
}

KeyframeKey* Keyframe::GetKey(uint32_t index) const
{
    return index < m_lookup.size() ? m_lookup[index] : nullptr;
}

KeyframeKey* Keyframe::StartKey(float time)
{
    const size_t count = m_lookup.size();
    switch (m_lookupMode)
    {
    case kLookupWalk:
        return m_firstKey;
    case kLookupBinarySearch:
    {
        // The bisection keeps key[lo] strictly before the time (or the first
        // key), as the walk does, so that every mode ends on the same span
        // even when the time falls exactly on a key.
        size_t lo = 0;
        size_t hi = count - 1;
        KeyframeKey* remembered = m_lookup[0];
        do
        {
            // Keeps the lower end from before this round's narrowing, so the result can be a few
            // keys early and FindKeyBefore walks the rest. For times 0, 1, 2, 3, 4, 5, 6, 9 and
            // time 4.5, lo goes 0, 3 and hi 7, 5; key 3 is returned and the walk moves on to key
            // 4.
            remembered = m_lookup[lo];
            const size_t mid = (lo + hi) / 2;
            if (m_lookup[mid]->m_time >= time)
                hi = mid;
            else
                lo = mid;
        } while (hi - lo >= 3);
        return remembered;
    }
    case kLookupDirectIndex:
    {
        const float first = m_lookup.front()->m_time;
        const float spacing = (m_lookup.back()->m_time - first) / static_cast<float>(count - 1);
        // Counts spacings from the first key. One is subtracted below so that a time on a key
        // starts before it: from 0 with spacing 10, time 35 gives position 3.5 and index 2, and
        // the walk advances to key 3.
        const float position = (time - first) / spacing;
        // The last key never starts a span, so the index stops one short of
        // it: a time past the keys extends the last span as the other modes
        // do. Positions out of range (or not a number) are clamped before
        // any integer conversion.
        size_t index = 0;
        if (position >= static_cast<float>(count))
            index = count - 2;
        else if (position >= 1.0f)
            index = std::min(static_cast<size_t>(position) - 1, count - 2);
        KeyframeKey* keyA = m_lookup[index];
        HM_ASSERT(keyA->GetFTime() <= time);
        return keyA;
    }
    default:
        HM_ASSERT(0);
        return nullptr;
    }
}

// Returns the key that opens the span around the time. The strict comparison puts a time on a key
// in the span that ends there, and the double m_next test stops before the last key: with times 0,
// 10, 20, time 10 gives the key at 0 and time 25 the key at 10.
KeyframeKey* Keyframe::FindKeyBefore(float time)
{
    if (m_numKeys == 0 || !m_firstKey)
        return nullptr;
    if (!IsLookupCurrent())
        RebuildLookup();
    if (m_lookup.empty())
        return nullptr;
    if (m_lookup.size() <= kMaxKeysForWalk)
        m_lookupMode = kLookupWalk;
    KeyframeKey* key = StartKey(time);
    if (!key)
        return nullptr;
    while (key->m_next && key->m_next->m_next && time > key->m_next->m_time)
        key = key->m_next;
    return key;
}

void Keyframe::SetAll(float value)
{
    for (uint32_t c = 0; c < m_numChannels; ++c)
        m_values[c] = value;
}

void Keyframe::SetFromKey(const KeyframeKey& key, bool withOffsets)
{
    for (uint32_t c = 0; c < m_numChannels; ++c)
        m_values[c] = key.GetValue(c) + (withOffsets ? m_offsets[c] : 0.0f);
}

// Handles a time outside the keys. True means m_values is final; false means the caller goes on
// with the time, possibly wrapped, and the offsets. It needs a current lookup and at least two
// keys.
bool Keyframe::ApplyBehaviour(int32_t behaviour, bool before, float& time)
{
    const KeyframeKey& first = *m_firstKey;
    const KeyframeKey& last = *m_lookup.back();
    const KeyframeKey& end = before ? first : last;
    int32_t cycle = 0;
    switch (behaviour)
    {
    case kBehaviourReset:
        SetAll(0.0f);
        return true;
    case kBehaviourConstant:
        SetFromKey(end, false);
        return true;
    case kBehaviourRepeat:
        time = WrapTime(time, first.m_time, last.m_time, cycle);
        return false;
    case kBehaviourOscillate:
        time = WrapTime(time, first.m_time, last.m_time, cycle);
        // Odd cycles run backwards. With keys over 0..10, time 13 wraps to 3 in cycle 1 and
        // becomes 7. Comparing with 0 also catches negative odd cycles, whose remainder is -1.
        if (cycle % 2 != 0)
            time = first.m_time + last.m_time - time;
        return false;
    case kBehaviourOffsetRepeat:
        time = WrapTime(time, first.m_time, last.m_time, cycle);
        // Shifts each repeat by the curve's net change: values 0 to 5 in cycle 2 start from 10.
        for (uint32_t c = 0; c < m_numChannels; ++c)
            m_offsets[c] = static_cast<float>(cycle) * (last.GetValue(c) - first.GetValue(c));
        return false;
    case kBehaviourLinear:
        if (before)
        {
            // Tangents are per span, so dividing by the span's duration gives the slope per time
            // unit.
            const KeyframeKey& next = *first.m_next;
            for (uint32_t c = 0; c < m_numChannels; ++c)
                m_values[c] = first.GetValue(c) + (time - first.m_time) * OutgoingTangent(first, next, c) /
                                                      (next.m_time - first.m_time);
        }
        else if (const KeyframeKey* prev = last.m_prev)
        {
            for (uint32_t c = 0; c < m_numChannels; ++c)
                m_values[c] = last.GetValue(c) + (time - last.m_time) * IncomingTangent(*prev, last, c) /
                                                     (last.m_time - prev->m_time);
        }
        else
        {
            SetFromKey(last, false);
        }
        return true;
    default:
        // Unknown codes extend the nearest span.
        return false;
    }
}

// Interpolates one span into m_values. The later key's type selects the method, while tangents
// follow the type of the key they belong to. The caller handles times equal to either key, and t
// lies outside 0..1 when a span is extended.
void Keyframe::EvaluateSpan(const KeyframeKey& a, const KeyframeKey& b, float time)
{
    const float t = (time - a.m_time) / (b.m_time - a.m_time);
    const float s = EaseSpan(t, a.m_easeOut, b.m_easeIn);
    switch (b.m_interpolation)
    {
    case kInterpolationTCB:
    case kInterpolationHermite:
    case kInterpolationBezier:
    {
        // Cubic Hermite weights: h1 and h2 for the end values, h3 and h4 for the tangents. At s =
        // 0.5 they are 0.5, 0.5, 0.125 and -0.125.
        const float s2 = s * s;
        const float s3 = s2 * s;
        const float h2 = 3.0f * s2 - 2.0f * s3;
        const float h1 = 1.0f - h2;
        const float h3 = s + (s3 - s2) - s2;
        const float h4 = s3 - s2;
        for (uint32_t c = 0; c < m_numChannels; ++c)
            m_values[c] = h1 * a.GetValue(c) + h2 * b.GetValue(c) + h3 * OutgoingTangent(a, b, c) +
                          h4 * IncomingTangent(a, b, c) + m_offsets[c];
        break;
    }
    case kInterpolationLinear:
        for (uint32_t c = 0; c < m_numChannels; ++c)
            m_values[c] = a.GetValue(c) + s * (b.GetValue(c) - a.GetValue(c)) + m_offsets[c];
        break;
    case kInterpolationStepped:
        for (uint32_t c = 0; c < m_numChannels; ++c)
            m_values[c] = a.GetValue(c) + m_offsets[c];
        break;
    // Takes the raw time, since the handles shape the timing; the eases have no effect here.
    case kInterpolationBezier2D:
        for (uint32_t c = 0; c < m_numChannels; ++c)
            m_values[c] = BezierSpan(a, b, time, c) + m_offsets[c];
        break;
    case kInterpolationLateStep:
    {
        // s = 0.85 gives u = 0.5 and k = 0.03125; s = 0.95 gives rest = 0.5 and k = 0.96875.
        float k = 0.0f;
        if (s > kLateStepStart && s < kLateStepMiddle)
        {
            const float u = (s - kLateStepStart) / kLateStepWidth;
            k = 0.5f * u * u * u * u;
        }
        else if (s >= kLateStepMiddle)
        {
            const float rest = 1.0f - (s - kLateStepMiddle) / kLateStepWidth;
            k = 0.5f + 0.5f * (1.0f - rest * rest * rest * rest);
        }
        for (uint32_t c = 0; c < m_numChannels; ++c)
            m_values[c] = a.GetValue(c) + k * (b.GetValue(c) - a.GetValue(c)) + m_offsets[c];
        break;
    }
    case kInterpolationAutoSmooth:
    {
        const float w = 1.0f - s;
        const float b1 = 3.0f * w * w * s;
        const float b2 = 3.0f * w * s * s;
        const float b3 = s * s * s;
        const KeyframeKey* p = a.m_prev;
        const KeyframeKey* n = b.m_next;
        for (uint32_t c = 0; c < m_numChannels; ++c)
        {
            const float vA = a.GetValue(c);
            const float vB = b.GetValue(c);
            const float dv = vB - vA;
            float dx = kAutoSmoothTimeWeight * (b.m_time - a.m_time);
            float dy = dv;
            Normalise2(dx, dy);
            float c1 = kAutoSmoothFirst;
            float c2 = kAutoSmoothSecond;
            if (p)
            {
                float px = kAutoSmoothTimeWeight * (a.m_time - p->m_time);
                float py = vA - p->GetValue(c);
                Normalise2(px, py);
                // The cosine between the two directions, with turns of a right angle or more held
                // at 0. Straight on keeps c1 at 0.33, e = 0.5 gives 0.165, and a reversal gives 0,
                // so the curve leaves a flat.
                const float e = std::max(0.0f, px * dx + py * dy);
                c1 = kAutoSmoothFirst - (1.0f - e) * kAutoSmoothFirst;
            }
            if (n)
            {
                float nx = kAutoSmoothTimeWeight * (n->m_time - b.m_time);
                float ny = n->GetValue(c) - vB;
                Normalise2(nx, ny);
                const float e = std::max(0.0f, nx * dx + ny * dy);
                // The mirror case: a sharper turn moves c2 from 0.66 towards 0.99, so the curve
                // levels out before b.
                c2 = (1.0f - e) * kAutoSmoothFirst + kAutoSmoothSecond;
            }
            m_values[c] = vA + dv * (b1 * c1 + b2 * c2 + b3) + m_offsets[c];
        }
        break;
    }
    default:
        for (uint32_t c = 0; c < m_numChannels; ++c)
            m_values[c] = m_offsets[c];
        break;
    }
}

const float* Keyframe::Evaluate(float time)
{
    // Offsets from an earlier offset-repeat would otherwise carry into this result.
    for (uint32_t c = 0; c < m_numChannels; ++c)
        m_offsets[c] = 0.0f;
    if (m_numKeys == 0 || !m_firstKey)
    {
        SetAll(0.0f);
        return m_values;
    }
    if (!IsLookupCurrent())
        RebuildLookup();
    // A lone key has no span or period, so its values apply at every time and the behaviours are
    // skipped.
    if (m_lookup.size() == 1)
    {
        SetFromKey(*m_firstKey, false);
        return m_values;
    }

    if (time < m_firstKey->m_time)
    {
        if (ApplyBehaviour(m_preBehaviour, true, time))
            return m_values;
    }
    else if (time > m_lookup.back()->m_time)
    {
        if (ApplyBehaviour(m_postBehaviour, false, time))
            return m_values;
    }

    const KeyframeKey* a = FindKeyBefore(time);
    const KeyframeKey* b = a ? a->m_next : nullptr;
    if (!b)
        return m_values;
    // An exact hit gives the stored value without rounding, and avoids dividing by zero when both
    // keys share this time. The offset is included because the time may have been wrapped.
    if (time == a->m_time)
        SetFromKey(*a, true);
    else if (time == b->m_time)
        SetFromKey(*b, true);
    else
        EvaluateSpan(*a, *b, time);
    return m_values;
}

// Shares its buffer with Evaluate, so it overwrites the last evaluated result.
const float* Keyframe::GetHeldValues()
{
    for (uint32_t c = 0; c < m_numChannels; ++c)
        m_values[c] = m_heldValues[c];
    return m_values;
}

int32_t Keyframe::GetLastFrame() const
{
    const KeyframeKey* last = LastKey();
    return last ? last->m_frame : 0;
}

// Makes a deep copy of the keys and settings, owned by the caller, and builds the lookup once at
// the end.
Keyframe* Keyframe::Clone() const
{
    Keyframe* copy = new Keyframe;
    if (m_numChannels > 0)
        copy->Create(m_numChannels, m_rotation);
    else
        copy->m_rotation = m_rotation;
    copy->m_preBehaviour = m_preBehaviour;
    copy->m_postBehaviour = m_postBehaviour;
    for (const KeyframeKey* source = m_firstKey; source; source = source->m_next)
    {
        KeyframeKey* key = copy->NewKey();
        for (uint32_t c = 0; c < m_numChannels; ++c)
            key->SetValue(c, source->GetValue(c));
        key->SetFrame(source->m_frame);
        key->SetTCB(source->m_tension, source->m_continuity, source->m_bias);
        key->m_interpolation = source->m_interpolation;
        key->m_inTangent = source->m_inTangent;
        key->m_outTangent = source->m_outTangent;
        key->m_bezierInValue = source->m_bezierInValue;
        key->m_bezierOutValue = source->m_bezierOutValue;
        key->m_bezierInTime = source->m_bezierInTime;
        key->m_bezierOutTime = source->m_bezierOutTime;
        key->m_easeIn = source->m_easeIn;
        key->m_easeOut = source->m_easeOut;
        copy->AddKey(key, false);
    }
    copy->RebuildLookup();
    return copy;
}

// Blends unit quaternions along the arc between them. A negative c is not flipped, so b and -b
// give different paths, and the result is not normalised again.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t)
{
    const float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float wa;
    float wb;
    if (1.0f + c <= kSlerpEpsilon)
    {
        // Nearly opposite: the arc is undefined, so turn toward the
        // quaternion perpendicular to a in both of its planes.
        const Quaternion perpendicular(-a.y, a.x, -a.w, a.z);
        wa = std::sin((1.0f - t) * kHalfPi);
        wb = std::sin(t * kHalfPi);
        return Quaternion(wa * a.x + wb * perpendicular.x, wa * a.y + wb * perpendicular.y,
                          wa * a.z + wb * perpendicular.z, wa * a.w + wb * perpendicular.w);
    }
    // Near c = 1, sin(theta) approaches 0 and the division would lose its precision, so the
    // weights become linear; this also keeps a c rounded above 1 out of acos.
    if (1.0f - c > kSlerpEpsilon)
    {
        const float theta = std::acos(c);
        const float sinTheta = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    else
    {
        wa = 1.0f - t;
        wb = t;
    }
    return Quaternion(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}

} // namespace Halvenmark::Core
