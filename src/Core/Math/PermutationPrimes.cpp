#include "Core/Math/PermutationPrimes.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Halvenmark::Core {

namespace {

std::vector<uint32_t>& Table()
{
    static std::vector<uint32_t>* table = new std::vector<uint32_t>; // never freed
    return *table;
}

// The first 100,008 primes are exactly the primes up to 1,299,827, so a sieve
// to that bound yields the list; only those 3 mod 4 are kept.
void FillTable()
{
    const uint32_t limit = PermutationPrimes::kLargestPrime;
    std::vector<bool> composite(limit + 1, false);
    std::vector<uint32_t>& table = Table();
    table.reserve(PermutationPrimes::kTableCount);
    for (uint32_t n = 2; n <= limit; ++n)
    {
        if (composite[n])
            continue;
        if (n % 4 == 3)
            table.push_back(n);
        for (uint64_t m = static_cast<uint64_t>(n) * n; m <= limit; m += n)
            composite[m] = true;
    }
}

} // namespace

PermutationPrimes::PermutationPrimes()
{
    static std::once_flag filled;
    std::call_once(filled, FillTable);
}

uint32_t PermutationPrimes::GetCount()
{
    return static_cast<uint32_t>(Table().size());
}

uint32_t PermutationPrimes::GetPrime(uint32_t index)
{
    const std::vector<uint32_t>& table = Table();
    return index < table.size() ? table[index] : 0;
}

uint32_t PermutationPrimes::GetPrimeAtMost(uint32_t n) const
{
    const std::vector<uint32_t>& table = Table();
    if (table.empty())
        return 0;
    if (n >= table.back())
        return table.back();
    if (n < table.front())
        return table.front();
    // The last prime not above n: the one before the first prime above n.
    const auto above = std::upper_bound(table.begin(), table.end(), n);
    return *(above - 1);
}

} // namespace Halvenmark::Core
