#pragma once

#include <cmath>
#include <cstdint>

namespace Halvenmark::Fwd::Testing {

// A 16-bit float's value (infinities and NaNs are not expected here).
inline float HalfToFloat(uint32_t h)
{
    const uint32_t sign = (h >> 15) & 1u;
    const int32_t exponent = int32_t((h >> 10) & 31u);
    const uint32_t mantissa = h & 1023u;
    const float magnitude = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                          : std::ldexp(float(mantissa | 1024u), exponent - 25);
    return sign ? -magnitude : magnitude;
}

} // namespace Halvenmark::Fwd::Testing
