#include "Scenegraph/RandomHashRange.h"

#include "Core/Math/Random.h"

namespace Halvenmark::Scenegraph {

float RandomHashRange(uint32_t seed, float min, float max)
{
    constexpr float kTwoToMinus32 = 2.3283064e-10f;
    return min + (max - min) * static_cast<float>(Core::RandomHash(seed)) * kTwoToMinus32;
}

} // namespace Halvenmark::Scenegraph
