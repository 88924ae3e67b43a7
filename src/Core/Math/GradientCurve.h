#pragma once

#include <cstdint>

namespace Halvenmark::Core {

struct GradientKey
{
    float position;
    float value;
};

// A curve of up to eight (position, value) keys with a smooth step between
// neighbours. Property code fills the fields directly; shaders receive the
// keys as 16 floats in key order.
struct GradientCurve
{
    static constexpr int kMaxKeys = 8;

    const char* name = "";
    GradientKey keys[kMaxKeys] = {};
    int32_t numKeys = 0;

    // The first key's value at or before the first position (and with fewer
    // than two keys), the last key's value beyond the last position, between
    // keys a + (b - a)·s with s = 6t^5 - 15t^4 + 10t^3.
    float Evaluate(float x) const;

    // One key: every key's position 1.0 and value the given value.
    void SetConstant(float value);

    const float* GetKeyFloats() const { return &keys[0].position; }
};

static_assert(sizeof(GradientKey[GradientCurve::kMaxKeys]) == 16 * sizeof(float));

} // namespace Halvenmark::Core
