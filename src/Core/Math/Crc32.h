#pragma once

#include <cstddef>
#include <cstdint>

namespace Halvenmark::Core {

// CRC with the polynomial 0x04C11DB7, most significant bit first, register
// starting at 0 and no final inversion. An empty input gives 0.
uint32_t Crc32(const void* bytes, size_t length);

// The CRC of a zero-terminated string's bytes, the terminator excluded; a
// null string counts as empty.
uint32_t Crc32String(const char* text);

} // namespace Halvenmark::Core
