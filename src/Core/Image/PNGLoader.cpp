#include "Core/Image/PNGLoader.h"

#include "Core/Image/ImageLimits.h"
#include "Core/Image/PNGFormat.h"
#include "Core/Image/PNGInflater.h"
#include "Core/Image/PNGPaethSse2.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Halvenmark::Core {

namespace {

constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
// Dimensions the format allows.
constexpr uint32_t kMaxDimension = 0x7FFFFFFF;
// Deflate cannot expand beyond about 1032 output bytes per input byte; image
// data claiming more than that cannot be complete.
constexpr uint64_t kMaxInflateRatio = 1032;
// Alpha 255 in the fourth byte of a little-endian word.
constexpr uint32_t kOpaqueAlphaWord = 0xFF000000u;
static_assert(std::endian::native == std::endian::little, "pixel words are assembled little-endian");
// Bytes past the row buffers that whole-pixel loads and stores may touch.
constexpr size_t kRowSlack = 8;

constexpr int kAdam7XStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kAdam7XStep[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kAdam7YStart[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kAdam7YStep[7] = {8, 8, 8, 4, 4, 2, 2};

enum ColourType : uint8_t
{
    kGrey = 0,
    kRGB = 2,
    kPalette = 3,
    kGreyAlpha = 4,
    kRGBA = 6,
};

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool ReadExactly(Stream& stream, void* buffer, uint64_t size)
{
    return size == 0 || stream.Read(buffer, size) == size;
}

bool Skip(Stream& stream, uint64_t size)
{
    const uint64_t target = stream.GetPosition() + size;
    return stream.Seek(static_cast<int64_t>(size), Stream::kSeekCurrent) == target;
}

struct ChunkHeader
{
    uint32_t length = 0;
    char type[5] = {};
};

bool ReadChunkHeader(Stream& stream, ChunkHeader& chunk)
{
    uint8_t bytes[8];
    if (!ReadExactly(stream, bytes, 8))
        return false;
    chunk.length = BigEndian32(bytes);
    std::memcpy(chunk.type, bytes + 4, 4);
    return true;
}

bool IsType(const ChunkHeader& chunk, const char* type)
{
    return std::memcmp(chunk.type, type, 4) == 0;
}

int FileChannels(uint8_t colourType)
{
    switch (colourType)
    {
    case kRGB: return 3;
    case kGreyAlpha: return 2;
    case kRGBA: return 4;
    default: return 1;
    }
}

bool IsAllowedDepth(uint8_t colourType, uint8_t depth)
{
    switch (colourType)
    {
    case kGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default: return depth == 8 || depth == 16;
    }
}

// Output layout: bytes of one output pixel and its channels.
void OutputLayout(uint8_t colourType, uint8_t depth, uint32_t& bytesPerPixel, uint32_t& channels)
{
    const uint32_t sample = depth == 16 ? 2 : 1;
    switch (colourType)
    {
    case kGrey: channels = 1; break;
    case kGreyAlpha: channels = 2; break;
    default: channels = 4; break;
    }
    bytesPerPixel = channels * sample;
}

template <int Bpp>
void UnfilterPaeth(uint8_t* cur, const uint8_t* prev, size_t n)
{
    for (size_t i = 0; i < size_t(Bpp) && i < n; ++i)
        cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
    for (size_t i = Bpp; i < n; ++i)
    {
        const int a = cur[i - Bpp];
        const int b = prev[i];
        const int c = prev[i - Bpp];
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        cur[i] = static_cast<uint8_t>(cur[i] + predictor);
    }
}

#if defined(__SSE2__)
// Average and Paeth of 3- and 4-byte pixels, a pixel at a time in 16-bit
// lanes: each pixel needs the one before it, but its channels go together,
// and the choice between predictors becomes masks instead of branches that
// photographs make unpredictable. Pixels are loaded and stored 4 bytes at a
// time; for 3-byte pixels the fourth lane carries the next pixel's byte (or
// one past the row, which the row buffers leave room for) and is not stored.
template <int Bpp, bool Paeth>
void UnfilterPixelsSse2(uint8_t* cur, const uint8_t* prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < n; i += Bpp)
    {
        uint32_t rawB, rawX;
        std::memcpy(&rawB, prev + i, 4);
        std::memcpy(&rawX, cur + i, 4);
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(rawB)), zero);
        const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(rawX)), zero);
        const __m128i predictor = Paeth ? PaethPredictorSse2(a, b, c) : _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        // The next pixel depends on this one: keep it in its lanes and pack
        // the stored copy off that chain.
        a = _mm_and_si128(_mm_add_epi16(x, predictor), lowBytes);
        c = b;
        const __m128i packed = _mm_packus_epi16(a, zero);
        // Only the pixel's own bytes are stored: a 4-byte store would overlap
        // the next pixel's load, which then waits for the store to retire.
        const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(cur + i, &out, Bpp);
    }
}
#endif

