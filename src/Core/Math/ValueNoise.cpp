/*
 * Hashes the eight lattice corners around a point and blends them along x, then y, then z, with
 * faded fractions as weights. The fractal version sums four such lookups at doubled frequencies.
 */
#include "Core/Math/ValueNoise.h"

#include "Core/Math/NoiseLattice.h"

namespace Halvenmark::Core {

namespace {

// Lattice points (i, j, k) are numbered i + 57 j + 113 k + seed.
constexpr uint32_t kStrideY = 57;
// Numbers are not unique: (57, 0, 0) and (0, 1, 0) share one, and so one hash.
constexpr uint32_t kStrideZ = 113;

// An integer hash in 0..2^31 - 1. Unsigned arithmetic gives the wrapping
// the formula is written for without signed overflow.
float CornerHash(uint32_t m)
{
    const uint32_t n = m ^ (m << 13);
    const uint32_t h = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return static_cast<float>(h);
}

float CubicFade(float t)
{
    // The slope is zero at 0 and 1, so neighbouring cells join without a crease.
    return (3.0f - 2.0f * t) * t * t;
}

} // namespace

float ValueNoise3(float x, float y, float z, int32_t seed)
{
    using NoiseLattice::Lerp;
    const NoiseLattice::Cell cx = NoiseLattice::Locate(x);
    const NoiseLattice::Cell cy = NoiseLattice::Locate(y);
    const NoiseLattice::Cell cz = NoiseLattice::Locate(z);
    const float sx = CubicFade(cx.fraction);
    const float sy = CubicFade(cy.fraction);
    const float sz = CubicFade(cz.fraction);

    // A negative seed wraps to unsigned, which the hash accepts.
    const uint32_t n = cx.index + kStrideY * cy.index + kStrideZ * cz.index + static_cast<uint32_t>(seed);
    auto layer = [&](uint32_t base) {
        const float a = Lerp(sx, CornerHash(base), CornerHash(base + 1));
        const float b = Lerp(sx, CornerHash(base + kStrideY), CornerHash(base + kStrideY + 1));
        return Lerp(sy, a, b);
    };
    const float blend = Lerp(sz, layer(n), layer(n + kStrideZ));
    constexpr float kTwoToMinus30 = 9.3132257e-10f;
    // Maps a hash of 0 to 1, 2^30 to 0 and 2^31 to -1.
    return 1.0f - blend * kTwoToMinus30;
}

float ValueNoiseFractal(float x, float y, float z)
{
    // The weights sum to 0.9375, which bounds the result.
    return 0.5f * ValueNoise3(x, y, z, 0) + 0.25f * ValueNoise3(2.0f * x, 2.0f * y, 2.0f * z, 0) +
           0.125f * ValueNoise3(4.0f * x, 4.0f * y, 4.0f * z, 0) +
           0.0625f * ValueNoise3(8.0f * x, 8.0f * y, 8.0f * z, 0);
}

} // namespace Halvenmark::Core
