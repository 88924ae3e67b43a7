/*
 * Computes on the CPU what a light scattering beam adds at a pixel. ConeSlope turns the opening
 * angle into a slope, ConeInterval cuts the view segment down to the part inside the cone,
 * Integral adds up 1 / r² over that part, and Brightness and Dither finish the value. The
 * functions keep no state, so each result depends on the arguments and the constant tables alone.
 */
#include "Fwd/PostProcess/Generators/LightScatteringBeamRules.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace LightScatteringBeamDetail {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Holds 0 to 15 once each, so Dither's (entry + 1) / 17 runs from 1/17 to 16/17 and averages one
// half.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Indexed by [geometric bounds][mode][depth test].
constexpr const char* kTechniques[2][2][2] = {
    {{"ScatterSphere", "ScatterSphereDepth"}, {"ScatterCone", "ScatterConeDepth"}},
    {{"ScatterSphereGeometry", "ScatterSphereGeometryDepth"}, {"ScatterConeGeometry", "ScatterConeGeometry"}},
};

} // namespace LightScatteringBeamDetail

float LightScatteringBeamRules::ConeSlope(float coneAngleDegrees)
{
    // 90 degrees gives tan(45°) = 1. The negated comparison below also catches a NaN slope, which
    // a plain "greater than" test would let through.
    const float slope = std::tan(float(coneAngleDegrees * LightScatteringBeamDetail::kRadiansPerDegree) * 0.5f);
    if (!(std::fabs(slope) <= kMaxConeSlope))
        return std::signbit(slope) ? -kMaxConeSlope : kMaxConeSlope;
    return slope;
}

LightScatteringBeamRules::Interval LightScatteringBeamRules::ConeInterval(const Core::Vector3& origin,
                                                                          const Core::Vector3& direction,
                                                                          float length, float slope)
{
    const Core::Vector3& o = origin;
    const Core::Vector3& u = direction;
    const float k2 = slope * slope;
    const float a = u.x * u.x + u.y * u.y - k2 * u.z * u.z;
    // These are the coefficients of a t² + b t + c = 0, found by putting origin + t * direction
    // into x² + y² = (k z)².
    const float b = 2.0f * (o.x * u.x + o.y * u.y - k2 * o.z * u.z);
    const float c = o.x * o.x + o.y * o.y - k2 * o.z * o.z;
    const float discriminant = b * b - 4.0f * a * c;
    // A ray along the cone's side (a = 0) or missing it has no pair of
    // crossings.
    if (a == 0.0f || !(discriminant >= 0.0f))
        return {};
    const float root = std::sqrt(discriminant);
    float nearT = (-b - root) / (2.0f * a);
    float farT = (-b + root) / (2.0f * a);
    if (nearT > farT)
        std::swap(nearT, farT);
    // The equation describes both nappes, so the sign of z tells which crossings lie on the wanted
    // one. From (5, 0, -2) along -x with slope 1 the roots are 3 and 7, both below, and a length
    // of 5 cuts the interval to [3, 5].
    const bool nearBelow = o.z + u.z * nearT < 0.0f;
    const bool farBelow = o.z + u.z * farT < 0.0f;
    Interval interval;
    if (nearBelow && farBelow)
        interval = {nearT, farT};
    else if (!nearBelow && farBelow)
        interval = {farT, kOpenIntervalEnd};
    else if (nearBelow && !farBelow)
        interval = {0.0f, nearT};
    else
        return {};
    interval.t0 = std::clamp(interval.t0, 0.0f, length);
    interval.t1 = std::clamp(interval.t1, 0.0f, length);
    return interval;
}

float LightScatteringBeamRules::Integral(const Core::Vector3& origin, const Core::Vector3& direction,
                                         const Interval& interval)
{
    if (interval.Empty())
        return 0.0f;
    const Core::Vector3 start = origin + direction * interval.t0;
    const float b = Core::Vector3Dot(direction, start);
    const float l = interval.t1 - interval.t0;
    // The floor on d keeps both divisions finite when the line runs through the light. From (1, 0,
    // 1) along -z over [0, 2], b is -1, l is 2 and d is 1, which gives atan(1) - atan(-1), about
    // 1.571.
    const float d = std::max((start - direction * b).Length(), kMinLineDistance);
    return (std::atan((b + l) / d) - std::atan(b / d)) / d;
}

float LightScatteringBeamRules::Brightness(float integral, float brightness, float maxBrightness)
{
    return std::min(std::max(integral * brightness, 0.0f), maxBrightness);
}

float LightScatteringBeamRules::Dither(float channel, uint32_t x, uint32_t y)
{
    // The shift stays within ±0.45 of a step, so exact multiples of 1/256 are unchanged. A channel
    // of 128.3/256 rounds to 128 at pixel (0, 0) but to 129 at (0, 3), where the offset is 16/17.
    const float offset = float(LightScatteringBeamDetail::kBayer[y % 4u][x % 4u] + 1) / 17.0f;
    // nearbyint rounds half to even in the default rounding mode, as the
    // effect's round does.
    return std::nearbyint(channel * 256.0f + offset - 0.5f) / 256.0f;
}

const char* LightScatteringBeamRules::TechniqueName(bool geometricBounds, int32_t mode, bool depthTest)
{
    // A mode other than 1 selects the sphere row, so an unexpected value can't index outside the
    // table.
    return LightScatteringBeamDetail::kTechniques[geometricBounds ? 1 : 0][mode == 1 ? 1 : 0][depthTest ? 1 : 0];
}

} // namespace Halvenmark::Fwd
