#include "Resource/LightWave/LWObject.h"

#include <cmath>

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

float PitchOfVertical(float y)
{
    if (y > 0.0f)
        return kHalfPi;
    if (y < 0.0f)
        return -kHalfPi;
    return 0.0f;
}

} // namespace

void LWHeadingPitch(float x, float y, float z, float& heading, float& pitch)
{
    if (x == 0.0f && z == 0.0f)
    {
        heading = 0.0f;
        pitch = PitchOfVertical(y);
        return;
    }
    if (z == 0.0f)
        heading = x < 0.0f ? kHalfPi : -kHalfPi;
    else if (z < 0.0f)
        heading = kPi - std::atan(x / z);
    else
        heading = -std::atan(x / z);

    const float across = std::sqrt(x * x + z * z);
    pitch = across == 0.0f ? PitchOfVertical(y) : std::atan(y / across);
}

} // namespace Halvenmark::HalvenmarkResource
