#include "Resource/HalfToFloat.h"

#include <cstring>

namespace Halvenmark::HalvenmarkResource {

namespace {

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = (half >> 15) & 1u;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0)
    {
        // Subnormal halves are m x 2^-24; 2^-24 is a normal float, so the
        // product is exact.
        const float magnitude = static_cast<float>(mantissa) * FromBits(0x33800000u);
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31)
        return FromBits(sign << 31 | 0xFFu << 23 | (mantissa ? 1u : 0u));
    return FromBits(sign << 31 | (exponent + 112u) << 23 | mantissa << 13);
}

} // namespace Halvenmark::HalvenmarkResource
