/*
 * Converts between BMP streams and 8-bit RGBA pixels with the top row first. Load reads strictly
 * forward: header, palette for 8-bit images, then all rows in one block, which it expands to four
 * bytes per pixel. Sizes are checked before the buffers are allocated, and the members change only
 * once everything has succeeded, so a failed load keeps the previous image. Write takes pixels in
 * that same layout and emits a 24-bit file row by row without seeking.
 */
#include "Core/Image/BMPLoader.h"

#include "Core/Image/ImageLimits.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Halvenmark::Core {

namespace {

constexpr size_t kHeaderSize = 54;

// Builds the value byte by byte, so it works on any host byte order and at unaligned offsets. The
// casts come before the shifts because a high byte shifted by 24 as a signed int could overflow.
// Bytes 36 04 00 00 in hex give 0x436, or 1078.
uint32_t Little32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PutLittle32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

BMPLoader::BMPLoader() = default;
BMPLoader::~BMPLoader() = default;

bool BMPLoader::Load(Stream& stream)
{
    uint8_t header[kHeaderSize];
    const uint64_t got = stream.Read(header, kHeaderSize);
    // Tested before the length, so a short stream of some other format is reported as a wrong
    // signature and not as a truncated BMP. Only this case is logged as a warning.
    if (got >= 2 && (header[0] != 'B' || header[1] != 'M'))
    {
        HM_WARNING() << "Invalid BMP header";
        return false;
    }
    if (got != kHeaderSize)
    {
        HM_ERROR() << "BMPLoader.Load: file ends inside its header";
        return false;
    }

    const int32_t width = static_cast<int32_t>(Little32(header + 18));
    const int32_t height = static_cast<int32_t>(Little32(header + 22));
    const int bitsPerPixel = header[28] | (header[29] << 8);
    const uint32_t coloursUsed = Little32(header + 46);

    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
    {
        HM_ERROR() << "BMPLoader.Load: " << bitsPerPixel << " bits per pixel are not supported";
        return false;
    }
    // A positive height stores the rows bottom-up.
    const bool flip = height > 0;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    // The width test comes first, so no negative width reaches the unsigned product. With both
    // factors at most 31 bits wide or exactly 2^31 rows, the product times 4 still fits 64 bits.
    if (width <= 0 || rows == 0 || uint64_t(width) * rows * 4 > kMaxImageBytes)
    {
        HM_ERROR() << "BMPLoader.Load: image size " << width << " x " << height << " is out of range";
        return false;
    }

    // Zero-filled, so a pixel whose index lies past the entries read from the file becomes opaque
    // black.
    uint8_t palette[kMaxPaletteEntries * 4] = {};
    if (bitsPerPixel == 8)
    {
        // A count of zero means the full palette. The upper limit keeps the read below inside the
        // array.
        const uint32_t entries = coloursUsed == 0 ? kMaxPaletteEntries : coloursUsed;
        if (entries > kMaxPaletteEntries)
        {
            HM_ERROR() << "BMPLoader.Load: palette of " << entries << " colours has more than 256";
            return false;
        }
        if (stream.Read(palette, entries * 4) != entries * 4)
        {
            HM_ERROR() << "BMPLoader.Load: file ends inside the palette";
            return false;
        }
    }

    const uint64_t w = uint64_t(width);
    const uint64_t pixelBytes = w * uint64_t(bitsPerPixel / 8);
    // Rows are stored in multiples of 4 bytes. A 24-bit row of width 5 has 15 bytes and 1 of
    // padding; at width 4 it has 12, and the outer modulo turns 4 into 0.
    const uint64_t padding = bitsPerPixel == 32 ? 0 : (4 - pixelBytes % 4) % 4;
    const uint64_t rowBytes = pixelBytes + padding;
    const uint64_t dataBytes = rowBytes * rows;
    // The minimum keeps the subtraction from wrapping if the position lies beyond the size.
    const uint64_t remaining = stream.GetSize() - std::min(stream.GetSize(), stream.GetPosition());
    // Checked before allocating, so a short file claiming large dimensions costs no memory.
    if (dataBytes > remaining)
    {
        HM_ERROR() << "BMPLoader.Load: file ends inside the pixel data";
        return false;
    }

    // Allocation failure gives null here instead of an exception, and Load then returns false
    // without logging.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[dataBytes]);
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[w * rows * 4]);
    if (!data || !pixels)
        return false;
    if (stream.Read(data.get(), dataBytes) != dataBytes)
    {
        HM_ERROR() << "BMPLoader.Load: file ends inside the pixel data";
        return false;
    }

    for (uint64_t y = 0; y < rows; ++y)
    {
        const uint8_t* in = data.get() + y * rowBytes;
        // With 3 rows stored bottom-up, stored row 0 goes to output row 2.
        uint8_t* out = pixels.get() + (flip ? rows - 1 - y : y) * w * 4;
        for (uint64_t x = 0; x < w; ++x, out += 4)
        {
            // Palette entries and direct pixels both start with blue, green, red, so one swap
            // serves the three depths. The fourth byte is not read, and alpha is set to opaque.
            const uint8_t* bgr = bitsPerPixel == 8 ? palette + in[x] * 4 : in + x * (bitsPerPixel / 8);
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            out[3] = 255;
        }
    }

    m_width = width;
    m_height = static_cast<int32_t>(rows);
    // Describes the expanded pixels, not the depth in the file.
    m_bitsPerPixel = 32;
    m_pixels = std::move(pixels);
    return true;
}

bool BMPLoader::Write(const uint8_t* pixels, uint32_t width, uint32_t height, Stream& stream)
{
    // Fields not set below stay zero.
    uint8_t header[kHeaderSize] = {'B', 'M'};
    // The size field leaves the row padding out.
    PutLittle32(header + 2, static_cast<uint32_t>(kHeaderSize + 3ull * width * height));
    PutLittle32(header + 10, kHeaderSize);
    PutLittle32(header + 14, 40);
    PutLittle32(header + 18, width);
    // Written as a positive height, which is why the rows go out bottom-up.
    PutLittle32(header + 22, height);
    header[26] = 1;
    header[28] = 24;
    bool ok = stream.Write(header, kHeaderSize) == kHeaderSize;

    // width mod 4 equals the padding of a 24-bit row.
    const size_t padding = width % 4;
    // One buffer serves all rows; its padding bytes are never overwritten and stay zero. Width 5
    // gives 15 + 1 = 16 bytes.
    std::vector<uint8_t> row(size_t(width) * 3 + padding, 0);
    // Height 3 visits rows 2, 1, 0, and height 0 visits none. Testing ok first stops at the first
    // failed write.
    for (uint32_t y = height; ok && y-- > 0;)
    {
        const uint8_t* in = pixels + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x)
        {
            row[x * 3] = in[x * 4 + 2];
            row[x * 3 + 1] = in[x * 4 + 1];
            row[x * 3 + 2] = in[x * 4];
        }
        // A zero width makes the row empty, which counts as success without calling the stream.
        ok = row.empty() || stream.Write(row.data(), row.size()) == row.size();
    }
    if (!ok)
        HM_ERROR() << "BMPLoader.Write: the stream did not take the whole image";
    return ok;
}

} // namespace Halvenmark::Core
