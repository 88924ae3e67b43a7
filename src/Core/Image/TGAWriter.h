#pragma once

#include <cstddef>
#include <cstdint>

namespace Halvenmark::Core {

class Stream;

// Writers of TGA files: run-length encoded 32-bit (type 10) and
// uncompressed 24-bit (type 2). They keep no state; each returns false when
// the stream does not take every byte, the image writers with a report.
class TGAWriter
{
public:
    static constexpr uint8_t kTypeUncompressed = 2;
    static constexpr uint8_t kTypeRLE = 10;

    // RGBA8 rows, top row first, one row every rowPitch bytes; the file
    // holds blue, green, red, alpha.
    [[nodiscard]] static bool WriteRLE(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowPitch,
                                       Stream& stream);

    // The same file from four-byte pixels already in file order.
    [[nodiscard]] static bool WriteRLEInFileOrder(const uint8_t* pixels, uint32_t width, uint32_t height,
                                                  size_t rowPitch, Stream& stream);

    // The 18-byte header: no ID, no colour map, origin (0, 0), the low 16
    // bits of the size; 24 bits for type 2, 32 bits and eight alpha bits
    // (origin bottom-left) for type 10.
    [[nodiscard]] static bool WriteHeader(uint8_t type, uint32_t width, uint32_t height, Stream& stream);

private:
    static bool WriteRLEPackets(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowPitch,
                                bool swapRedBlue, Stream& stream);
};

} // namespace Halvenmark::Core
