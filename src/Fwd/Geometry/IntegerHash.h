#pragma once

#include <cstdint>

namespace Halvenmark::Fwd {

// A cheap, well-mixed hash of a 32-bit integer for CPU-side jitter: kernels
// and seeds built from it repeat exactly for the same input, on every
// machine. Pure; every bit of the input reaches every bit of the output.
constexpr uint32_t IntegerHash(uint32_t n)
{
    n ^= 0xbc602fu;
    n *= 0x9E3779B9u;
    n ^= (n >> 26) ^ (n << 6);
    n *= 0x9E3779B9u;
    n += (n >> 12) ^ (n << 5);
    return n;
}

} // namespace Halvenmark::Fwd
