#pragma once

#include <cstdint>
#include <memory>

namespace Halvenmark::Core {

class Stream;

// Reads 8-, 24- and 32-bit uncompressed BMP files into RGBA8 rows (alpha
// 255, top row first) and writes 24-bit bottom-up BMP files.
class BMPLoader
{
public:
    BMPLoader();
    ~BMPLoader();

    BMPLoader(const BMPLoader&) = delete;
    BMPLoader& operator=(const BMPLoader&) = delete;

    [[nodiscard]] bool Load(Stream& stream);

    // Writes RGBA8 rows (top row first) as a 24-bit BMP. False, with a
    // report, when the stream does not take every byte.
    [[nodiscard]] static bool Write(const uint8_t* pixels, uint32_t width, uint32_t height, Stream& stream);

    int32_t GetWidth() const { return m_width; }
    // The row count.
    int32_t GetHeight() const { return m_height; }
    int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    const uint8_t* GetPixels() const { return m_pixels.get(); }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitsPerPixel = 0;
    std::unique_ptr<uint8_t[]> m_pixels;
};

} // namespace Halvenmark::Core
