#pragma once

#include <cstdint>

namespace Halvenmark::Fwd::RaytracerSeed {

// The ray tracers send their effects a base seed below this prime, which
// keeps the per-texel seeds the programs add to it well inside 31 bits.
inline constexpr uint32_t kBaseSeedModulus = 151051;

// The seed of the next frame, in 32-bit wrap-around arithmetic: an xor with
// a constant, two golden-ratio multiplies with shifts folded in between, and
// a last shifted fold, so consecutive frames' seeds look unrelated.
constexpr uint32_t Next(uint32_t seed)
{
    uint32_t h = (seed ^ 0x00BC602Fu) * 0x9E3779B9u;
    h = (h ^ (h >> 26) ^ (h << 6)) * 0x9E3779B9u;
    return h + ((h >> 12) ^ (h << 5));
}

constexpr uint32_t BaseSeed(uint32_t seed) { return seed % kBaseSeedModulus; }

} // namespace Halvenmark::Fwd::RaytracerSeed
