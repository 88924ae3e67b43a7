#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Halvenmark::Core {

// The CRC-32 of zip entries (reflected polynomial 0xEDB88320, register
// inverted before and after), continued from a previous result as zlib's
// crc32 is: ZipCrc32(ZipCrc32(0, a), b) is the CRC of a followed by b. On
// processors with carry-less multiplication the bulk of the data is folded
// 64 bytes at a time, several times faster than a table walk; checking every
// decompressed byte of a mounted archive makes that worth having.
uint32_t ZipCrc32(uint32_t crc, const uint8_t* data, size_t size);

constexpr uint32_t kZipCrc32Polynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeZipCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? kZipCrc32Polynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The byte-at-a-time table, also the traditional cipher's key schedule.
inline constexpr std::array<uint32_t, 256> kZipCrc32Table = MakeZipCrc32Table();

// One step of the bare register (no inversions) over one byte.
inline uint32_t ZipCrc32Step(uint32_t reg, uint8_t byte)
{
    return kZipCrc32Table[(reg ^ byte) & 0xFFu] ^ (reg >> 8);
}

} // namespace Halvenmark::Core
