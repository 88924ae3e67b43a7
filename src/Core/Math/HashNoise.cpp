/*
 * Builds seeded lookup tables and blends them into smooth noise in one to four dimensions. Each
 * constructor fills its table, then shuffles with a counter that starts from the seed, so equal
 * seeds give equal tables. Sampling splits a coordinate into lattice cell and fraction, looks up a
 * gradient for each surrounding corner, multiplies it by the offset from that corner and
 * interpolates one axis at a time. The result is zero, up to rounding, on lattice points.
 */
#include "Core/Math/HashNoise.h"

#include "Core/Math/MathUtils.h"
#include "Core/Math/NoiseLattice.h"
#include "Core/Math/Random.h"

#include <utility>

namespace Halvenmark::Core {

namespace {

using NoiseLattice::Cell;
using NoiseLattice::Locate;
using NoiseLattice::Lerp;
using NoiseLattice::QuinticFade;

// The tables hold 256 entries, so masking is a modulo that keeps indices within 0..255.
constexpr int kMask = 255;

// Fisher-Yates driven by the hash: entry k swaps with one of 0..k.
template <typename T>
void Shuffle(T* items, int count, uint32_t& counter)
{
    for (int k = 1; k < count; ++k)
    {
        // The counter belongs to the caller and moves on by one per swap, 255 for a full table; k
        // = 1 picks 0 or 1.
        const uint32_t j = RandomHash(counter) % static_cast<uint32_t>(k + 1);
        ++counter;
        std::swap(items[k], items[j]);
    }
}

// Splits a full turn into 256 steps, so k = 64 is a quarter turn.
float Angle(int k)
{
    return kTwoPi * static_cast<float>(k) / 256.0f;
}

} // namespace

HashNoise1::HashNoise1(uint32_t seed)
{
    for (int k = 0; k < kSize; ++k)
        m_values[k] = Cos(Angle(k));
    Shuffle(m_values, kSize, seed);
}

float HashNoise1::operator()(float x) const
{
    const Cell c = Locate(x);
    const float f = c.fraction;
    const float s = QuinticFade(f);
    // Each end's slope is multiplied by the distance from that end: halfway, s = 0.5 and the
    // result is 0.25 * (left - right).
    return s * (f - 1.0f) * m_values[(c.index + 1) & kMask] + (1.0f - s) * f * m_values[c.index & kMask];
}

HashNoise2::HashNoise2(uint32_t seed)
{
    for (int k = 0; k < kSize; ++k)
        m_vectors[k] = Vector2(Cos(Angle(k)), Sin(Angle(k)));
    Shuffle(m_vectors, kSize, seed);
}

float HashNoise2::operator()(float x, float y) const
{
    const Cell cx = Locate(x);
    const Cell cy = Locate(y);
    auto corner = [&](uint32_t a, uint32_t b) {
        // The cells are summed without a permutation, so cells (3, 5) and (4, 4) both start from
        // entry 8.
        const uint32_t index = (cx.index + cy.index + a + b) & kMask;
        return Vector2Dot(m_vectors[index], Vector2(cx.fraction - a, cy.fraction - b));
    };
    const float sx = QuinticFade(cx.fraction);
    const float sy = QuinticFade(cy.fraction);
    return Lerp(sy, Lerp(sx, corner(0, 0), corner(1, 0)), Lerp(sx, corner(0, 1), corner(1, 1)));
}

HashNoise3::HashNoise3(uint32_t seed)
{
    for (int k = 0; k < kSize; ++k)
    {
        m_vectors[k] = RandomUnitVector3(seed);
        m_permutation[k] = k;
    }
    // The vectors are shuffled, not the permutation; the shuffle continues
    // from where the vector draws left the counter.
    Shuffle(m_vectors, kSize, seed);
}

float HashNoise3::operator()(float x, float y, float z) const
{
    const Cell cx = Locate(x);
    const Cell cy = Locate(y);
    const Cell cz = Locate(z);
    auto corner = [&](uint32_t a, uint32_t b, uint32_t c) {
        // As constructed, the permutation is the identity, so this chain equals the masked sum of
        // cells and offsets; the variation comes from the shuffled vectors.
        const int pi = m_permutation[(cx.index + a) & kMask];
        const int pj = m_permutation[(pi + cy.index + b) & kMask];
        const int index = m_permutation[(pj + cz.index + c) & kMask];
        return Vector3Dot(m_vectors[index], Vector3(cx.fraction - a, cy.fraction - b, cz.fraction - c));
    };
    const float sx = QuinticFade(cx.fraction);
    const float sy = QuinticFade(cy.fraction);
    const float sz = QuinticFade(cz.fraction);
    auto layer = [&](uint32_t c) {
        return Lerp(sy, Lerp(sx, corner(0, 0, c), corner(1, 0, c)), Lerp(sx, corner(0, 1, c), corner(1, 1, c)));
    };
    return Lerp(sz, layer(0), layer(1));
}

HashNoise4::HashNoise4(uint32_t seed)
{
    for (int k = 0; k < kSize; ++k)
    {
        m_vectors[k] = RandomUnitVector4(seed);
        m_permutation[k] = k;
    }
    // Here the permutation is shuffled and the vectors stay in draw order.
    Shuffle(m_permutation, kSize, seed);
}

float HashNoise4::operator()(float x, float y, float z, float w) const
{
    const Cell cx = Locate(x);
    const Cell cy = Locate(y);
    const Cell cz = Locate(z);
    const Cell cw = Locate(w);
    auto corner = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        // Each lookup feeds the next, so swapping two coordinates generally reaches a different
        // vector.
        const int pi = m_permutation[(cx.index + a) & kMask];
        const int pj = m_permutation[(pi + cy.index + b) & kMask];
        const int pk = m_permutation[(pj + cz.index + c) & kMask];
        const int index = m_permutation[(pk + cw.index + d) & kMask];
        return Vector4Dot(m_vectors[index],
                          Vector4(cx.fraction - a, cy.fraction - b, cz.fraction - c, cw.fraction - d));
    };
    const float sx = QuinticFade(cx.fraction);
    const float sy = QuinticFade(cy.fraction);
    const float sz = QuinticFade(cz.fraction);
    const float sw = QuinticFade(cw.fraction);
    // Blends the 16 corners along x first, then y, z and w.
    auto layer = [&](uint32_t c, uint32_t d) {
        return Lerp(sy, Lerp(sx, corner(0, 0, c, d), corner(1, 0, c, d)),
                    Lerp(sx, corner(0, 1, c, d), corner(1, 1, c, d)));
    };
    auto cube = [&](uint32_t d) { return Lerp(sz, layer(0, d), layer(1, d)); };
    return Lerp(sw, cube(0), cube(1));
}

} // namespace Halvenmark::Core
