#include "Core/Math/SplineOptimiser.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

// A track this short is left as it is.
constexpr int kMinimumKeys = 4;

} // namespace

void SplineOptimiser::Optimise(int iterations, float tolerance)
{
    // The reference is this optimisation's input alone; keys of an earlier
    // run would put its times out of order.
    m_reference.Clear();
    for (const Key& key : keys)
        m_reference.Add(key);
    const float toleranceSquared = tolerance * tolerance;
    if (iterations <= 0)
        return;

    Array<Key> newKeys;
    Array<Key> removed;
    int passes = 0;
    while (keys.GetCount() > kMinimumKeys)
    {
        // Split: even positions and the last key stay, the rest go.
        newKeys.Clear();
        removed.Clear();
        const int count = keys.GetCount();
        for (int i = 0; i < count; ++i)
        {
            if (i % 2 == 0 || i == count - 1)
                newKeys.Add(keys[i]);
            else
                removed.Add(keys[i]);
        }

        Restore(newKeys, removed, toleranceSquared);

        if (newKeys.GetCount() == keys.GetCount())
            break;

        keys.Clear();
        for (int k = 0; k < newKeys.GetCount(); ++k)
        {
            if (k > 0)
            {
                HM_ASSERT(newKeys[k].m_time > newKeys[k-1].m_time)
                    << "SplineOptimiser.Optimise: key times out of order";
            }
            keys.Add(newKeys[k]);
        }

        if (++passes >= iterations)
            break;
    }
}

void SplineOptimiser::Restore(Array<Key>& newKeys, Array<Key>& removed, float toleranceSquared) const
{
    bool restored = true;
    while (restored)
    {
        restored = false;
        for (int i = 0; i < removed.GetCount(); ++i)
        {
            const Key key = removed[i];
            const Vector3 wanted = Evaluate(m_reference, key.m_time);
            const Vector3 actual = Evaluate(newKeys, key.m_time);
            if ((wanted - actual).LengthSquared() > toleranceSquared)
            {
                InsertKey(newKeys, key, FindKey(newKeys, key.m_time) + 1);
                RemoveKey(removed, i);
                restored = true;
                // Every remaining key is judged again against the new curve.
                break;
            }
        }
    }
}

Vector3 SplineOptimiser::Evaluate(const Array<Key>& keys, float time)
{
    const int n = keys.GetCount();
    if (n == 0)
        return Vector3();
    if (time <= keys[0].m_time)
        return keys[0].m_position;
    if (time >= keys[n - 1].m_time)
        return keys[n - 1].m_position;

    const int k = FindKey(keys, time);
    if (k + 1 >= n)
        return keys[n - 1].m_position;

    // Keys of equal time (reported elsewhere) would divide by zero.
    const float span = keys[k + 1].m_time - keys[k].m_time;
    const float u = span != 0.0f ? (time - keys[k].m_time) / span : 0.0f;

    if (k > 0 && k + 1 < n - 1)
    {
        // Catmull-Rom with tension 0.5.
        const float u2 = u * u;
        const float u3 = u2 * u;
        return keys[k - 1].m_position * (u2 - 0.5f * u3 - 0.5f * u) +
               keys[k].m_position * (1.5f * u3 - 2.5f * u2 + 1.0f) +
               keys[k + 1].m_position * (0.5f * u + 2.0f * u2 - 1.5f * u3) +
               keys[k + 2].m_position * (0.5f * u3 - 0.5f * u2);
    }
    return keys[k + 1].m_position * u + keys[k].m_position * (1.0f - u);
}

int SplineOptimiser::FindKey(const Array<Key>& keys, float time)
{
    const int last = keys.GetCount() - 1;
    if (last < 0)
        return 0;
    if (time > keys[last].m_time)
        return last;
    if (time < keys[0].m_time)
        return 0;

    int lo = 0;
    int hi = last;
    while (hi - lo > 3)
    {
        const int mid = (lo + hi) / 2;
        if (time == keys[mid].m_time)
            return mid;
        if (time < keys[mid].m_time)
            hi = mid;
        else
            lo = mid;
    }
    if (lo == hi)
        return hi;

    const int k0 = lo;
    const int k1 = hi;
    HM_ASSERT(time >= keys[k0].m_time) << "SplineOptimiser.FindKey: key times out of order";
    HM_ASSERT(time <= keys[k1].m_time) << "SplineOptimiser.FindKey: key times out of order";

    for (int i = lo; i < hi; ++i)
    {
        if (keys[i].m_time <= time && time < keys[i + 1].m_time)
            return i;
    }
    return hi;
}

void SplineOptimiser::InsertKey(Array<Key>& keys, const Key& key, int index)
{
    const int count = keys.GetCount();
    if (index < 0)
        index = 0;
    if (index > count)
        index = count;
    // Grow by one the way the array always grows, then open the gap.
    keys.Add(key);
    for (int i = count; i > index; --i)
        keys[i] = keys[i - 1];
    keys[index] = key;
}

void SplineOptimiser::RemoveKey(Array<Key>& keys, int index)
{
    const int count = keys.GetCount();
    if (index < 0 || index >= count)
        return;
    for (int i = index; i + 1 < count; ++i)
        keys[i] = keys[i + 1];
    // The array cannot shorten itself in place; a block of count - 1
    // elements keeps the first count - 1 and drops the last.
    keys.SetCapacity(count - 1);
}

} // namespace Halvenmark::Core
