#pragma once

#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

#include <cstdint>

namespace Halvenmark::Core {

// Thins a track of timed positions: keys are dropped while the curve through
// the remaining ones stays within a distance tolerance of the curve through
// all of them. The curve is a Catmull-Rom spline through the keys, linear in
// the first and last interval.
class SplineOptimiser
{
public:
    struct Key
    {
        Vector3 m_position;
        // Strictly increasing along a track.
        float m_time = 0.0f;
        // Carried along for the caller; never read here.
        int32_t m_frame = 0;
    };

    // Reduces keys. Each pass drops every second key and restores those whose
    // absence moves the curve by more than tolerance at their own time; the
    // passes stop after iterations passes, when a pass removes nothing, or
    // when 4 keys or fewer remain.
    void Optimise(int iterations, float tolerance);

    // The curve through keys at a time; the end positions outside the track,
    // the origin for an empty track.
    static Vector3 Evaluate(const Array<Key>& keys, float time);

    // The index k of the interval t(k) <= time < t(k + 1) that holds the
    // time: 0 before the track, the last index at and after its end.
    static int FindKey(const Array<Key>& keys, float time);

    // Inserts key before the element at index (clamped to 0..count).
    static void InsertKey(Array<Key>& keys, const Key& key, int index);

    // Removes the element at index; an index outside the array does nothing.
    static void RemoveKey(Array<Key>& keys, int index);

    const Array<Key>& GetReference() const { return m_reference; }

    // The track: filled by the caller, replaced by the reduced track.
    Array<Key> keys;

private:
    // Restores removed keys that the kept ones fail to follow; returns when
    // a full scan of the removed keys restores nothing.
    void Restore(Array<Key>& newKeys, Array<Key>& removed, float toleranceSquared) const;

    // The input of the last optimisation, against which every removal is
    // judged so that the error does not accumulate over passes.
    Array<Key> m_reference;
};

static_assert(sizeof(SplineOptimiser::Key) == 20);

} // namespace Halvenmark::Core
