#pragma once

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

} // namespace Halvenmark::Core
