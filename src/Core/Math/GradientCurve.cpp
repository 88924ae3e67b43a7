/*
 * Samples a keyed curve by finding the two keys around x and blending their values with a quintic
 * step, or fills it with one constant.
 */
#include "Core/Math/GradientCurve.h"

namespace Halvenmark::Core {

float GradientCurve::Evaluate(float x) const
{
    // Counts filled in from outside are held to the eight keys there are.
    const int count = numKeys < kMaxKeys ? numKeys : kMaxKeys;
    if (count < 2 || x <= keys[0].position)
        return keys[0].value;

    int i = 0;
    while (i < count && x >= keys[i].position)
        ++i;
    if (i == count)
        return keys[count - 1].value;

    // Here keys[i - 1].position <= x < keys[i].position, so the divisor below is above zero and t
    // starts out within 0..1.
    const GradientKey& a = keys[i - 1];
    const GradientKey& b = keys[i];
    float t = (x - a.position) / (b.position - a.position);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float s = t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
    return a.value + (b.value - a.value) * s;
}

void GradientCurve::SetConstant(float value)
{
    numKeys = 1;
    for (GradientKey& key : keys)
    {
        key.position = 1.0f;
        key.value = value;
    }
}

} // namespace Halvenmark::Core
