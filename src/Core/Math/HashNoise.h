#pragma once

#include "Core/Math/Vector.h"

#include <cstdint>

namespace Halvenmark::Core {

// Gradient noises whose 256-entry tables are drawn from the integer hash of
// a seed rather than from the shared generator, so constructing one never
// disturbs other users of randomness. All four use the quintic fade
// 6t^5 - 15t^4 + 10t^3 and wrap the lattice every 256 cells.

// One dimension: cosines of 256 evenly spaced angles, shuffled.
class HashNoise1
{
public:
    static constexpr int kSize = 256;

    explicit HashNoise1(uint32_t seed);

    float operator()(float x) const;

    float m_values[kSize];
};

// Two dimensions: 256 evenly spaced unit directions, shuffled.
class HashNoise2
{
public:
    static constexpr int kSize = 256;

    explicit HashNoise2(uint32_t seed);

    float operator()(float x, float y) const;

    Vector2 m_vectors[kSize];
};

// Three dimensions: 256 hash-random unit vectors, shuffled, and an identity
// permutation through which the lattice corners are hashed.
class HashNoise3
{
public:
    static constexpr int kSize = 256;

    explicit HashNoise3(uint32_t seed);

    float operator()(float x, float y, float z) const;

    Vector3 m_vectors[kSize];
    int m_permutation[kSize];
};

// Four dimensions: 256 hash-random unit vectors and a shuffled permutation.
class HashNoise4
{
public:
    static constexpr int kSize = 256;

    explicit HashNoise4(uint32_t seed);

    float operator()(float x, float y, float z, float w) const;

    Vector4 m_vectors[kSize];
    int m_permutation[kSize];
};

} // namespace Halvenmark::Core
