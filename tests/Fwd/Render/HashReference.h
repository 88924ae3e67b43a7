#pragma once

#include <cstdint>

namespace Halvenmark::Fwd::Test {

// The effects' 32-bit integer hash (HashUint of the random header), written
// out for the CPU side of the tests.
inline uint32_t HashUintReference(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

} // namespace Halvenmark::Fwd::Test
