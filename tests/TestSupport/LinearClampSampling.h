/*
 * Blends the eight texels around a normalised 3D coordinate, with each axis clamped to the edge,
 * and reads each texel through the caller's `channel`.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::TestSupport {

// Linear sampling with clamped addressing, as the shaders' LinearClamp.
template <typename Texel, typename Channel>
float SampleTrilinear(const std::vector<Texel>& texels, uint32_t w, uint32_t h, uint32_t d, float u, float v, float t,
                      Channel channel)
{
    // Texel centres lie at half steps: with w = 4, u = 0.5 gives 1.5, midway between texels 1 and
    // 2.
    const float coords[3] = {u * float(w) - 0.5f, v * float(h) - 0.5f, t * float(d) - 0.5f};
    const uint32_t sizes[3] = {w, h, d};
    int32_t low[3], high[3];
    float frac[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float base = std::floor(coords[axis]);
        frac[axis] = coords[axis] - base;
        // Clamped only after the fraction is taken: u = 0 gives base -1, so both neighbours become
        // texel 0.
        low[axis] = std::clamp(int32_t(base), 0, int32_t(sizes[axis]) - 1);
        high[axis] = std::clamp(int32_t(base) + 1, 0, int32_t(sizes[axis]) - 1);
    }
    float sum = 0.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        float weight = 1.0f;
        int32_t at[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            // Bit 0 picks x, bit 1 y, bit 2 z.
            const bool up = (corner >> axis) & 1;
            at[axis] = up ? high[axis] : low[axis];
            weight *= up ? frac[axis] : 1.0f - frac[axis];
        }
        sum += weight * channel(texels[(size_t(at[2]) * h + at[1]) * w + at[0]]);
    }
    return sum;
}

} // namespace Halvenmark::TestSupport
