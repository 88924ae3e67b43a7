#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {

// min + (max - min) * H(seed) / 2^32 with H the engine's integer hash: a
// float in [min, max) that depends on the seed alone. Pure; no state.
float RandomHashRange(uint32_t seed, float min, float max);

} // namespace Halvenmark::Scenegraph