template <int Bpp>
void UnfilterRow(uint8_t type, uint8_t* cur, const uint8_t* prev, size_t n)
{
#if defined(__SSE2__)
    if constexpr (Bpp == 3 || Bpp == 4)
    {
        if (type == 3)
        {
            UnfilterPixelsSse2<Bpp, false>(cur, prev, n);
            return;
        }
        if (type == 4)
        {
            UnfilterPixelsSse2<Bpp, true>(cur, prev, n);
            return;
        }
    }
#endif
    switch (type)
    {
    case 1:
        for (size_t i = Bpp; i < n; ++i)
            cur[i] = static_cast<uint8_t>(cur[i] + cur[i - Bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < size_t(Bpp) && i < n; ++i)
            cur[i] = static_cast<uint8_t>(cur[i] + (prev[i] >> 1));
        for (size_t i = Bpp; i < n; ++i)
            cur[i] = static_cast<uint8_t>(cur[i] + ((cur[i - Bpp] + prev[i]) >> 1));
        break;
    case 4:
        UnfilterPaeth<Bpp>(cur, prev, n);
        break;
    default:
        // Type 0 and unknown types leave the bytes as they are.
        break;
    }
}

void Unfilter(uint8_t type, uint8_t* cur, const uint8_t* prev, size_t n, int bpp)
{
    switch (bpp)
    {
    case 1: UnfilterRow<1>(type, cur, prev, n); break;
    case 2: UnfilterRow<2>(type, cur, prev, n); break;
    case 3: UnfilterRow<3>(type, cur, prev, n); break;
    case 4: UnfilterRow<4>(type, cur, prev, n); break;
    case 6: UnfilterRow<6>(type, cur, prev, n); break;
    default: UnfilterRow<8>(type, cur, prev, n); break;
    }
}

// Makes the block hold at least size bytes, keeping its contents.
bool Reserve(std::unique_ptr<uint8_t[]>& block, size_t& capacity, size_t size, size_t keep)
{
    if (size <= capacity)
        return true;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size]);
    if (!grown)
        return false;
    if (keep)
        std::memcpy(grown.get(), block.get(), keep);
    block = std::move(grown);
    capacity = size;
    return true;
}

} // namespace

struct PNGLoader::Header
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t depth = 0;
    uint8_t colourType = 0;
    uint8_t interlace = 0;
    bool hasPalette = false;
    uint8_t palette[kMaxPaletteEntries * 3] = {};
    uint8_t transparency[kMaxPaletteEntries];
    ChunkHeader firstData;
};

namespace {

// Turns one unfiltered scanline into output pixels, the i-th pixel going to
// out + i * step bytes.
class RowConverter
{
public:
    RowConverter(uint8_t colourType, uint8_t depth, const uint8_t* palette, const uint8_t* transparency)
        : m_colourType(colourType), m_depth(depth), m_palette(palette), m_transparency(transparency)
    {
    }

