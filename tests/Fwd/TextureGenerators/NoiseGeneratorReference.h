#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "Fwd/Render/ImprovedNoiseReference.h"

// The noise generators' pixel values computed on the CPU as their effects
// compute them, in single precision.
namespace Halvenmark::Fwd::NoiseReference {

// The integer hash of the generator effects, in wrapping 32-bit arithmetic.
inline int32_t Hash(int32_t n)
{
    uint32_t u = static_cast<uint32_t>(n);
    u = (u << 13) ^ u;
    return static_cast<int32_t>((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
}

// The values the generators' hash must give, the same on the CPU and in
// every effect that uses it.
struct HashCase
{
    int32_t n;
    int32_t h;
};
inline constexpr std::array<HashCase, 3> kHashTable = {{{0, 1376312589}, {1, 1316808037}, {2, 758455919}}};

struct PulseSettings
{
    float width = 0, height = 0, depth = 1;
    float scale = 1, amount = 1, intensity = 1, rate = 1000, attack = 0.1f, decay = 0.8f, time = 0;
};

// The time-filtered pulse of the cell holding texture coordinate (u, v, w),
// with the node's floor on the attack and decay times; 0 where the period
// cannot be formed.
inline float Pulse(const PulseSettings& s, float u, float v, float w = 0.0f)
{
    const float W = s.width, H = s.height, D = s.depth;
    // Keys in wrapping integer arithmetic.
    const uint32_t i = uint32_t(int32_t(u * s.scale * W)), j = uint32_t(int32_t(v * s.scale * H));
    const uint32_t l = uint32_t(int32_t(w * s.scale * D));
    const uint32_t uw = uint32_t(W), uh = uint32_t(H);
    const int32_t c1 = int32_t(l * uw * uh + j * uw + i);
    const int32_t c2 = int32_t(7u * i * uw * uh + 17u * l * uw + 97u * j + 16u);
    const float r = s.rate * 0.01f;
    const float period = (float(Hash(c1)) / 2147483648.0f + 0.5f) / r / s.amount;
    if (!(std::fabs(period) <= 3.0e38f))
        return 0.0f;
    const float t = s.time - float(Hash(c2)) * 10.0f / 4294967296.0f;
    if (!(t > 0.0f))
        return 0.0f;
    const float k = std::floor(t / period);
    const float since = t - k * period;
    const float until = (k + 1.0f) * period - t;
    auto saturate = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    const float attack = std::max(s.attack, 0.00001f), decay = std::max(s.decay, 0.00001f);
    return std::max(1.0f - saturate(until / (attack / r)), 1.0f - saturate(since / (decay / r))) * s.intensity;
}

struct FractalSettings
{
    float scale = 1, lacunarity = 2, gain = 0.5f, threshold = 0, time = 0;
    int32_t octaves = 4;
    std::array<float, 3> aspect = {1, 1, 1};
    // Added to the noise-space point: the translation of the generator
    // transform.
    std::array<float, 3> offset = {0, 0, 0};
};

// The fractal value at texture coordinate (u, v) of an image, before the
// colour stage.
inline float Fractal2D(const Test::ImprovedNoiseReference& noise, const FractalSettings& s, float u, float v)
{
    float p[3] = {u * s.aspect[0] * s.scale + s.offset[0], v * s.aspect[1] * s.scale + s.offset[1],
                  (s.time + 0.5f) * s.scale + s.offset[2]};
    float sum = 0, amplitude = 0.5f;
    for (int32_t o = 0; o < s.octaves; ++o)
    {
        sum += amplitude * noise.Noise(p[0], p[1], p[2]);
        amplitude *= s.gain;
        for (float& c : p)
            c *= s.lacunarity;
    }
    const float value = sum + 0.5f;
    return value < s.threshold ? 0.0f : value;
}

// The fractal value at (u, v, w) of a volume.
inline float Fractal3D(const Test::ImprovedNoiseReference& noise, const FractalSettings& s, float u, float v, float w)
{
    float p[4] = {u * s.aspect[0] * s.scale + s.offset[0], v * s.aspect[1] * s.scale + s.offset[1],
                  w * s.aspect[2] * s.scale + s.offset[2], (s.time + 0.5f) * s.scale};
    float sum = 0, amplitude = 0.5f;
    for (int32_t o = 0; o < s.octaves; ++o)
    {
        sum += amplitude * noise.Noise4(p);
        amplitude *= s.gain;
        for (float& c : p)
            c *= s.lacunarity;
    }
    const float value = sum + 0.5f;
    return value < s.threshold ? 0.0f : value;
}

} // namespace Halvenmark::Fwd::NoiseReference
