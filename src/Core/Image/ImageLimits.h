#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Ceilings the image readers hold every file to, whatever its format claims.

// Bytes of a decoded image: a larger one is refused before anything is
// allocated for it.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 32;

// Entries of an indexed image's palette: one for each 8-bit index.
constexpr uint32_t kMaxPaletteEntries = 256;

} // namespace Halvenmark::Core
