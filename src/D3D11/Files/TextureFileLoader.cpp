/*
 * Recognises PPM, PFM, DDS, JPEG, GIF and TIFF files in memory and turns them into a
 * TextureFileImage. Each format has a header reader that fills in size, format and pitch, and a
 * pixel reader that runs it again before filling the pixels. ReadTextureFileInfo stops after the
 * headers; ReadTextureFile probes them in the same order and calls the matching pixel reader. File
 * contents are checked against the byte count before stored samples are copied, and formats that
 * need a decoder are first held to a limit on decoded size.
 */
#include "D3D11/Files/TextureFileLoader.h"

#include "Base/LogMessage.h"
#include "Core/Image/JPEGFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Halvenmark::D3D11 {

using Platform::Gpu::Format;

namespace {

// Parsed by ReadHeader for both PNM readers. For PFM only the sign of scale matters to the
// decoder, which takes the byte order from it.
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
    // Loops because a comment may be followed by more white space or another comment; leaves `at`
    // on the first byte of a token or at the end of the data.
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
    // Stops at 32 characters, so the rest of an overlong token is returned by the next call. The
    // white space after the token is not consumed, which ReadHeader relies on.
    while (at < count && !(p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n') && token.size() < 32)
        token.push_back(char(p[at++]));
    return !token.empty();
}

bool ParseNumber(const std::string& token, double& value)
{
    // The whole token must be a number: "640x" is refused because parsing stops at the x.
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
    // Steps over exactly one byte. Skipping all white space here would swallow leading samples
    // that happen to have the value of a space or a line break.
    ++at;
    if (width < 1 || height < 1 || width > kMaxTextureFileSide || height > kMaxTextureFileSide)
        return false;
    // A maximum above 255 would mean two-byte samples, which the one-byte loop in ReadPnm cannot
    // read.
    if (header.kind == '6' && (header.scale < 1 || header.scale > 255))
        return false;
    // A scale of zero has no sign to give the byte order.
    if (header.kind != '6' && header.scale == 0)
        return false;
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.dataOffset = at;
    return true;
}

bool ReadPnmInfo(const void* bytes, uint64_t count, TextureFileImage& image)
{
    Header header;
    if (!ReadHeader(bytes, count, header))
        return false;
    image.width = header.width;
    image.height = header.height;
    image.format = header.kind == '6' ? Format::R8G8B8A8_Unorm
                   : header.kind == 'F' ? Format::R32G32B32A32_Float
                                        : Format::R32_Float;
    // Colour PFM gains a fourth float for alpha, so a row of 100 pixels takes 1600 bytes; the
    // other two kinds take 4 bytes a pixel, 400.
    image.rowPitch = image.width * (header.kind == 'f' ? 4 : header.kind == 'F' ? 16 : 4);
    return true;
}

bool ReadPnm(const void* bytes, uint64_t count, TextureFileImage& image)
{
    // The header is parsed here for the scale and the data offset, and again by ReadPnmInfo for
    // the image's fields.
    Header header;
    if (!ReadHeader(bytes, count, header) || !ReadPnmInfo(bytes, count, image))
        return false;
    const auto* p = static_cast<const uint8_t*>(bytes) + header.dataOffset;
    const uint64_t available = count - header.dataOffset;
    const uint64_t pixelCount = uint64_t(image.width) * image.height;
    // The 0 for PPM is never used as a divisor, because the check below takes its other branch for
    // that kind. Dividing the available bytes avoids a product that could overflow: a 2 x 2 colour
    // PFM needs 48 bytes, and 47 / 4 / 3 gives 3, fewer than its 4 pixels.
    const uint32_t channels = header.kind == 'F' ? 3 : header.kind == 'f' ? 1 : 0;
    // The samples must all be in the file before their image is allocated.
    if (header.kind == '6' ? available / 3 < pixelCount : available / 4 / channels < pixelCount)
        return false;
    image.pixels.assign(size_t(image.rowPitch) * image.height, 0);
    if (header.kind == '6')
    {
        // Stretches samples to 0..255 and rounds: with a maximum of 15 the factor is 17, so 7
        // becomes 119. A sample above the stated maximum is clamped, since 16 would give 272.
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
    // A negative scale marks little-endian samples.
    const bool littleEndian = header.scale < 0;
    const uint32_t outChannels = channels == 3 ? 4 : 1;
    auto* out = reinterpret_cast<float*>(image.pixels.data());
    for (uint32_t y = 0; y < image.height; ++y)
    {
        // PFM stores the bottom row first; in an image 4 rows high, file row 0 lands in row 3.
        const uint32_t row = image.height - 1 - y;
        for (uint32_t x = 0; x < image.width; ++x)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                const uint8_t* s = p + ((uint64_t(y) * image.width + x) * channels + c) * 4;
                uint32_t bits = littleEndian ? (s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24)
                                             : (s[3] | s[2] << 8 | s[1] << 16 | uint32_t(s[0]) << 24);
                float value;
                // Copies the bits, since reading the integer through a float pointer would break
                // the aliasing rules.
                std::memcpy(&value, &bits, 4);
                out[(uint64_t(row) * image.width + x) * outChannels + c] = value;
            }
            if (outChannels == 4)
                out[(uint64_t(row) * image.width + x) * 4 + 3] = 1.0f;
        }
    }
    return true;
}


// Builds a little-endian value byte by byte, so p needs no alignment and the host's byte order
// does not matter. The caller must have checked that four bytes are there.
uint32_t Read32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// ---- DDS: the top level of a 2D texture -------------------------------------

constexpr uint32_t kDdsHeaderSize = 4 + 124;
constexpr uint32_t kDdsPixelFormatFourCC = 0x4;
constexpr uint32_t kDdsPixelFormatRgb = 0x40;

// Packs the characters in the order Read32 loads them, so "DXT1" becomes 0x31545844 and compares
// directly with a header field.
uint32_t FourCC(const char* code)
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// Tests numeric ranges, so Format has to keep the DXGI numbering. ReadDdsHeader depends on the
// same numbering when it casts a file's value to Format.
bool IsBlockCompressed(Format format)
{
    const uint32_t f = uint32_t(format);
    return (f >= 70 && f <= 84) || (f >= 94 && f <= 99);
}

// Valid only for formats IsBlockCompressed accepts; anything else would also get 16.
uint32_t BlockBytes(Format format)
{
    const uint32_t f = uint32_t(format);
    return (f >= 70 && f <= 72) || (f >= 79 && f <= 81) ? 8 : 16;
}

// Bytes per texel of the uncompressed formats a DDS may name; 0 for others.
uint32_t TexelBytes(Format format)
{
    // Also serves as the list of accepted uncompressed formats: ReadDdsHeader refuses a format
    // that gets 0 here and is not block-compressed.
    switch (format)
    {
    case Format::R32G32B32A32_Float: case Format::R32G32B32A32_Uint: return 16;
    case Format::R16G16B16A16_Float: case Format::R16G16B16A16_Unorm: case Format::R32G32_Float: return 8;
    case Format::R8G8B8A8_Unorm: case Format::R8G8B8A8_Unorm_Srgb: case Format::B8G8R8A8_Unorm:
    case Format::R10G10B10A2_Unorm: case Format::R11G11B10_Float: case Format::R32_Float:
    case Format::R16G16_Float: case Format::R16G16_Unorm: return 4;
    case Format::R16_Float: case Format::R16_Unorm: case Format::R8G8_Unorm: return 2;
    case Format::R8_Unorm: case Format::A8_Unorm: return 1;
    default: return 0;
    }
}

// Header fields past the pixel format: the surface flags, the mip count, the
// second caps word; in the extended header the resource dimension, misc
// flags and array size.
constexpr uint32_t kDdsFlagsAt = 8;
constexpr uint32_t kDdsMipCountAt = 28;
// Offsets count from the start of the file, hence the 4 for the magic word.
constexpr uint32_t kDdsCaps2At = 4 + 108;
constexpr uint32_t kDdsFlagMipCount = 0x20000;
constexpr uint32_t kDdsCaps2Cube = 0x200;
// Six bits, one for each face of a cube.
constexpr uint32_t kDdsCaps2AllFaces = 0xFC00;
constexpr uint32_t kDdsCaps2Volume = 0x200000;
constexpr uint32_t kDx10DimensionTexture2D = 3;
constexpr uint32_t kDx10MiscTextureCube = 0x4;
// Bounds before anything is allocated: Direct3D 11's own limits.
constexpr uint32_t kMaxDdsSide = kMaxTextureFileSide;
constexpr uint32_t kMaxDdsSlices = 2048;
// Enough for a full chain from 16384 down to 1, and small enough to keep the shifts by level in
// ReadDds well defined.
constexpr uint32_t kMaxDdsLevels = 15;

// What ReadDds needs to find and convert the pixels but the caller's image does not carry.
struct DdsLayout
{
    uint64_t dataOffset = 0;
    uint32_t levels = 1;   // stored per slice; only the first is read
    bool swizzle = false;  // 32-bit blue-first texels, turned into RGBA
};

// Small levels still take a whole block: BC1 needs 32 bytes for 5 x 5 texels (2 x 2 blocks) and 8
// bytes for 1 x 1.
uint64_t DdsLevelBytes(Format format, uint32_t width, uint32_t height)
{
    if (IsBlockCompressed(format))
        return uint64_t((width + 3) / 4) * BlockBytes(format) * ((height + 3) / 4);
    return uint64_t(width) * TexelBytes(format) * height;
}

// The format of a header without the extended part: four-character codes
// and 32-bit RGB masks.
Format LegacyDdsFormat(const uint8_t* pf, bool& swizzle)
{
    // pf points at the pixel format block, with its flags at 4, the code at 8, the bit count at 12
    // and the red mask at 16. A four-character code takes precedence over masks.
    const uint32_t pfFlags = Read32(pf + 4);
    const uint32_t fourCC = Read32(pf + 8);
    if (pfFlags & kDdsPixelFormatFourCC)
    {
        if (fourCC == FourCC("DXT1"))
            return Format::BC1_Unorm;
        if (fourCC == FourCC("DXT3"))
            return Format::BC2_Unorm;
        if (fourCC == FourCC("DXT5"))
            return Format::BC3_Unorm;
        if (fourCC == FourCC("ATI1") || fourCC == FourCC("BC4U"))
            return Format::BC4_Unorm;
        if (fourCC == FourCC("ATI2") || fourCC == FourCC("BC5U"))
            return Format::BC5_Unorm;
        if (fourCC == 113)
            return Format::R16G16B16A16_Float;
        if (fourCC == 116)
            return Format::R32G32B32A32_Float;
        return Format::Unknown;
    }
    if ((pfFlags & kDdsPixelFormatRgb) && Read32(pf + 12) == 32)
    {
        const uint32_t redMask = Read32(pf + 16);
        if (redMask == 0x000000FF)
            return Format::R8G8B8A8_Unorm;
        if (redMask == 0x00FF0000)
        {
            // Reports RGBA although the file is blue first, because ReadDds exchanges the bytes;
            // the info call and the full read thus agree on the format.
            swizzle = true;
            return Format::R8G8B8A8_Unorm;
        }
    }
    return Format::Unknown;
}

bool ReadDdsHeader(const uint8_t* p, uint64_t count, TextureFileImage& image, DdsLayout& layout)
{
    if (count < kDdsHeaderSize || std::memcmp(p, "DDS ", 4) != 0 || Read32(p + 4) != 124)
        return false;
    // Stored before validation, so a false return can leave changed sizes in image.
    // ReadTextureFile passes a separate probe for this reason among others.
    image.height = Read32(p + 12);
    image.width = Read32(p + 16);
    const uint8_t* pf = p + 4 + 72;
    layout = DdsLayout{};
    layout.dataOffset = kDdsHeaderSize;
    // The count is trusted only when its flag is set, and a stored 0 is read as one level.
    if (Read32(p + kDdsFlagsAt) & kDdsFlagMipCount)
        layout.levels = std::max(1u, Read32(p + kDdsMipCountAt));
    const uint32_t caps2 = Read32(p + kDdsCaps2At);
    Format format = Format::Unknown;
    uint32_t slices = 1;
    bool cube = false;
    if ((Read32(pf + 4) & kDdsPixelFormatFourCC) && Read32(pf + 8) == FourCC("DX10"))
    {
        // The extended header adds five 32-bit fields, 20 bytes, which also move the start of the
        // pixels.
        if (count < kDdsHeaderSize + 20)
            return false;
        format = Format(Read32(p + kDdsHeaderSize));
        if (Read32(p + kDdsHeaderSize + 4) != kDx10DimensionTexture2D)
            return false;
        cube = (Read32(p + kDdsHeaderSize + 8) & kDx10MiscTextureCube) != 0;
        const uint32_t arraySize = Read32(p + kDdsHeaderSize + 12);
        if (arraySize < 1 || arraySize > kMaxDdsSlices)
            return false;
        // For cubes the file counts whole cubes. arraySize was bounded just above, so the product
        // cannot overflow, and the slice limit below then allows at most 341 cubes, 2046 slices.
        slices = cube ? arraySize * 6 : arraySize;
        layout.dataOffset += 20;
    }
    else
    {
        if (caps2 & kDdsCaps2Volume)
            return false;
        // A cube map with faces left out has no texture to become.
        if (caps2 & kDdsCaps2Cube)
        {
            if ((caps2 & kDdsCaps2AllFaces) != kDdsCaps2AllFaces)
                return false;
            cube = true;
            slices = 6;
        }
        format = LegacyDdsFormat(pf, layout.swizzle);
    }
    if (format == Format::Unknown || (!IsBlockCompressed(format) && TexelBytes(format) == 0))
        return false;
    // These bounds keep the size calculations that follow, here and in ReadDds, within 64 bits.
    if (image.width < 1 || image.height < 1 || image.width > kMaxDdsSide || image.height > kMaxDdsSide ||
        slices > kMaxDdsSlices || layout.levels > kMaxDdsLevels || (cube && image.width != image.height))
        return false;
    image.format = format;
    image.rowPitch = IsBlockCompressed(format) ? ((image.width + 3) / 4) * BlockBytes(format)
                                               : image.width * TexelBytes(format);
    image.slicePitch = DdsLevelBytes(format, image.width, image.height);
    image.arraySize = slices;
    image.cube = cube;
    return true;
}

bool ReadDds(const uint8_t* p, uint64_t count, TextureFileImage& image, bool pixels)
{
    DdsLayout layout;
    if (!ReadDdsHeader(p, count, image, layout))
        return false;
    if (!pixels)
        return true;
    // Every slice stores its whole mip chain before the next slice begins.
    uint64_t sliceStride = 0;
    // The stride covers levels that are not kept, because the next slice starts after them. An 8 x
    // 8 BC1 slice with 4 levels takes 32 + 8 + 8 + 8 = 56 bytes, of which 32 are copied.
    for (uint32_t level = 0; level < layout.levels; ++level)
        sliceStride += DdsLevelBytes(image.format, std::max(1u, image.width >> level),
                                     std::max(1u, image.height >> level));
    // Every slice but the last must be there in full, the last only up to its top level: six
    // slices of the 56-byte example need 5 x 56 + 32 = 312 bytes. The division comes first so that
    // the subtraction cannot wrap below zero.
    const uint64_t available = count - layout.dataOffset;
    if (sliceStride == 0 || available / sliceStride < image.arraySize - 1 ||
        available - sliceStride * (image.arraySize - 1) < image.slicePitch)
        return false;
    image.pixels.resize(size_t(image.slicePitch) * image.arraySize);
    for (uint32_t slice = 0; slice < image.arraySize; ++slice)
        std::memcpy(image.pixels.data() + size_t(slice) * image.slicePitch,
                    p + layout.dataOffset + slice * sliceStride, image.slicePitch);
    // Set only for four-byte texels, so steps of four stay on texel boundaries.
    if (layout.swizzle)
    {
        for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
            std::swap(image.pixels[i], image.pixels[i + 2]);
    }
    return true;
}

// ---- JPEG: the frame header gives the size ----------------------------------

bool ReadJpegInfo(const uint8_t* p, uint64_t count, TextureFileImage& image)
{
    if (count < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    uint64_t at = 2;
    // Walks the segments until a frame header turns up, without decoding anything.
    while (at + 4 <= count)
    {
        if (p[at] != 0xFF)
            return false;
        const uint8_t marker = p[at + 1];
        // Extra 0xFF bytes may pad a marker; moving on by one tries the next byte as the marker
        // code.
        if (marker == 0xFF)
        {
            ++at;
            continue;
        }
        // The length is big-endian and includes its own two bytes but not the marker. A segment at
        // offset 2 with length 16 is followed by one at 20; a length below 2 is impossible.
        const uint32_t length = uint32_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2)
            return false;
        // The three codes left out lie in the frame range but mark Huffman tables, a reserved
        // extension and arithmetic coding conditions, so they hold no image size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
        {
            // Marker, length, precision, height and width take 9 bytes together, more than the
            // loop condition guarantees.
            if (at + 9 > count)
                return false;
            image.height = uint32_t(p[at + 5]) << 8 | p[at + 6];
            image.width = uint32_t(p[at + 7]) << 8 | p[at + 8];
            if (image.width < 1 || image.height < 1 || image.width > kMaxTextureFileSide ||
                image.height > kMaxTextureFileSide)
                return false;
            image.format = Format::R8G8B8A8_Unorm;
            image.rowPitch = image.width * 4;
            return true;
        }
        at += 2 + length;
    }
    return false;
}

bool ReadJpeg(const uint8_t* p, uint64_t count, TextureFileImage& image)
{
    if (!ReadJpegInfo(p, count, image))
        return false;
    Core::JPEGFile file;
    // The buffer is sized from the frame header, so a decoder result of another size is refused
    // before the loop indexes both by the same texel number.
    if (!file.Decode(p, size_t(count)) || !file.GetPixels() || uint32_t(file.GetWidth()) != image.width ||
        uint32_t(file.GetHeight()) != image.height)
        return false;
    const int32_t components = file.GetComponents();
    if (components != 1 && components != 3 && components != 4)
        return false;
    // Filling with 255 makes alpha opaque for one and three components; the loop overwrites it
    // only when there are four. A single component is repeated into red, green and blue.
    image.pixels.assign(size_t(image.rowPitch) * image.height, 255);
    const uint8_t* source = file.GetPixels();
    const uint64_t texels = uint64_t(image.width) * image.height;
    for (uint64_t i = 0; i < texels; ++i)
    {
        for (int c = 0; c < 3; ++c)
            image.pixels[i * 4 + c] = source[i * components + (components == 1 ? 0 : c)];
        if (components == 4)
            image.pixels[i * 4 + 3] = source[i * 4 + 3];
    }
    return true;
}

// The formats whose pixels a decoder makes, and so whose header alone can
// claim any size: refused with a report when the decoded image would pass
// the bound.
bool DecodedSizeAllowed(const char* format, const TextureFileImage& image)
{
    const uint64_t bytes = uint64_t(image.width) * image.height * kDecodedTextureFileChannels;
    if (bytes <= kMaxDecodedTextureFileBytes)
        return true;
    HM_WARNING() << "texture file: refused a " << format << " image of " << image.width << " x " << image.height
                 << ": decoded it would take " << bytes << " bytes, more than the " << kMaxDecodedTextureFileBytes
                 << " allowed";
    return false;
}

} // namespace

