/*
 * Decodes PPM (P6) and PFM images held in memory into rows of pixels in GPU formats.
 * ReadTextureFileInfo fills in size, format and row pitch from the header alone, while
 * ReadTextureFile calls it and then converts the samples. Both go through ReadHeader first, so a
 * refused header leaves the image untouched. Colour input is widened to four channels with a full
 * alpha, and grey float input stays single-channel.
 */
#include "D3D11/TextureFileLoader.h"

#include <cstring>
#include <cstdlib>
#include <string>

namespace Halvenmark::D3D11 {

namespace {

using Platform::Gpu::Format;

struct Header
{
    char kind = 0; // '6' for P6, 'F' colour PFM, 'f' grey PFM
    uint32_t width = 0;
    uint32_t height = 0;
    double scale = 0; // maximum value for PPM, scale and byte order for PFM
    uint64_t dataOffset = 0;
};

// Skips white space and comments; reads one token.
bool ReadToken(const uint8_t* p, uint64_t count, uint64_t& at, std::string& token)
{
    // White space can follow a comment and another comment can follow that, so both skips repeat
    // until neither applies. A '#' inside a token is kept as part of it.
    for (;;)
    {
        while (at < count && (p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n'))
            ++at;
        if (at < count && p[at] == '#')
        {
            while (at < count && p[at] != '\n')
                ++at;
            continue;
        }
        break;
    }
    token.clear();
    while (at < count && !(p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n') && token.size() < 32)
        token.push_back(char(p[at++]));
    return !token.empty();
}

bool ParseNumber(const std::string& token, double& value)
{
    // The whole token has to be a number: "12x" leaves end at the x and is refused.
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end && *end == 0;
}

bool ReadHeader(const void* bytes, uint64_t count, Header& header)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p || count < 3 || (p[0] != 'P'))
        return false;
    if (p[1] == '6')
        header.kind = '6';
    else if (p[1] == 'F' || p[1] == 'f')
        header.kind = char(p[1]);
    else
        return false;
    uint64_t at = 2;
    std::string token;
    double width = 0, height = 0;
    if (!ReadToken(p, count, at, token) || !ParseNumber(token, width) || !ReadToken(p, count, at, token) ||
        !ParseNumber(token, height) || !ReadToken(p, count, at, token) || !ParseNumber(token, header.scale))
        return false;
    // One white-space byte separates the header from the samples.
    if (at >= count)
        return false;
    // Exactly one byte is stepped over, since a first sample of 32 or 10 looks like white space
    // and must survive.
    ++at;
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        return false;
    // A PPM maximum above 255 means two bytes per sample, while the conversion reads one.
    if (header.kind == '6' && (header.scale < 1 || header.scale > 255))
        return false;
    if (header.kind != '6' && header.scale == 0)
        return false;
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.dataOffset = at;
    return true;
}

} // namespace

bool ReadTextureFileInfo(const void* bytes, uint64_t count, TextureFileImage& image)
{
    Header header;
    if (!ReadHeader(bytes, count, header))
        return false;
    image.width = header.width;
    image.height = header.height;
    image.format = header.kind == '6' ? Format::R8G8B8A8_Unorm
                   : header.kind == 'F' ? Format::R32G32B32A32_Float
                                        : Format::R32_Float;
    image.rowPitch = image.width * (header.kind == 'f' ? 4 : header.kind == 'F' ? 16 : 4);
    return true;
}

bool ReadTextureFile(const void* bytes, uint64_t count, TextureFileImage& image)
{
    Header header;
    if (!ReadHeader(bytes, count, header) || !ReadTextureFileInfo(bytes, count, image))
        return false;
    const auto* p = static_cast<const uint8_t*>(bytes) + header.dataOffset;
    const uint64_t available = count - header.dataOffset;
    const uint64_t pixelCount = uint64_t(image.width) * image.height;
    // Sized before the sample count is checked, so a false return below leaves the size, format
    // and zeroed pixels in the image.
    image.pixels.assign(size_t(image.rowPitch) * image.height, 0);
    if (header.kind == '6')
    {
        if (available < pixelCount * 3)
            return false;
        // Stretches the file's maximum to 255: with a maximum of 31, a sample of 16 gives 131.6,
        // and the added 0.5 makes the cast round it to 132.
        const double scale = 255.0 / header.scale;
        for (uint64_t i = 0; i < pixelCount; ++i)
        {
            for (int c = 0; c < 3; ++c)
            {
                const double v = p[i * 3 + c] * scale + 0.5;
                image.pixels[i * 4 + c] = uint8_t(v > 255 ? 255 : v);
            }
            image.pixels[i * 4 + 3] = 255;
        }
        return true;
    }
    const uint32_t channels = header.kind == 'F' ? 3 : 1;
    // Counts whole pixels by division: a 2 x 2 colour image needs 48 bytes, and 47 give 47 / 4 / 3
    // = 3 pixels, one short.
    if (available / 4 / channels < pixelCount)
        return false;
    // A negative scale marks little-endian samples.
    const bool littleEndian = header.scale < 0;
    const uint32_t outChannels = channels == 3 ? 4 : 1;
    auto* out = reinterpret_cast<float*>(image.pixels.data());
    for (uint32_t y = 0; y < image.height; ++y)
    {
        // PFM stores the bottom row first, so file row 0 lands in the image's last row.
        const uint32_t row = image.height - 1 - y;
        for (uint32_t x = 0; x < image.width; ++x)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                const uint8_t* s = p + ((uint64_t(y) * image.width + x) * channels + c) * 4;
                uint32_t bits = littleEndian ? (s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24)
                                             : (s[3] | s[2] << 8 | s[1] << 16 | uint32_t(s[0]) << 24);
                float value;
                std::memcpy(&value, &bits, 4);
                out[(uint64_t(row) * image.width + x) * outChannels + c] = value;
            }
            if (outChannels == 4)
                out[(uint64_t(row) * image.width + x) * 4 + 3] = 1.0f;
        }
    }
    return true;
}

} // namespace Halvenmark::D3D11
