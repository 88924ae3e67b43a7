/*
 * Computes on the CPU the noise, gradient and grid values that the tests hold against rendered
 * pixels. An integer hash gives lattice values, HashNoise blends them, and Fbm, Turbulence and
 * RidgedMf sum them over octaves; the Fractal functions scale the position and shape the outcome
 * with ThresholdNoise. Block noise uses the separate sine hash. The grid needs a whole image,
 * because its line softness depends on differences between neighbouring pixels. There is no shared
 * state, so calls can come in any order.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// The functions of the procedural shader helpers and the random header they
// stand on, written out in single precision for the CPU side of the tests:
// a test evaluates these where the GPU ran the shader and compares.

namespace Halvenmark::Fwd::Test::ProceduralCpu {

struct Float3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline float Saturate(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

inline float Frac(float v)
{
    return v - std::floor(v);
}

inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

inline uint32_t HashUint(uint32_t x)
{
    // Unsigned arithmetic wraps modulo 2^32, which the mixing relies on. Zero maps to zero, so
    // HashFloat3 at the origin is exactly 0.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

inline uint32_t AsUint(int32_t v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

inline float HashFloat3(int32_t x, int32_t y, int32_t z)
{
    const uint32_t h = HashUint(AsUint(x) ^ HashUint(AsUint(y) ^ HashUint(AsUint(z))));
    // The upper 24 bits fit a float's significand without rounding, so the largest result is
    // 16777215 / 16777216 and 1 is not reached.
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// The lattice value noise, in [0, 1).
inline float HashNoise(Float3 p)
{
    // Flooring ahead of the integer cast keeps negative positions in the right cell: -0.25 lies in
    // cell -1 with fraction 0.75, where a bare cast would give cell 0.
    const float cx = std::floor(p.x), cy = std::floor(p.y), cz = std::floor(p.z);
    auto fade = [](float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); };
    const float fx = fade(p.x - cx), fy = fade(p.y - cy), fz = fade(p.z - cz);
    const int32_t x = int32_t(cx), y = int32_t(cy), z = int32_t(cz);
    const float x00 = Lerp(HashFloat3(x, y, z), HashFloat3(x + 1, y, z), fx);
    const float x10 = Lerp(HashFloat3(x, y + 1, z), HashFloat3(x + 1, y + 1, z), fx);
    const float x01 = Lerp(HashFloat3(x, y, z + 1), HashFloat3(x + 1, y, z + 1), fx);
    const float x11 = Lerp(HashFloat3(x, y + 1, z + 1), HashFloat3(x + 1, y + 1, z + 1), fx);
    return Lerp(Lerp(x00, x10, fy), Lerp(x01, x11, fy), fz);
}

// The sine hash; its low bits follow the device's sine.
inline float HashNoise(float x)
{
    return Frac(std::sin(x) * 43758.5453f);
}

inline float SignedHashNoise(Float3 p)
{
    return HashNoise(p) * 2.0f - 1.0f;
}

inline Float3 Scale(Float3 p, float s)
{
    return {p.x * s, p.y * s, p.z * s};
}

inline float Fbm(Float3 p, int32_t octaves)
{
    float sum = 0.0f, amplitude = 1.0f;
    for (int32_t i = 0; i < octaves; ++i)
    {
        sum += SignedHashNoise(p) * amplitude;
        amplitude *= 0.5f;
        p = Scale(p, 2.0f);
    }
    return sum;
}

inline float Turbulence(Float3 p, int32_t octaves)
{
    float sum = 0.0f, amplitude = 1.0f;
    for (int32_t i = 0; i < octaves; ++i)
    {
        sum += std::fabs(SignedHashNoise(p)) * amplitude;
        amplitude *= 0.5f;
        p = Scale(p, 2.0f);
    }
    return sum;
}

inline float RidgedMf(Float3 p, int32_t octaves, float lacunarity, float gain, float offset)
{
    float sum = 0.0f, amplitude = 0.5f, previous = 1.0f;
    for (int32_t i = 0; i < octaves; ++i)
    {
        // With an offset of 1 the ridge peaks where the signed noise crosses zero. The previous
        // ridge weights the next octave, so detail gathers on the ridges.
        float ridge = offset - std::fabs(SignedHashNoise(p));
        ridge *= ridge;
        sum += ridge * amplitude * previous;
        previous = ridge;
        amplitude *= gain;
        p = Scale(p, lacunarity);
    }
    return sum;
}

inline float GradientFunc(float position, float minimum, float maximum, float power)
{
    const float range = maximum - minimum;
    // The range keeps its sign, so a maximum below the minimum makes the ramp fall. A range near
    // zero becomes a tiny positive one, which gives a step instead of a division by zero.
    const float t = Saturate((position - minimum) / (std::fabs(range) > 0.000001f ? range : 0.000001f));
    return std::pow(t, power);
}

inline float NoiseFunc(Float3 p, float amount, float intensity, float scale)
{
    // Snapping goes to the nearest multiple of 1 / scale: at scale 8, 0.30 becomes 2.4, then 2,
    // then 0.25. A scale of 0 or less leaves the position unsnapped.
    if (scale > 0.0f)
        p = {std::round(p.x * scale) / scale, std::round(p.y * scale) / scale, std::round(p.z * scale) / scale};
    const float intensityHash = HashNoise(p.x * 11.7f + p.y * 27.0f + p.z * 47.0f);
    const float valueHash = HashNoise(p.x * 1.2f + p.y * 123.0f + p.z + 17.4f);
    return (valueHash < amount ? 1.0f : 0.0f) * (intensityHash * 0.9f + 0.1f) * intensity;
}

inline float ThresholdNoise(float n, float threshold, float powerRamp)
{
    // With threshold 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5 before the power. Inputs above 1
    // are not clamped.
    const float t = std::max(n - threshold, 0.0f) / std::max(1.0f - threshold, 0.000001f);
    return std::pow(t, powerRamp);
}

inline float FractalFbm(Float3 p, float threshold, float powerRamp, float scale, int32_t octaves)
{
    return ThresholdNoise(std::fabs(Fbm(Scale(p, scale), octaves)), threshold, powerRamp);
}

inline float FractalTurbulence(Float3 p, float threshold, float powerRamp, float scale, int32_t octaves)
{
    // The octave amplitudes 1, 0.5, 0.25 and so on add up to less than 2, so the half keeps the
    // sum within 1.
    return ThresholdNoise(std::fabs(Turbulence(Scale(p, scale), octaves) * 0.5f), threshold, powerRamp);
}

inline float FractalRidgedMf(Float3 p, float threshold, float powerRamp, float scale, float offset, int32_t octaves)
{
    return ThresholdNoise(std::fabs(RidgedMf(Scale(p, scale), octaves, 2.0f, 0.5f, offset)), threshold, powerRamp);
}

inline float FractalMarble(Float3 p, float threshold, float powerRamp, float scale, float offset, int32_t octaves)
{
    const float f = Fbm(Scale(p, scale), octaves);
    // The stripes use the unscaled position; scale affects just the fbm that bends them.
    const Float3 q = Scale(p, 10.0f);
    return ThresholdNoise(std::fabs(std::sin(q.x + q.y + q.z + f * offset)), threshold, powerRamp);
}

// How far inside the grid cell one component is.
inline float GridInside(float position, float width)
{
    // At width 0.1 a cell's centre gives 0.9 and its edge -0.1, so the result is negative on the
    // line itself.
    return (1.0f - width) - Saturate(std::fabs(Frac(position + 1000.0f) * 2.0f - 1.0f));
}

// A grid over a w x h image whose pixel (x, y) maps to the components
// point(x, y) (1 to 3 of them). The screen-space rates are taken as a
// pixel shader takes them: within each 2 x 2 quad, ddx from the pixel pair
// of the same row and ddy from the pair of the same column.
inline std::vector<float> GridImage(uint32_t w, uint32_t h, uint32_t components,
                                    const std::function<Float3(uint32_t, uint32_t)>& point, float width,
                                    float contrast, float hardness)
{
    std::vector<float> inside(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const Float3 p = point(x, y);
            float* a = &inside[(size_t(y) * w + x) * 3];
            a[0] = GridInside(p.x, width);
            a[1] = GridInside(p.y, width);
            a[2] = GridInside(p.z, width);
        }
    auto at = [&](uint32_t x, uint32_t y) { return &inside[(size_t(y) * w + x) * 3]; };
    std::vector<float> out(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const float* self = at(x, y);
            // Clearing and setting the lowest bit picks the two columns of a quad: pixels 6 and 7
            // both use 6 and 7. Width and height must therefore be even, or the last column or row
            // would reach past its end.
            const float* left = at(x & ~1u, y);
            const float* right = at(x | 1u, y);
            const float* top = at(x, y & ~1u);
            const float* bottom = at(x, y | 1u);
            float dx2 = 0.0f, dy2 = 0.0f;
            for (uint32_t c = 0; c < components; ++c)
            {
                dx2 += (right[c] - left[c]) * (right[c] - left[c]);
                dy2 += (bottom[c] - top[c]) * (bottom[c] - top[c]);
            }
            const float g = std::sqrt(dx2) + std::sqrt(dy2);
            // The lower limit keeps the division below finite where the components do not change
            // across the quad.
            const float rate = std::max(width * g, 0.00000001f);
            float value = 1.0f;
            for (uint32_t c = 0; c < components; ++c)
                value = std::min(value, Saturate(self[c] * hardness * 0.1f / rate));
            out[size_t(y) * w + x] = value * contrast + (1.0f - contrast);
        }
    return out;
}

} // namespace Halvenmark::Fwd::Test::ProceduralCpu
