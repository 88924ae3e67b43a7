/*
 * Compares ZipCrc32 with zlib's crc32 over many lengths, start offsets and starting values, and
 * checks that a checksum can be carried on from piece to piece. The input comes from seeded
 * generators, so a failure repeats.
 */
#include "Core/Zip/ZipCrc32.h"

#include <zlib.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace Halvenmark::Core {
namespace {

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(generator());
    return out;
}

uint32_t Reference(uint32_t crc, const uint8_t* data, size_t size)
{
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

TEST(ZipCrc32Test, MatchesZlibAtEveryLengthAndAlignment)
{
    // Lengths around the 16- and 64-byte folding steps, at unaligned starts
    // and from non-zero starting values.
    const std::vector<uint8_t> bytes = RandomBytes(4096 + 64, 7);
    // The furthest read ends at 15 + 300 = 315, well inside the 4160 bytes.
    for (size_t size = 0; size <= 300; ++size)
        for (size_t offset : {0, 1, 7, 15})
            for (uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u})
                ASSERT_EQ(ZipCrc32(start, bytes.data() + offset, size), Reference(start, bytes.data() + offset, size))
                    << "size " << size << " offset " << offset << " start " << start;
    EXPECT_EQ(ZipCrc32(0, bytes.data(), 4096), Reference(0, bytes.data(), 4096));
}

TEST(ZipCrc32Test, KnownValuesAndContinuation)
{
    const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
    // The published check value of CRC-32 for these nine digits.
    EXPECT_EQ(ZipCrc32(0, digits, 9), 0xCBF43926u);
    // A null pointer is accepted when the size is zero, and the starting value comes back.
    EXPECT_EQ(ZipCrc32(0, nullptr, 0), 0u);

    // Without the inversion at the start, a CRC over zeros would stay 0 whatever the length.
    const std::vector<uint8_t> zeros(1 << 16, 0);
    EXPECT_EQ(ZipCrc32(0, zeros.data(), zeros.size()), Reference(0, zeros.data(), zeros.size()));

    // Split anywhere, the pieces chain to the CRC of the whole.
    const std::vector<uint8_t> bytes = RandomBytes(100000, 3);
    const uint32_t whole = ZipCrc32(0, bytes.data(), bytes.size());
    EXPECT_EQ(whole, Reference(0, bytes.data(), bytes.size()));
    for (size_t split : {1, 63, 64, 65, 4097, 99999})
    {
        SCOPED_TRACE(split);
        // The first piece's result is the starting value of the second. At 99999 the second piece
        // is a single byte.
        EXPECT_EQ(ZipCrc32(ZipCrc32(0, bytes.data(), split), bytes.data() + split, bytes.size() - split), whole);
    }
}

} // namespace
} // namespace Halvenmark::Core
