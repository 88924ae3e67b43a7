#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Halvenmark::Core {

// Walks the headers of an OpenEXR file before the codec sees them. The codec
// sizes tables and buffers from header values before it knows whether the
// file can hold them, so a few hostile bytes can make it allocate and clear
// gigabytes; every size the codec would trust is bounded here by the file's
// own length and by the loader's image limits.
class EXRHeaderCheck
{
public:
    static constexpr uint32_t kMagic = 20000630;
    // Larger images or tiles are refused; the codec is given the same caps.
    static constexpr int kMaxDimension = 32768;
    static constexpr int kMaxTileDimension = 8192;

    // True when the file's headers are well formed, within the limits and
    // followed by room for their chunk-offset tables. Otherwise false, with
    // the reason in error.
    [[nodiscard]] static bool Check(const uint8_t* data, size_t size, std::string& error);
};

} // namespace Halvenmark::Core
