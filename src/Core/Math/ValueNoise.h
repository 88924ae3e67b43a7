#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Lattice value noise: hashed values at the integer lattice points, blended
// with the cubic fade (3 - 2t) t^2; the result lies in [-1, 1].
float ValueNoise3(float x, float y, float z, int32_t seed);

// Four octaves of ValueNoise3 with seed 0, halving the amplitude as the
// frequency doubles.
float ValueNoiseFractal(float x, float y, float z);

} // namespace Halvenmark::Core