    void Convert(const uint8_t* in, uint32_t n, uint8_t* out, size_t step) const
    {
        if (m_depth < 8)
        {
            ConvertPacked(in, n, out, step);
            return;
        }
        if (m_depth == 16)
        {
            Convert16(in, n, out, step);
            return;
        }
        switch (m_colourType)
        {
        case kGrey:
            for (uint32_t i = 0; i < n; ++i, out += step)
                out[0] = in[i];
            break;
        case kGreyAlpha:
            for (uint32_t i = 0; i < n; ++i, out += step, in += 2)
                std::memcpy(out, in, 2);
            break;
        case kRGB:
            if (step == 4 && n > 0)
            {
                // Whole words: each pixel's three bytes and the next pixel's
                // first, which the alpha replaces; the last pixel goes byte
                // by byte so nothing past the row is read.
                for (uint32_t i = 0; i + 1 < n; ++i, out += 4, in += 3)
                {
                    uint32_t pixel;
                    std::memcpy(&pixel, in, 4);
                    pixel |= kOpaqueAlphaWord;
                    std::memcpy(out, &pixel, 4);
                }
                n = 1;
            }
            for (uint32_t i = 0; i < n; ++i, out += step, in += 3)
            {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
            break;
        case kRGBA:
            if (step == 4)
                std::memcpy(out, in, size_t(n) * 4);
            else
                for (uint32_t i = 0; i < n; ++i, out += step, in += 4)
                    std::memcpy(out, in, 4);
            break;
        case kPalette:
            for (uint32_t i = 0; i < n; ++i, out += step)
                WritePaletteEntry(in[i], out);
            break;
        default:
            break;
        }
    }

private:
    void WritePaletteEntry(uint32_t index, uint8_t* out) const
    {
        out[0] = m_palette[index * 3];
        out[1] = m_palette[index * 3 + 1];
        out[2] = m_palette[index * 3 + 2];
        out[3] = m_transparency[index];
    }

    void ConvertPacked(const uint8_t* in, uint32_t n, uint8_t* out, size_t step) const
    {
        const uint32_t mask = (1u << m_depth) - 1;
        const uint32_t scale = m_depth == 1 ? 255 : (m_depth == 2 ? 85 : 17);
        const uint32_t perByte = 8u / m_depth;
        for (uint32_t i = 0; i < n; ++i, out += step)
        {
            const uint32_t shift = 8 - m_depth * (i % perByte + 1);
            const uint32_t value = (in[i / perByte] >> shift) & mask;
            if (m_colourType == kPalette)
                WritePaletteEntry(value, out);
            else
                out[0] = static_cast<uint8_t>(value * scale);
        }
    }

    void Convert16(const uint8_t* in, uint32_t n, uint8_t* out, size_t step) const
    {
        const int fileChannels = FileChannels(m_colourType);
        const bool addAlpha = m_colourType == kRGB;
        for (uint32_t i = 0; i < n; ++i, out += step)
        {
            for (int c = 0; c < fileChannels; ++c, in += 2)
            {
                out[c * 2] = in[1];
                out[c * 2 + 1] = in[0];
            }
            if (addAlpha)
            {
                out[6] = 0xFF;
                out[7] = 0xFF;
            }
        }
    }

    uint8_t m_colourType;
    uint8_t m_depth;
    const uint8_t* m_palette;
    const uint8_t* m_transparency;
};

// The data of the consecutive "IDAT" chunks as one stream of compressed
// bytes, read from the file as the inflater asks for them. No chunk may
// claim more bytes than the stream still holds.
class ImageDataSource final : public PNGInflater::Source
{
public:
    ImageDataSource(Stream& stream, uint32_t firstLength) : m_stream(stream), m_left(firstLength) {}

