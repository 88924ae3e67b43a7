#pragma once

#include <cmath>
#include <cstdint>

namespace Halvenmark::Core::NoiseLattice {

// Where a coordinate lies on the integer lattice: the low 32 bits of
// floor(x) (the noises only use its low bits, and unsigned sums of them
// wrap instead of overflowing) and x - floor(x).
struct Cell
{
    uint32_t index;
    float fraction;
};

inline Cell Locate(float x)
{
    const float f = std::floor(x);
    // Converting a float beyond the 64-bit range, or NaN, is undefined; such
    // coordinates have no fractional part (or none worth keeping).
    constexpr float kInt64Range = 9.2233715e18f;
    if (!(std::fabs(f) < kInt64Range))
        return {0u, x - f};
    return {static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(f))), x - f};
}

// 6t^5 - 15t^4 + 10t^3: zero first and second derivatives at the cell
// borders.
inline float QuinticFade(float t)
{
    return t * t * t * (10.0f - t * (15.0f - 6.0f * t));
}

inline float Lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

} // namespace Halvenmark::Core::NoiseLattice
