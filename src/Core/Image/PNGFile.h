#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::Core {

// A PNG file to be written: the caller's pixels, bound without ownership,
// encoded exactly in the given layout (8-bit RGBA, or grey for one channel;
// 16-bit samples are taken little-endian). Each row gets the filter whose
// output has the smallest signed magnitudes, and the rows are compressed
// at the usual default level into one data chunk. A file kept for a
// sequence of images of one size reuses its working memory.
class PNGFile
{
public:
    PNGFile();
    ~PNGFile();

    PNGFile(const PNGFile&) = delete;
    PNGFile& operator=(const PNGFile&) = delete;

    // Colour type becomes 0 (grey) for one channel, 6 (RGBA) otherwise.
    [[nodiscard]] bool SetImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitDepth,
                                uint32_t channels);

    // On entry size is the buffer's capacity; on success the file's length.
    // False when the image cannot be encoded or the file does not fit;
    // nothing is written past the capacity.
    [[nodiscard]] bool Encode(uint8_t* buffer, size_t& size) const;

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetChannels() const { return m_channels; }
    uint32_t GetBitDepth() const { return m_bitDepth; }
    uint32_t GetColourType() const { return m_colourType; }

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_channels = 0;
    uint32_t m_bitDepth = 8;
    uint32_t m_colourType = 6;
    const uint8_t* m_pixels = nullptr;
    bool m_ownsPixels = false;
    // The filtered rows and the rows the filters are tried in.
    mutable std::vector<uint8_t> m_scratch;
};

} // namespace Halvenmark::Core
