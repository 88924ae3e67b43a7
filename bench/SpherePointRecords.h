#pragma once

// Point-cache records of a sphere for the benchmarks that feed lighting
// nodes a cache without generating it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/GlobalIllumination/PointCacheNode.h"

namespace Halvenmark::Bench {

// `count` Fibonacci points on a sphere of `radius` about the grid's centre,
// white, as the cache's 16-byte records, followed by zeroed room up to
// `capacity`. Each normal points outwards, or with `inward` towards the
// centre; `material` is the records' material index.
inline std::vector<Fwd::PBGIPoint> FibonacciSpherePoints(uint32_t count, uint32_t capacity, float radius,
                                                         bool inward, uint32_t material)
{
    std::vector<Fwd::PBGIPoint> points(std::max(count, capacity), Fwd::PBGIPoint{});
    const float golden = 2.39996323f;
    const float facing = inward ? -1.0f : 1.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(count);
        const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float phi = golden * float(i);
        const float n[3] = {r * std::cos(phi), y, r * std::sin(phi)};
        uint32_t q[3], packed[3];
        for (int a = 0; a < 3; ++a)
        {
            q[a] = Fwd::PointCacheNode::EncodeGridCoordinate(n[a] * radius);
            packed[a] = uint32_t((facing * n[a] + 1.0f) * 0.5f * 1023.0f);
        }
        points[i].m_position[0] = q[0] | (q[1] << 16);
        points[i].m_position[1] = q[2] | (material << 16);
        points[i].m_colour = 0x3FFFFFFF;
        points[i].m_normal = packed[0] | (packed[1] << 10) | (packed[2] << 20);
    }
    return points;
}

} // namespace Halvenmark::Bench
