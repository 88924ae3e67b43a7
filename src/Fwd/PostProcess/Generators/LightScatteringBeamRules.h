#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

// The light scattering beam's per-pixel rules on the CPU, the same
// arithmetic as its effect: the cone's slope, the part of a view segment
// inside the cone, the integral of 1 / r² from the light along it, the
// brightness clamp and the ordered dither. Everything is in the beam's own
// space, the light at the origin and the cone opening along -z.
class LightScatteringBeamRules
{
public:
    // The largest |slope| taken: tan(89.95°). A full angle near 180° (mod
    // 360) would make the slope, the geometry scale of 50 times it and the
    // cone test overflow.
    static constexpr float kMaxConeSlope = 1145.9156f;
    // Where an interval that leaves the far crossing behind ends.
    static constexpr float kOpenIntervalEnd = 10000.0f;
    // The closest a segment's line is taken to pass the light.
    static constexpr float kMinLineDistance = 1e-5f;

    // The slope k of the cone's side for a full opening angle in degrees:
    // tan of half the angle, periodic as tan is, but limited to
    // ±kMaxConeSlope with its sign kept.
    static float ConeSlope(float coneAngleDegrees);

    struct Interval
    {
        float t0 = 0.0f;
        float t1 = 0.0f;
        bool Empty() const { return !(t1 > t0); }
    };

    // The part of the segment from `origin` along the unit `direction` of
    // length `length` inside the nappe x² + y² = (k z)² at z < 0, clamped to
    // [0, length]; empty when the ray does not enter it.
    static Interval ConeInterval(const Core::Vector3& origin, const Core::Vector3& direction, float length,
                                 float slope);

    // ∫ 1 / r² along the ray from t0 to t1: (atan((b + l) / d) - atan(b / d)) / d
    // with b the start point's projection on the direction, l the length and
    // d the line's distance from the light (at least kMinLineDistance).
    static float Integral(const Core::Vector3& origin, const Core::Vector3& direction, const Interval& interval);

    // The brightness of a pixel: the integral times "Brightness", at least
    // 0 and at most "Max Brightness".
    static float Brightness(float integral, float brightness, float maxBrightness);

    // A channel after the 4 × 4 ordered dither at pixel (x, y): it moves by
    // less than one step of 1/256.
    static float Dither(float channel, uint32_t x, uint32_t y);

    // The effect technique of a mode (0 sphere, 1 cone) with or without the
    // geometric bounds and the depth limit. The cone's geometric technique
    // has no depth form.
    static const char* TechniqueName(bool geometricBounds, int32_t mode, bool depthTest);
};

} // namespace Halvenmark::Fwd
