#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {

// The node graph's name for the engine's seeded hash range: a float in
// [min, max) that depends on the seed alone.
float RandomHashRange(uint32_t seed, float min, float max);

} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Scenegraph {

// The modifiers' hash helpers: the hash word of n scaled onto [min, max]
// (max only through single-precision loss). RandomRange hashes the counter
// and advances it by one; RandomFromSeed keeps no state.
float RandomRange(uint32_t* counter, float min, float max);
float RandomFromSeed(uint32_t seed, float min, float max);

} // namespace Halvenmark::Scenegraph
