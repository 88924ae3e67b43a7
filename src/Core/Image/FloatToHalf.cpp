/*
 * Picks the half's form by the float's biased exponent, highest range first, so each test relies
 * on the earlier returns.
 */
#include "Core/Image/FloatToHalf.h"

#include <cstring>

namespace Halvenmark::Core {

uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const int e = static_cast<int>((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFF;

    if (e == 255)
        return static_cast<uint16_t>(sign | (mantissa == 0 ? 0x7C00 : 0x7C01));
    if (e >= 143)
        return static_cast<uint16_t>(sign | 0x7C00);
    // Rebias from 127 to 15: 1.0 has e = 127 and gives 0x3C00.
    if (e >= 113)
        return static_cast<uint16_t>(sign | ((e - 112) << 10) | (mantissa >> 13));
    // Subnormal halves have no implicit leading one, so it is added before the shift: 2^-15 (e =
    // 112) shifts by 14 to 0x200.
    if (e >= 104)
        return static_cast<uint16_t>(sign | ((mantissa | 0x800000) >> (126 - e)));
    if (e == 103)
        return static_cast<uint16_t>(sign | 1);
    return sign;
}

} // namespace Halvenmark::Core
