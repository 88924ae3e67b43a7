#pragma once

#include <cstddef>
#include <cstdint>

namespace Halvenmark::Fwd {

// One curve segment on the GPU, as spline nodes write their knots, node
// trails their points and the extruded spline reads both: record k runs
// from point k to point k + 1, and the last record of a list is its open
// end (start and end both the last point until another arrives).
struct SplinePointRecord
{
    float m_startPosition[3];
    float m_endPosition[3];
    float m_endTangent[3];
    float m_startTangent[3];
    float m_up[3];
    float m_scale[3];
    float m_startTime;
    float m_endTime;
    // Written by the trail (its time and its time + 0.001); read by no one.
    float m_extraTimes[2];
};
static_assert(sizeof(SplinePointRecord) == 88, "the record is 22 tightly packed floats");
static_assert(offsetof(SplinePointRecord, m_startTime) == 72);

} // namespace Halvenmark::Fwd
