#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::Bench {

// The largest difference of two distance grids over points spread through
// them (relative where a distance is above 1), and how many of those points
// lie inside the surface; incomplete when a grid has the wrong size.
struct DistanceGridComparison
{
    float maxDifference = 0.0f;
    int32_t inside = 0;
    bool complete = false;
};

inline DistanceGridComparison CompareDistanceGrids(const std::vector<float>& engine, const std::vector<float>& plain,
                                                   size_t gridPoints, int32_t comparedPoints)
{
    DistanceGridComparison result;
    if (engine.size() != gridPoints || plain.size() != gridPoints)
        return result;
    for (int32_t k = 0; k < comparedPoints; ++k)
    {
        // A step prime to the grid's size visits points all through it.
        const size_t at = (size_t(k) * 4111u + 977u) % gridPoints;
        const float scale = std::max(1.0f, std::fabs(plain[at]));
        result.maxDifference = std::max(result.maxDifference, std::fabs(engine[at] - plain[at]) / scale);
        result.inside += plain[at] < 0.0f ? 1 : 0;
    }
    result.complete = true;
    return result;
}

} // namespace Halvenmark::Bench
