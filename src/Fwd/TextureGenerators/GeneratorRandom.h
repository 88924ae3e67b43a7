#pragma once

#include <cmath>
#include <cstdint>

// The pattern generators' randomness computed on the CPU as their effects
// compute it (shaders/GeneratorRandom.h), in single precision.
namespace Halvenmark::Fwd::GeneratorRandom {

// The integer lattice hash, in wrapping 32-bit arithmetic, 0 .. 2^31 - 1.
inline int32_t Hash(int32_t n)
{
    uint32_t u = static_cast<uint32_t>(n);
    u = (u << 13) ^ u;
    return static_cast<int32_t>((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
}

// The hash scaled by 2^-31.
inline float HashUnit(int32_t n)
{
    return float(Hash(n)) * (1.0f / 2147483648.0f);
}

inline float SineHash(float k)
{
    const float s = std::sin(k) * 43758.5469f;
    return s - std::floor(s);
}

// Lattice value noise of (x, y) in 0 .. 1.
inline float ValueNoise(float x, float y)
{
    const float ix = std::floor(x), iy = std::floor(y);
    const float fx = x - ix, fy = y - iy;
    const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
    const float m = ix + 57.0f * iy;
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    return lerp(lerp(SineHash(m), SineHash(m + 1.0f), ux), lerp(SineHash(m + 57.0f), SineHash(m + 58.0f), ux), uy);
}

} // namespace Halvenmark::Fwd::GeneratorRandom