    bool Supply(uint8_t* buffer, size_t capacity, size_t& produced) override
    {
        produced = 0;
        while (produced < capacity && !m_ended)
        {
            if (m_left == 0)
            {
                if (!NextChunk())
                    return false;
                continue;
            }
            const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity - produced, m_left));
            if (!ReadExactly(m_stream, buffer + produced, n))
            {
                HM_ERROR() << "PNGLoader.Load: file ends inside the image data";
                return false;
            }
            produced += n;
            m_left -= n;
        }
        return true;
    }

    // Passes over the data the inflater did not need, so that the stream
    // ends up where a reader of every data chunk would leave it and a
    // later chunk that lies about its length still fails the load.
    bool SkipRest()
    {
        while (!m_ended)
        {
            if (m_left > 0 && !Skip(m_stream, m_left))
            {
                HM_ERROR() << "PNGLoader.Load: file ends inside the image data";
                return false;
            }
            m_left = 0;
            if (!NextChunk())
                return false;
        }
        return true;
    }

    static bool FitsInStream(const Stream& stream, uint32_t length)
    {
        const uint64_t remaining = stream.GetSize() - std::min(stream.GetSize(), stream.GetPosition());
        if (length > kMaxChunkLength || length > remaining)
        {
            HM_ERROR() << "PNGLoader.Load: image data chunk is longer than the file";
            return false;
        }
        return true;
    }

private:
    // A file that stops after its data (no CRC, no end chunk) is decoded as
    // far as its data goes; the inflater notices missing bytes.
    bool NextChunk()
    {
        ChunkHeader chunk;
        if (!Skip(m_stream, 4) || !ReadChunkHeader(m_stream, chunk) || !IsType(chunk, "IDAT"))
        {
            m_ended = true;
            return true;
        }
        if (!FitsInStream(m_stream, chunk.length))
            return false;
        m_left = chunk.length;
        return true;
    }

    Stream& m_stream;
    uint64_t m_left;
    bool m_ended = false;
};

} // namespace

PNGLoader::PNGLoader() = default;
PNGLoader::~PNGLoader() = default;

bool PNGLoader::ReadHeaderChunks(Stream& stream, Header& header)
{
    ChunkHeader chunk;
    for (;;)
    {
        if (!ReadChunkHeader(stream, chunk))
        {
            HM_ERROR() << "PNGLoader.Load: file ends before the image header";
            return false;
        }
        if (IsType(chunk, "IHDR"))
            break;
        if (!Skip(stream, uint64_t(chunk.length) + 4))
        {
            HM_ERROR() << "PNGLoader.Load: file ends inside a chunk";
            return false;
        }
    }
    uint8_t ihdr[13];
    if (chunk.length < sizeof(ihdr) || !ReadExactly(stream, ihdr, sizeof(ihdr)) ||
        !Skip(stream, uint64_t(chunk.length) - sizeof(ihdr) + 4))
    {
        HM_ERROR() << "PNGLoader.Load: image header chunk is too short";
        return false;
    }
    header.width = BigEndian32(ihdr);
    header.height = BigEndian32(ihdr + 4);
    header.depth = ihdr[8];
    header.colourType = ihdr[9];
    header.interlace = ihdr[12];

    std::memset(header.transparency, 255, sizeof(header.transparency));
    for (;;)
    {
        if (!ReadChunkHeader(stream, chunk))
        {
            HM_ERROR() << "PNGLoader.Load: file ends before the image data";
            return false;
        }
        if (IsType(chunk, "IDAT"))
            break;
        if (IsType(chunk, "PLTE"))
        {
            if (chunk.length > sizeof(header.palette))
            {
                HM_ERROR() << "PNGLoader.Load: palette has more than 256 entries";
                return false;
            }
            if (!ReadExactly(stream, header.palette, chunk.length) || !Skip(stream, 4))
            {
                HM_ERROR() << "PNGLoader.Load: file ends inside the palette";
                return false;
            }
            header.hasPalette = true;
            continue;
        }
        if (IsType(chunk, "tRNS"))
        {
            if (chunk.length > sizeof(header.transparency))
            {
                HM_ERROR() << "PNGLoader.Load: transparency table has more than 256 entries";
                return false;
            }
            if (!ReadExactly(stream, header.transparency, chunk.length) || !Skip(stream, 4))
            {
                HM_ERROR() << "PNGLoader.Load: file ends inside the transparency table";
                return false;
            }
            continue;
        }
        if (!Skip(stream, uint64_t(chunk.length) + 4))
        {
            HM_ERROR() << "PNGLoader.Load: file ends inside a chunk";
            return false;
        }
    }
    header.firstData = chunk;
    return true;
}

