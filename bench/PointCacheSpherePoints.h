#pragma once

// The point-cache benchmarks' points: Fibonacci points on a sphere of the
// cache's grid, as its 16-byte records.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/GlobalIllumination/PointCacheNode.h"

namespace Halvenmark::Bench {

// `count` points on the sphere of `radius` around the grid's centre, each
// with the normal facing out (or, with `inward`, facing the centre) and
// material `material`; the records up to `capacity` stay zero.
inline std::vector<Fwd::PBGIPoint> FibonacciSpherePoints(uint32_t count, uint32_t capacity, float radius, bool inward,
                                                         uint32_t material)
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
