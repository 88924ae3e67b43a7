/*
 * Reads a Radiance RGBE picture from a stream into RGBA pixels of half or full float, alpha 1. The
 * header gives the size and scan direction; each scanline is then decoded, run-length coded or
 * flat, and placed so that rows run top down and left to right. Pictures shaped like a cube cross
 * are only flagged, without pixel data. The rest are expanded to floats, whose maximum decides the
 * output format. The stream is read strictly forward, so the header must be consumed before the
 * scanlines.
 */
#include "D3D11/Files/RgbeImageReader.h"

#include "Core/Image/FloatToHalf.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace Halvenmark::D3D11 {

namespace {

constexpr size_t kLineBuffer = 1024;
// The largest finite half float; the constant after it is 1.0 in that format.
constexpr float kLargestHalf = 65504.0f;
constexpr uint16_t kHalfOne = 0x3C00;
constexpr uint32_t kMaxDimension = 1u << 16;
// A four-byte old-form run marker repeats a pixel at most 255 times.
constexpr uint64_t kMaxPixelsPer4Bytes = 256;

// A header line: ends at CR, LF or a zero byte, which is not kept.
bool ReadHeaderLine(Core::Stream& stream, std::string& line)
{
    line.clear();
    for (;;)
    {
        uint8_t c = 0;
        // At the end of the stream a last line without terminator still counts; the next call then
        // fails, which ends the search loops in ReadHeader.
        if (stream.Read(&c, 1) != 1)
            return !line.empty();
        // CR LF yields the line and then an empty one, which matches no prefix and is passed over
        // by the callers' loops.
        if (c == '\r' || c == '\n' || c == 0)
            return true;
        if (line.size() + 1 >= kLineBuffer)
        {
            HM_ERROR() << "RgbeImageReader: header line longer than " << kLineBuffer - 1 << " bytes";
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The number after position pos, spaces and tabs skipped; 0 when none.
uint32_t NumberAfter(const std::string& s, size_t pos)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
        ++pos;
    uint64_t v = 0;
    // Stops once the value passes the limit, so long digit strings cannot overflow. "100000" comes
    // back as 65537, which the caller recognises as out of range.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && v <= kMaxDimension)
        v = v * 10 + uint64_t(s[pos++] - '0');
    return static_cast<uint32_t>(std::min<uint64_t>(v, kMaxDimension + 1));
}

struct Layout
{
    uint32_t width = 0;
    uint32_t height = 0;
    bool bottomUp = false;
    bool rightToLeft = false;
};

bool ReadHeader(Core::Stream& stream, Layout& layout)
{
    uint8_t magic[2];
    std::string line;
    if (stream.Read(magic, 2) != 2 || magic[0] != '#' || magic[1] != '?' || !ReadHeaderLine(stream, line))
        return false;
    if (!StartsWith(line, "RADIANCE") && !StartsWith(line, "RGBE"))
        return false;
    // Other header lines are skipped. FORMAT must come before the size line, since the search for
    // the latter starts after it.
    do
    {
        if (!ReadHeaderLine(stream, line))
            return false;
    } while (!StartsWith(line, "FORMAT"));
    if (line.compare(0, 22, "FORMAT=32-bit_rle_rgbe") != 0)
        return false;
    do
    {
        if (!ReadHeaderLine(stream, line))
            return false;
    } while (!StartsWith(line, "-Y") && !StartsWith(line, "+Y"));

    // For "-Y 512 +X 768" the height is 512 and the width 768, rows top down and pixels left to
    // right. "+Y" means bottom up, and a minus just before the X means right to left.
    const size_t x = line.find('X');
    if (x == std::string::npos)
        return false;
    layout.rightToLeft = x > 0 && line[x - 1] == '-';
    layout.bottomUp = line[0] == '+';
    layout.width = NumberAfter(line, x + 1);
    layout.height = NumberAfter(line, 2);
    if (layout.width == 0 || layout.height == 0)
        return false;
    if (layout.width > kMaxDimension || layout.height > kMaxDimension)
    {
        HM_ERROR() << "RgbeImageReader: image size " << layout.width << " x " << layout.height
                   << " is out of range";
        return false;
    }
    return true;
}

bool ReadAdaptiveScanline(Core::Stream& stream, uint8_t* scanline, uint32_t width)
{
    // Each component runs over the whole scanline before the next one.
    for (int c = 0; c < 4; ++c)
    {
        uint32_t x = 0;
        while (x < width)
        {
            uint8_t count = 0;
            if (stream.Read(&count, 1) != 1)
                return false;
            // Above 128 the count is a run: 131 followed by 7 writes 7 three times. From 1 to 128
            // it announces that many literal bytes. Zero writes nothing and the next count is
            // read.
            if (count > 128)
            {
                const uint32_t run = count - 128u;
                uint8_t value = 0;
                // Compared with the space left rather than as x + run, so nothing is written
                // beyond the scanline.
                if (run > width - x)
                {
                    HM_ERROR() << "RgbeImageReader: run past the end of a scanline";
                    return false;
                }
                if (stream.Read(&value, 1) != 1)
                    return false;
                for (uint32_t i = 0; i < run; ++i)
                    scanline[(x + i) * 4 + c] = value;
                x += run;
            }
            else if (count > 0)
            {
                uint8_t values[128];
                if (count > width - x)
                {
                    HM_ERROR() << "RgbeImageReader: run past the end of a scanline";
                    return false;
                }
                if (stream.Read(values, count) != count)
                    return false;
                for (uint32_t i = 0; i < count; ++i)
                    scanline[(x + i) * 4 + c] = values[i];
                x += count;
            }
        }
    }
    return true;
}

bool ReadFlatScanline(Core::Stream& stream, uint8_t* scanline, uint32_t width, const uint8_t first[4])
{
    // The caller has already read these four bytes to tell the two forms apart. Taking them as a
    // pixel also guarantees that a run marker has a previous pixel to repeat.
    std::memcpy(scanline, first, 4);
    uint32_t x = 1;
    while (x < width)
    {
        uint8_t px[4];
        if (stream.Read(px, 4) != 4)
            return false;
        if (px[0] == 1 && px[1] == 1 && px[2] == 1)
        {
            // Old run-length form: repeat the previous pixel.
            const uint32_t run = px[3];
            if (run > width - x)
            {
                HM_ERROR() << "RgbeImageReader: run past the end of a scanline";
                return false;
            }
            // x advances with each copy, so every step duplicates the pixel just written.
            for (uint32_t i = 0; i < run; ++i, ++x)
                std::memcpy(scanline + x * 4, scanline + (x - 1) * 4, 4);
            continue;
        }
        std::memcpy(scanline + x * 4, px, 4);
        ++x;
    }
    return true;
}

// Accepts 3:4 and 4:3 pictures whose longer side is a power of two of at least 4: 768 x 1024
// passes, as 768 * 4 = 1024 * 3.
bool IsCubeCross(uint32_t width, uint32_t height)
{
    auto powerOfTwo = [](uint32_t v) { return v >= 4 && (v & (v - 1)) == 0; };
    return (powerOfTwo(height) && uint64_t(width) * 4 == uint64_t(height) * 3) ||
           (powerOfTwo(width) && uint64_t(height) * 4 == uint64_t(width) * 3);
}

} // namespace

bool RgbeImageReader(RgbeImage& image, Core::Stream& stream)
{
    image = RgbeImage();
    Layout layout;
    if (!ReadHeader(stream, layout))
        return false;

    const uint32_t width = layout.width;
    const uint32_t height = layout.height;
    const uint64_t pixels = uint64_t(width) * height;
    // The inner minimum keeps the subtraction from wrapping if the position lies past the size.
    const uint64_t remaining = stream.GetSize() - std::min(stream.GetSize(), stream.GetPosition());
    // Rejects a size the remaining bytes could not fill, before memory is reserved for it. Each
    // byte is credited with 64 pixels: 100 bytes at width 1024 allow 7424 pixels, so 7 rows pass
    // and 8 are refused.
    if (pixels > remaining * kMaxPixelsPer4Bytes / 4 + width)
    {
        HM_ERROR() << "RgbeImageReader: file is too short for a " << width << " x " << height << " image";
        return false;
    }

    std::unique_ptr<uint8_t[]> rgbe(new (std::nothrow) uint8_t[pixels * 4]);
    std::unique_ptr<uint8_t[]> scanline(new (std::nothrow) uint8_t[size_t(width) * 4]);
    if (!rgbe || !scanline)
        return false;

    for (uint32_t s = 0; s < height; ++s)
    {
        uint8_t first[4];
        if (stream.Read(first, 4) != 4)
            return false;
        // These four bytes are either the marker of a run-length coded scanline, used up here, or
        // the first pixel of a flat one.
        const bool adaptive = first[0] == 2 && first[1] == 2 && first[2] < 128;
        const bool ok = adaptive ? ReadAdaptiveScanline(stream, scanline.get(), width)
                                 : ReadFlatScanline(stream, scanline.get(), width, first);
        if (!ok)
            return false;
        // Decoding goes through a scratch line so that both flips happen in this one place.
        const uint32_t row = layout.bottomUp ? height - 1 - s : s;
        uint8_t* out = rgbe.get() + size_t(row) * width * 4;
        if (layout.rightToLeft)
            for (uint32_t x = 0; x < width; ++x)
                std::memcpy(out + size_t(width - 1 - x) * 4, scanline.get() + size_t(x) * 4, 4);
        else
            std::memcpy(out, scanline.get(), size_t(width) * 4);
    }

    image.width = width;
    image.height = height;
    // A cross returns here with size and flag set; format, pitch and data keep the values from the
    // reset at the top.
    if (IsCubeCross(width, height))
    {
        image.cubeCross = true;
        return true;
    }

    std::unique_ptr<float[]> rgb(new (std::nothrow) float[pixels * 3]);
    if (!rgb)
        return false;
    float maximum[3] = {0, 0, 0};
    for (uint64_t i = 0; i < pixels; ++i)
    {
        const uint8_t* p = rgbe.get() + i * 4;
        float* f = rgb.get() + i * 3;
        // A zero exponent means black, whatever the other bytes hold.
        if (p[3] == 0)
        {
            f[0] = f[1] = f[2] = 0.0f;
            continue;
        }
        for (int c = 0; c < 3; ++c)
        {
            // The exponent is biased by 128 and the mantissa has 8 fraction bits, hence 136; the
            // half centres the value in its step. Bytes 128 and 129 give 128.5 / 128 = 1.0039. The
            // largest result, 255.5 * 2^119, still fits a float.
            f[c] = std::ldexp(p[c] + 0.5f, int(p[3]) - 136);
            maximum[c] = std::max(maximum[c], f[c]);
        }
    }
    std::copy(maximum, maximum + 3, image.maximum);
    // Released before the output is allocated, to lower the peak memory.
    rgbe.reset();

    // One channel at or above the half limit switches the whole image to full floats, doubling a
    // pixel from 8 to 16 bytes.
    const bool half = std::max({maximum[0], maximum[1], maximum[2]}) < kLargestHalf;
    image.format = half ? RgbeImage::kFormatHalf : RgbeImage::kFormatFloat;
    image.rowPitch = size_t(width) * (half ? 8 : 16);
    image.data.reset(new (std::nothrow) uint8_t[image.rowPitch * height]);
    if (!image.data)
        return false;
    for (uint64_t i = 0; i < pixels; ++i)
    {
        const float* f = rgb.get() + i * 3;
        if (half)
        {
            const uint16_t h[4] = {Core::FloatToHalf(f[0]), Core::FloatToHalf(f[1]), Core::FloatToHalf(f[2]),
                                   kHalfOne};
            std::memcpy(image.data.get() + i * 8, h, 8);
        }
        else
        {
            const float v[4] = {f[0], f[1], f[2], 1.0f};
            std::memcpy(image.data.get() + i * 16, v, 16);
        }
    }
    return true;
}

} // namespace Halvenmark::D3D11
