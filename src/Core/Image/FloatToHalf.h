#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Float to half-float conversion, truncating the mantissa. Values beyond the
// half range become infinity, NaNs become 0x7C01 (sign kept), values below
// the smallest subnormal half become zero.
uint16_t FloatToHalf(float value);

} // namespace Halvenmark::Core
