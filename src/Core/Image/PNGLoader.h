#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Core/Image/PNGInflater.h"

namespace Halvenmark::Core {

class Stream;

// Reads a PNG file into one of a few layouts that map straight onto texture
// formats: 8-bit grey, grey and alpha, RGBA (alpha filled in for RGB and
// taken from the transparency table for palettes), each also with 16-bit
// samples, which are held little-endian in memory.
class PNGLoader
{
public:
    PNGLoader();
    ~PNGLoader();

    PNGLoader(const PNGLoader&) = delete;
    PNGLoader& operator=(const PNGLoader&) = delete;

    // Reads one PNG file from the stream's current position. With a
    // destination the rows are decoded straight into it, top row first, one
    // row every rowPitch bytes (the pitch must then hold a row); bytes
    // between rows are left alone. After a failed decode the destination
    // holds whatever was written before the failure. The compressed data is
    // read from the stream as it is inflated, never held whole.
    [[nodiscard]] bool Load(Stream& stream, uint8_t* destination = nullptr, size_t rowPitch = 0);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    // 8 x the bytes of one output pixel: 8, 16, 32 or 64.
    uint32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    // 1, 2 or 4.
    uint32_t GetChannels() const { return m_channels; }
    // The decoded image, owned by the loader. After a load into a caller's
    // buffer the loader's copy is made from that buffer on the first call,
    // which therefore must still hold the rows then.
    const uint8_t* GetPixels() const;
    size_t GetPixelBytes() const { return size_t(m_width) * m_height * (m_bitsPerPixel / 8); }

private:
    struct Header;

    [[nodiscard]] bool ReadHeaderChunks(Stream& stream, Header& header);
    [[nodiscard]] bool DecodeImage(Stream& stream, const Header& header, uint8_t* destination, size_t rowPitch);

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bitsPerPixel = 0;
    uint32_t m_channels = 0;
    // Buffers are kept between loads, so that a loader decoding a sequence
    // of frames of one size allocates once. The pixels are filled on demand
    // after a load into a caller's buffer (m_destination).
    mutable std::unique_ptr<uint8_t[]> m_pixels;
    mutable size_t m_pixelCapacity = 0;
    mutable const uint8_t* m_destination = nullptr;
    size_t m_destinationPitch = 0;
    std::unique_ptr<uint8_t[]> m_rows;
    size_t m_rowsCapacity = 0;
    PNGInflater m_inflater;
};

} // namespace Halvenmark::Core
