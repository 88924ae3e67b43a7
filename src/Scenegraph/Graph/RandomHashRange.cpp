#include "Scenegraph/Graph/RandomHashRange.h"

#include "Core/Math/Random.h"

namespace Halvenmark::Scenegraph {

float RandomHashRange(uint32_t seed, float min, float max)
{
    return Core::RandomHashRange(seed, min, max);
}

} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Scenegraph {

namespace {

float ScaledHash(uint32_t n, float min, float max)
{
    constexpr float kTwoToMinus32 = 2.3283064e-10f;
    // Kept in this order in single precision: table-driven consumers rely
    // on the exact values.
    return static_cast<float>(Core::RandomHash(n)) * (max - min) * kTwoToMinus32 + min;
}

} // namespace

float RandomRange(uint32_t* counter, float min, float max)
{
    const uint32_t n = *counter;
    *counter = n + 1;
    return ScaledHash(n, min, max);
}

float RandomFromSeed(uint32_t seed, float min, float max)
{
    return ScaledHash(seed, min, max);
}

} // namespace Halvenmark::Scenegraph
