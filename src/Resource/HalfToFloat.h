#pragma once

#include <cstdint>

namespace Halvenmark::HalvenmarkResource {

// Widens an IEEE 754 binary16 value to a float exactly: subnormals and
// infinities keep their value, and every NaN becomes the one float NaN with
// mantissa 1 (sign kept), so cached positions compare the same however the
// half was written.
float HalfToFloat(uint16_t half);

} // namespace Halvenmark::HalvenmarkResource
