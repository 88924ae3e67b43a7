#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Primes congruent to 3 modulo 4 (3 to 1,299,827): for such a prime p,
// squaring modulo p permutes the residues below p / 2, which is what the GPU
// index shuffles of the cloners and emitters rely on. The table is shared by
// every instance, filled on the first construction and never freed.
class PermutationPrimes
{
public:
    // The largest prime of the first 100,008, and how many primes of that
    // list are 3 modulo 4.
    static constexpr uint32_t kLargestPrime = 1299827;
    static constexpr uint32_t kPrimeCount = 100008;
    static constexpr uint32_t kTableCount = 50055;

    PermutationPrimes();

    // The largest table prime at most n: 3 for n below 3, the largest table
    // prime for n at or above it, 0 while the table is empty.
    uint32_t GetPrimeAtMost(uint32_t n) const;

    // Number of primes in the shared table (0 until the first construction).
    static uint32_t GetCount();
    static uint32_t GetPrime(uint32_t index);
};

} // namespace Halvenmark::Core
