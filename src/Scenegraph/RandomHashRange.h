#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {

// The node graph's name for the engine's seeded hash range: a float in
// [min, max) that depends on the seed alone.
float RandomHashRange(uint32_t seed, float min, float max);

} // namespace Halvenmark::Scenegraph
