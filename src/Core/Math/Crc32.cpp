/*
 * Computes a checksum one byte at a time through a 256-entry table built at compile time, so an
 * input byte costs one lookup instead of eight shift steps.
 */
#include "Core/Math/Crc32.h"

#include <array>
#include <cstring>

namespace Halvenmark::Core {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

// T[i] is the CRC of the single byte i.
constexpr std::array<uint32_t, 256> BuildTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : (c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = BuildTable();

} // namespace

uint32_t Crc32(const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t crc = 0;
    if (!p)
        return crc;
    // The register's top byte, combined with the input byte, picks the entry. From a zero
    // register, byte 0x01 gives kTable[1] = 0x04C11DB7, while leading zero bytes leave it at 0.
    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ kTable[(crc >> 24) ^ p[i]];
    return crc;
}

uint32_t Crc32String(const char* text)
{
    if (!text)
        return 0;
    return Crc32(text, std::strlen(text));
}

} // namespace Halvenmark::Core