// Declared outside the unnamed namespace because the definitions need external linkage: the GIF
// pair lives in TextureFileGif.cpp. The signatures must match those definitions, or linking fails.
bool ReadGifInfo(const uint8_t* p, uint64_t count, TextureFileImage& image);
bool ReadGif(const uint8_t* p, uint64_t count, TextureFileImage& image);
bool ReadTiffInfo(const uint8_t* p, uint64_t count, TextureFileImage& image);
bool ReadTiff(const uint8_t* p, uint64_t count, TextureFileImage& image);

// Stops at the first header reader that accepts the data. Success says nothing about the pixels
// being complete. On failure image may hold values left by a reader that refused late.
bool ReadTextureFileInfo(const void* bytes, uint64_t count, TextureFileImage& image)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p)
        return false;
    DdsLayout layout;
    return ReadPnmInfo(bytes, count, image) || ReadDdsHeader(p, count, image, layout) ||
           ReadJpegInfo(p, count, image) || ReadGifInfo(p, count, image) || ReadTiffInfo(p, count, image);
}

bool ReadTextureFile(const void* bytes, uint64_t count, TextureFileImage& image)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p)
        return false;
    // Probing into a separate image keeps the caller's one untouched until a format is recognised.
    TextureFileImage probe;
    DdsLayout layout;
    // PNM and DDS skip the decoded size limit because their readers check that the stored samples
    // are in the file before allocating.
    if (ReadPnmInfo(bytes, count, probe))
        return ReadPnm(bytes, count, image);
    if (ReadDdsHeader(p, count, probe, layout))
        return ReadDds(p, count, image, true);
    // The size is judged from the probe, before the decoder can allocate. Once a header is
    // recognised its reader's answer is final; no other format is tried after a failed decode.
    if (ReadJpegInfo(p, count, probe))
        return DecodedSizeAllowed("JPEG", probe) && ReadJpeg(p, count, image);
    if (ReadGifInfo(p, count, probe))
        return DecodedSizeAllowed("GIF", probe) && ReadGif(p, count, image);
    if (ReadTiffInfo(p, count, probe))
        return DecodedSizeAllowed("TIFF", probe) && ReadTiff(p, count, image);
    return false;
}

} // namespace Halvenmark::D3D11
