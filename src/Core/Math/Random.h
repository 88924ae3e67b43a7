#pragma once

#include "Core/Math/Vector.h"

#include <cstdint>

namespace Halvenmark::Core {

// The engine's shared generator: a linear congruential generator with one
// process-wide state (initially 1), so a project draws the same numbers on
// every machine. Not synchronised: main thread only.

// state = seed.
void SeedRandom(uint32_t seed);

// Steps the state and returns its bits 16..30, a value in 0..32767.
int Random();

// min + (r / 32767) (max - min): max itself is reached when r is 32767.
float RandomFloat(float min, float max);

// min + r mod (max - min + 1). An empty range (max < min) gives min.
int RandomInt(int min, int max);

// A standard normal value by the polar method; every second call returns
// the value cached by the call before it.
float RandomGaussian();

// Stateless 32-bit integer hash behind the counter-driven noises and sample
// sets: equal inputs give equal outputs on every machine.
uint32_t RandomHash(uint32_t n);
// min + (max - min) * RandomHash(seed) / 2^32: a float in [min, max) that
// depends on the seed alone. Pure; no state.
float RandomHashRange(uint32_t seed, float min, float max);

// RandomHash(c) * 2 / 2^32 - 1: a hash float in [-1, 1] that depends on c
// alone.
inline float SignedHashFloat(uint32_t c)
{
    constexpr float kTwoToMinus31 = 4.6566129e-10f;
    return static_cast<float>(RandomHash(c)) * kTwoToMinus31 - 1.0f;
}

// Hash-driven draws: each takes the caller's counter, hashes its successive
// values and advances it past them.

// Four hash floats in [lo, hi) from counter, counter + 1, ... (advances by 4).
Vector4 RandomHashVector4(uint32_t& counter, float lo, float hi);

// Uniform unit vectors by rejection from the cube [-1, 1): the counter
// advances by 3 (or 4) per attempt.
Vector3 RandomUnitVector3(uint32_t& counter);
Vector4 RandomUnitVector4(uint32_t& counter);

} // namespace Halvenmark::Core
