#pragma once

#include <bit>
#include <cstdint>

namespace Halvenmark::Fwd::Test {

// A float's bit pattern, for comparisons that must be exact to the bit.
inline uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

} // namespace Halvenmark::Fwd::Test
