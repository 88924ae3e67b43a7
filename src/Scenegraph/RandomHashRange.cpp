/*
 * Passes its arguments straight to the Core function of the same name and returns that result.
 */
#include "Scenegraph/RandomHashRange.h"

#include "Core/Math/Random.h"

namespace Halvenmark::Scenegraph {

float RandomHashRange(uint32_t seed, float min, float max)
{
    return Core::RandomHashRange(seed, min, max);
}

} // namespace Halvenmark::Scenegraph
