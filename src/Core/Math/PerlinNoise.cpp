#include "Core/Math/PerlinNoise.h"

#include "Core/Math/MathUtils.h"
#include "Core/Math/NoiseLattice.h"
#include "Core/Math/Random.h"

#include <cmath>
#include <utility>

namespace Halvenmark::Core {

namespace {

using NoiseLattice::Lerp;

constexpr int kTableMask = PerlinNoise::kTableSize - 1;
// Shifts the lattice so that small negative coordinates truncate like
// positive ones.
constexpr float kOffset = 4096.0f;

// The lattice cell and the offsets into it along one axis.
struct Axis
{
    int b0;
    int b1;
    float r0;
    float r1;
    float fade;
};

Axis Setup(float coordinate)
{
    const float t = coordinate + kOffset;
    // The integer part truncates toward zero. Converting a float beyond the
    // 64-bit range (or NaN) is undefined; such coordinates have no
    // fractional part left, so they sit on a lattice point.
    constexpr float kInt64Range = 9.2233715e18f;
    int64_t whole = 0;
    float fraction = 0.0f;
    if (std::fabs(t) < kInt64Range)
    {
        whole = static_cast<int64_t>(t);
        fraction = t - static_cast<float>(whole);
    }
    Axis a;
    a.b0 = static_cast<int>(whole & kTableMask);
    a.b1 = (a.b0 + 1) & kTableMask;
    a.r0 = fraction;
    a.r1 = a.r0 - 1.0f;
    a.fade = a.r0 * a.r0 * (3.0f - 2.0f * a.r0);
    return a;
}

// The permuted lattice indices of the four corners of an x-y cell, where
// the z and w axes add their own offsets.
struct Corners
{
    int b00;
    int b10;
    int b01;
    int b11;
};

Corners CornersOf(const int* permutation, const Axis& ax, const Axis& ay)
{
    const int i = permutation[ax.b0];
    const int j = permutation[ax.b1];
    return Corners{permutation[i + ay.b0], permutation[j + ay.b0], permutation[i + ay.b1], permutation[j + ay.b1]};
}

// ((r AND 0x1FF) - 256) / 256 from one draw of the shared generator.
float GradientComponent()
{
    return static_cast<float>((Random() & 0x1FF) - 256) / 256.0f;
}

// A gradient whose components all drew 0 stays the zero vector rather than
// becoming NaN.
template <int N>
void Normalise(float (&v)[N])
{
    float lengthSquared = 0.0f;
    for (int i = 0; i < N; ++i)
        lengthSquared += v[i] * v[i];
    const float length = Sqrt(lengthSquared);
    if (length == 0.0f)
        return;
    for (int i = 0; i < N; ++i)
        v[i] /= length;
}

template <int N>
void Copy(const float (&from)[N], float (&to)[N])
{
    for (int i = 0; i < N; ++i)
        to[i] = from[i];
}

} // namespace

void PerlinNoise::SetOctaves(unsigned octaves)
{
    if (octaves >= 1 && octaves <= 32)
        m_octaves = octaves;
}

void PerlinNoise::Init(uint32_t seed)
{
    SeedRandom(seed);
    // Ten draws per entry, in this order; the tables depend on it.
    for (int i = 0; i < kTableSize; ++i)
    {
        m_permutation[i] = i;
        m_gradient1[i] = GradientComponent();
        for (float& c : m_gradient2[i])
            c = GradientComponent();
        Normalise(m_gradient2[i]);
        for (float& c : m_gradient3[i])
            c = GradientComponent();
        Normalise(m_gradient3[i]);
        for (float& c : m_gradient4[i])
            c = GradientComponent();
        Normalise(m_gradient4[i]);
    }

    for (int i = kTableSize - 1; i > 0; --i)
    {
        const int j = Random() & kTableMask;
        std::swap(m_permutation[i], m_permutation[j]);
    }

    for (int i = 0; i < kTableSize + 2; ++i)
    {
        m_permutation[kTableSize + i] = m_permutation[i];
        m_gradient1[kTableSize + i] = m_gradient1[i];
        Copy(m_gradient2[i], m_gradient2[kTableSize + i]);
        Copy(m_gradient3[i], m_gradient3[kTableSize + i]);
        Copy(m_gradient4[i], m_gradient4[kTableSize + i]);
    }
}

float PerlinNoise::Noise1(float x) const
{
    const Axis ax = Setup(x);
    const float u = ax.r0 * m_gradient1[m_permutation[ax.b0]];
    const float v = ax.r1 * m_gradient1[m_permutation[ax.b1]];
    return Lerp(ax.fade, u, v);
}

float PerlinNoise::Noise2(float x, float y) const
{
    const Axis ax = Setup(x);
    const Axis ay = Setup(y);
    const auto [b00, b10, b01, b11] = CornersOf(m_permutation, ax, ay);

    auto at = [this](int index, float rx, float ry) {
        const float* q = m_gradient2[index];
        return rx * q[0] + ry * q[1];
    };
    const float a = Lerp(ax.fade, at(b00, ax.r0, ay.r0), at(b10, ax.r1, ay.r0));
    const float b = Lerp(ax.fade, at(b01, ax.r0, ay.r1), at(b11, ax.r1, ay.r1));
    return Lerp(ay.fade, a, b);
}

float PerlinNoise::Noise3(float x, float y, float z) const
{
    const Axis ax = Setup(x);
    const Axis ay = Setup(y);
    const Axis az = Setup(z);
    const auto [b00, b10, b01, b11] = CornersOf(m_permutation, ax, ay);

    auto at = [this](int index, float rx, float ry, float rz) {
        const float* q = m_gradient3[index];
        return rx * q[0] + ry * q[1] + rz * q[2];
    };
    // One z layer: x innermost, then y.
    auto layer = [&](int bz, float rz) {
        const float a = Lerp(ax.fade, at(b00 + bz, ax.r0, ay.r0, rz), at(b10 + bz, ax.r1, ay.r0, rz));
        const float b = Lerp(ax.fade, at(b01 + bz, ax.r0, ay.r1, rz), at(b11 + bz, ax.r1, ay.r1, rz));
        return Lerp(ay.fade, a, b);
    };
    return Lerp(az.fade, layer(az.b0, az.r0), layer(az.b1, az.r1));
}

float PerlinNoise::Noise4(float x, float y, float z, float w) const
{
    const Axis ax = Setup(x);
    const Axis ay = Setup(y);
    const Axis az = Setup(z);
    const Axis aw = Setup(w);
    const auto [b00, b10, b01, b11] = CornersOf(m_permutation, ax, ay);

    // The lattice ignores w: each corner's gradient is dotted once with each
    // of the two w offsets, and the two cubes are blended last.
    auto at = [this](int index, float rx, float ry, float rz, float rw) {
        const float* q = m_gradient4[index];
        return rx * q[0] + ry * q[1] + rz * q[2] + rw * q[3];
    };
    auto cube = [&](float rw) {
        auto layer = [&](int bz, float rz) {
            const float a = Lerp(ax.fade, at(b00 + bz, ax.r0, ay.r0, rz, rw), at(b10 + bz, ax.r1, ay.r0, rz, rw));
            const float b = Lerp(ax.fade, at(b01 + bz, ax.r0, ay.r1, rz, rw), at(b11 + bz, ax.r1, ay.r1, rz, rw));
            return Lerp(ay.fade, a, b);
        };
        return Lerp(az.fade, layer(az.b0, az.r0), layer(az.b1, az.r1));
    };
    return Lerp(aw.fade, cube(aw.r0), cube(aw.r1));
}

float PerlinNoise::Fractal1D(float x) const
{
    float sum = 0.0f;
    float scale = 1.0f;
    for (unsigned o = 0; o < m_octaves; ++o)
    {
        sum += Noise1(x) / scale;
        scale *= m_alpha;
        x *= m_beta;
    }
    return sum;
}

float PerlinNoise::Fractal2D(float x, float y) const
{
    float sum = 0.0f;
    float scale = 1.0f;
    for (unsigned o = 0; o < m_octaves; ++o)
    {
        sum += Noise2(x, y) / scale;
        scale *= m_alpha;
        x *= m_beta;
        y *= m_beta;
    }
    return sum;
}

float PerlinNoise::Fractal3D(float x, float y, float z) const
{
    float sum = 0.0f;
    float scale = 1.0f;
    for (unsigned o = 0; o < m_octaves; ++o)
    {
        sum += Noise3(x, y, z) / scale;
        scale *= m_alpha;
        x *= m_beta;
        y *= m_beta;
        z *= m_beta;
    }
    return sum;
}

float PerlinNoise::Fractal4D(float x, float y, float z, float w) const
{
    float sum = 0.0f;
    float scale = 1.0f;
    for (unsigned o = 0; o < m_octaves; ++o)
    {
        sum += Noise4(x, y, z, w) / scale;
        scale *= m_alpha;
        x *= m_beta;
        y *= m_beta;
        z *= m_beta;
        w *= m_beta;
    }
    return sum;
}

} // namespace Halvenmark::Core