bool PNGLoader::DecodeImage(Stream& stream, const Header& header, uint8_t* destination, size_t rowPitch)
{
    const int fileChannels = FileChannels(header.colourType);
    const int bitsPerFilePixel = header.depth * fileChannels;
    const int filterBpp = (bitsPerFilePixel + 7) / 8;
    uint32_t outBpp = 0, channels = 0;
    OutputLayout(header.colourType, header.depth, outBpp, channels);

    const size_t width = header.width;
    const size_t height = header.height;
    const size_t maxRowBytes = (size_t(bitsPerFilePixel) * width + 7) / 8;
    const size_t outRowBytes = width * outBpp;

    // Rows go straight to the caller's buffer when there is one; the
    // loader's own buffer is only for loads without.
    uint8_t* output = destination;
    size_t outputPitch = rowPitch;
    if (!destination)
    {
        if (!Reserve(m_pixels, m_pixelCapacity, outRowBytes * height, 0))
            return false;
        output = m_pixels.get();
        outputPitch = outRowBytes;
    }
    // One spare byte before each row holds its filter type; whole-pixel
    // loads may read a few bytes past the second row.
    if (!Reserve(m_rows, m_rowsCapacity, 2 * (maxRowBytes + 1) + kRowSlack, 0))
        return false;
    uint8_t* const rows = m_rows.get();

    ImageDataSource source(stream, header.firstData.length);
    PNGInflater& inflater = m_inflater;
    if (!inflater.Begin(source))
        return false;

    const RowConverter converter(header.colourType, header.depth, header.palette, header.transparency);
    const int passes = header.interlace ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass)
    {
        const size_t xStart = header.interlace ? kAdam7XStart[pass] : 0;
        const size_t xStep = header.interlace ? kAdam7XStep[pass] : 1;
        const size_t yStart = header.interlace ? kAdam7YStart[pass] : 0;
        const size_t yStep = header.interlace ? kAdam7YStep[pass] : 1;
        if (xStart >= width || yStart >= height)
            continue;
        const size_t columns = (width - xStart - 1) / xStep + 1;
        const size_t passRows = (height - yStart - 1) / yStep + 1;
        const size_t rowBytes = (size_t(bitsPerFilePixel) * columns + 7) / 8;

        uint8_t* current = rows;
        uint8_t* previous = rows + maxRowBytes + 1;
        std::memset(previous, 0, maxRowBytes + 1);
        for (size_t r = 0; r < passRows; ++r)
        {
            if (!inflater.Read(current, rowBytes + 1))
            {
                HM_ERROR() << "PNGLoader.Load: image data ends before the image is complete";
                return false;
            }
            Unfilter(current[0], current + 1, previous + 1, rowBytes, filterBpp);
            uint8_t* out = output + (yStart + r * yStep) * outputPitch + xStart * outBpp;
            converter.Convert(current + 1, static_cast<uint32_t>(columns), out, xStep * outBpp);
            std::swap(current, previous);
        }
    }
    if (!source.SkipRest())
        return false;

    m_width = header.width;
    m_height = header.height;
    m_bitsPerPixel = outBpp * 8;
    m_channels = channels;
    m_destination = destination;
    m_destinationPitch = rowPitch;
    return true;
}

