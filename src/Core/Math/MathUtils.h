#pragma once

#include <cmath>

namespace Halvenmark::Core {

// The largest finite float: the "infinite" extent of empty boxes and of ray
// parameters that have no bound.
constexpr float kFloatMax = 3.4028235e38f;

// 2^-23, the float epsilon: below it a square root or a difference counts as
// zero in the quaternion code.
constexpr float kFloatEpsilon = 1.1920929e-7f;

constexpr float kPi = 3.14159265358979323846f;
// 2 pi rounded to float: one full turn in radians.
constexpr float kTwoPi = 6.2831855f;

// a when a > b, else b: equal inputs give b.
inline float Max(float a, float b) { return a > b ? a : b; }

// a when a < b, else b: equal inputs give b.
inline float Min(float a, float b) { return a < b ? a : b; }

inline float Clamp(float value, float min, float max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

// Sines, cosines and square roots are taken in double precision and rounded,
// so that results agree to the last bit with the tables shaders were tuned on.
inline float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
inline float Tan(float a) { return static_cast<float>(std::tan(static_cast<double>(a))); }
inline float Sqrt(float a) { return static_cast<float>(std::sqrt(static_cast<double>(a))); }

} // namespace Halvenmark::Core
