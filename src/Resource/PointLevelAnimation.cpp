/*
 * Finds the two frames around a time and the run of points belonging to one frame in the flat
 * position array. The frameA and frameB that FindFrame gives are the indices GetFramePoints takes,
 * and fraction is the blend from the first to the second.
 */
#include "Resource/PointLevelAnimation.h"

#include <algorithm>
#include <cmath>

namespace Halvenmark::HalvenmarkResource {

PointLevelAnimation::~PointLevelAnimation() = default;

bool PointLevelAnimation::FindFrame(float time, FramePosition& out) const
{
    // The smaller count bounds every index below, so a frame without a time is never looked up.
    const int32_t count = std::min<int32_t>(m_frameCount, static_cast<int32_t>(m_frameTimes.size()));
    if (count <= 0)
        return false;
    out = FramePosition();
    if (count == 1 || time <= m_frameTimes[0])
        return true;

    const float last = m_frameTimes[static_cast<size_t>(count - 1)];
    // fmod by a last time of zero (or less) has no meaning: such an
    // animation is held at its ends like one that does not loop.
    if (m_loop && last > 0.0f)
        time = static_cast<float>(std::fmod(static_cast<double>(time), static_cast<double>(last)));

    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t j = std::min(i + 1, count - 1);
        const float a = m_frameTimes[static_cast<size_t>(i)];
        const float b = m_frameTimes[static_cast<size_t>(j)];
        if (a <= time && time <= b)
        {
            out.frameA = i;
            out.frameB = j;
            // Times 0, 1, 3 and time 2 give frames 1 and 2 with fraction 0.5. Equal times give 0
            // instead of dividing by zero.
            out.fraction = b > a ? (time - a) / (b - a) : 0.0f;
            return true;
        }
    }
    out.frameA = count - 1;
    out.frameB = count - 1;
    return true;
}

const Core::Vector3* PointLevelAnimation::GetFramePoints(int32_t frame) const
{
    if (frame < 0 || frame >= m_frameCount || m_pointCount <= 0)
        return nullptr;
    const size_t first = static_cast<size_t>(frame) * static_cast<size_t>(m_pointCount);
    // A frame whose points are not all present is refused whole.
    if (first + static_cast<size_t>(m_pointCount) > m_pointData.size())
        return nullptr;
    return m_pointData.data() + first;
}

} // namespace Halvenmark::HalvenmarkResource