const uint8_t* PNGLoader::GetPixels() const
{
    if (!m_width)
        return nullptr;
    if (m_destination)
    {
        const size_t rowBytes = size_t(m_width) * (m_bitsPerPixel / 8);
        if (!Reserve(m_pixels, m_pixelCapacity, rowBytes * m_height, 0))
        {
            HM_ERROR() << "PNGLoader.GetPixels: no memory for a copy of the image";
            return nullptr;
        }
        for (uint32_t y = 0; y < m_height; ++y)
            std::memcpy(m_pixels.get() + y * rowBytes, m_destination + y * m_destinationPitch, rowBytes);
        m_destination = nullptr;
    }
    return m_pixels.get();
}

bool PNGLoader::Load(Stream& stream, uint8_t* destination, size_t rowPitch)
{
    m_width = m_height = m_bitsPerPixel = m_channels = 0;
    m_destination = nullptr;

    uint8_t signature[8];
    if (stream.Read(signature, 8) != 8)
    {
        HM_WARNING() << "Failed to read PNG header";
        return false;
    }
    if (std::memcmp(signature, kPNGSignature, 8) != 0)
    {
        HM_WARNING() << "Bad PNG header";
        return false;
    }

    std::unique_ptr<Header> header(new (std::nothrow) Header);
    if (!header || !ReadHeaderChunks(stream, *header))
        return false;

    const uint8_t colourType = header->colourType;
    if (colourType == kPalette && !header->hasPalette)
        return false;
    if (colourType != kGrey && colourType != kRGB && colourType != kPalette && colourType != kGreyAlpha &&
        colourType != kRGBA)
    {
        HM_REPORT(Assert, "0") << "Unknown PNG format";
        return false;
    }
    if (!IsAllowedDepth(colourType, header->depth))
    {
        HM_ERROR() << "PNGLoader.Load: bit depth " << int(header->depth) << " is not allowed for colour type "
                   << int(colourType);
        return false;
    }

    uint32_t outBpp = 0, channels = 0;
    OutputLayout(colourType, header->depth, outBpp, channels);
    const uint64_t imageBytes = uint64_t(header->width) * header->height * outBpp;
    if (header->width == 0 || header->height == 0 || header->width > kMaxDimension ||
        header->height > kMaxDimension || imageBytes > kMaxImageBytes)
    {
        HM_ERROR() << "PNGLoader.Load: image size " << header->width << " x " << header->height
                   << " is out of range";
        return false;
    }
    if (destination && rowPitch < size_t(header->width) * outBpp)
    {
        HM_ERROR() << "PNGLoader.Load: destination row pitch " << rowPitch << " is smaller than a row";
        return false;
    }
    if (!ImageDataSource::FitsInStream(stream, header->firstData.length))
        return false;

    // However the rows are interlaced, their bytes together hold every
    // pixel's bits, and every other row (the last pass) has its own filter
    // byte. The compressed data cannot be longer than what is left of the
    // stream, so data too short to inflate to that many bytes is refused
    // before anything is allocated or written.
    const uint64_t remaining = stream.GetSize() - std::min(stream.GetSize(), stream.GetPosition());
    const uint64_t bitsPerRow = uint64_t(header->depth) * FileChannels(colourType) * header->width;
    const uint64_t minimumInflated = (bitsPerRow * header->height + 7) / 8 + header->height / 2;
    if (minimumInflated > remaining * kMaxInflateRatio + 1024)
    {
        HM_ERROR() << "PNGLoader.Load: image data is too short for a " << header->width << " x "
                   << header->height << " image";
        return false;
    }

    if (!DecodeImage(stream, *header, destination, rowPitch))
    {
        m_width = m_height = m_bitsPerPixel = m_channels = 0;
        m_destination = nullptr;
        return false;
    }
    return true;
}

} // namespace Halvenmark::Core
