/*
 * Samples a recorded particle track at any time. EvaluateTrack settles empty tracks and times
 * outside the keys first, then has FindKey pick the interval and blends its keys. Both need the
 * keys sorted by ascending time.
 */
#include "Fwd/Particles/Core/RealflowData.h"

namespace Halvenmark::RealflowData {

namespace {

Core::Vector3 PositionOf(const Key& key)
{
    return Core::Vector3(key.x, key.y, key.z);
}

} // namespace

int32_t FindKey(const Key* keys, float time, int32_t lastIndex)
{
    if (!keys || lastIndex < 1)
        return 0;
    if (time >= keys[lastIndex].time)
        return lastIndex;
    int32_t low = 0;
    int32_t high = lastIndex;
    // Invariant: the interval lies in [low, high - 1].
    while (high - low > 1)
    {
        const int32_t middle = low + (high - low) / 2;
        // With <= a time that falls exactly on a key picks the interval starting there, and among
        // keys of equal time the last one.
        if (keys[middle].time <= time)
            low = middle;
        else
            high = middle;
    }
    return low;
}

void EvaluateTrack(Core::Vector3& out, const Key* keys, int32_t count, float time)
{
    if (!keys || count <= 0)
    {
        out = Core::Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    if (count == 1 || time <= keys[0].time)
    {
        out = PositionOf(keys[0]);
        return;
    }
    if (time >= keys[count - 1].time)
    {
        out = PositionOf(keys[count - 1]);
        return;
    }
    const int32_t i = FindKey(keys, time, count - 1);
    const Key& a = keys[i];
    const Key& b = keys[i + 1];
    const float span = b.time - a.time;
    // Keys that share a time give a span of 0, which must not be divided by.
    const float u = span > 0.0f ? (time - a.time) / span : 0.0f;
    const Core::Vector3 p1 = PositionOf(a);
    const Core::Vector3 p2 = PositionOf(b);
    // The cubic needs a neighbour on both sides: with 5 keys, intervals 1 and 2 have them, while 0
    // and 3 are drawn straight.
    if (i == 0 || i + 2 >= count)
    {
        out = p1 + (p2 - p1) * u;
        return;
    }
    const Core::Vector3 p0 = PositionOf(keys[i - 1]);
    const Core::Vector3 p3 = PositionOf(keys[i + 2]);
    const float u2 = u * u;
    const float u3 = u2 * u;
    out = (p1 * 2.0f + (p2 - p0) * u + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * u2 +
           (p1 * 3.0f - p0 - p2 * 3.0f + p3) * u3) *
          0.5f;
}

} // namespace Halvenmark::RealflowData
