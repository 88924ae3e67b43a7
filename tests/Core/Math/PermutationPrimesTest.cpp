/*
 * Checks the table of primes that leave 3 modulo 4, first through its static accessors and then
 * through the search for the largest entry not above a limit.
 */
#include "Core/Math/PermutationPrimes.h"

#include <gtest/gtest.h>

namespace Halvenmark::Core {
namespace {

TEST(PermutationPrimesTest, TableHoldsThePrimesThreeModFour)
{
    PermutationPrimes primes;
    ASSERT_EQ(PermutationPrimes::GetCount(), PermutationPrimes::kTableCount);
    EXPECT_EQ(PermutationPrimes::GetPrime(0), 3u);
    // 5, 13 and 17 leave 1 modulo 4 and are skipped, so index 4 holds 23.
    EXPECT_EQ(PermutationPrimes::GetPrime(4), 23u);
    EXPECT_EQ(PermutationPrimes::GetPrime(PermutationPrimes::kTableCount - 1), 1299827u);
    EXPECT_EQ(PermutationPrimes::GetPrime(PermutationPrimes::kTableCount), 0u);
    for (uint32_t i = 0; i < PermutationPrimes::GetCount(); ++i)
    {
        ASSERT_EQ(PermutationPrimes::GetPrime(i) % 4, 3u);
        if (i > 0)
        {
            ASSERT_GT(PermutationPrimes::GetPrime(i), PermutationPrimes::GetPrime(i - 1));
        }
    }

    // A second instance shares the table.
    PermutationPrimes again;
    EXPECT_EQ(PermutationPrimes::GetCount(), PermutationPrimes::kTableCount);
}

TEST(PermutationPrimesTest, PrimeAtMostFindsTheLargestNotAboveN)
{
    PermutationPrimes primes;
    struct Case
    {
        uint32_t n;
        uint32_t prime;
    };
    // No entry lies below 3, so 0 and 2 give 3, which is above n. For 100, 97 and 89 leave 1
    // modulo 4, so the answer is 83.
    const Case cases[] = {
        {0, 3},           {2, 3},           {3, 3},           {6, 3},
        {7, 7},           {100, 83},        {1000, 991},      {65536, 65519},
        {1299826, 1299811}, {1299827, 1299827}, {1299828, 1299827}, {0xFFFFFFFFu, 1299827},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(primes.GetPrimeAtMost(c.n), c.prime);
    }
}

} // namespace
} // namespace Halvenmark::Core
