/*
 * Turns image descriptions into PNG files, decodes PNG files into reference pixels, and builds
 * chunks and deflate streams by hand. A description is filled by FillPngRows and written by
 * EncodePng, and ReferenceDecodePng gives the pixels a loader should produce from the file.
 * AssemblePng and AppendChunk work below that level and write what they are given with correct
 * lengths and CRCs, so a wrong header or stream reaches the loader intact. The functions keep no
 * state between calls, and libpng errors come back as empty vectors.
 */
#pragma once

// Builders for PNG files and deflate streams used by the image tests: libpng
// writes well-formed files and decodes them as the reference, zlib and a
// small bit writer make the streams that libpng would never write.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Halvenmark::TestSupport {

using Bytes = std::vector<uint8_t>;

// The rows must hold PngRowBytes times height bytes, because EncodePng points into them without
// checking. The defaults alone leave them empty.
struct PngDescription
{
    uint32_t width = 1;
    uint32_t height = 1;
    int colourType = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    bool interlaced = false;
    // Rows in the file's own packing (big-endian 16-bit samples, sub-byte
    // samples packed from the high bits).
    Bytes rows;
    Bytes palette;      // RGB triples
    Bytes transparency; // tRNS bytes for palette images
    // Becomes libpng's compression buffer size and so the most data one IDAT chunk carries.
    size_t idatSize = 8192;
};

// Counts samples a pixel as stored in the file. A palette image falls under the default, having
// one index a pixel, although it is decoded to four channels.
inline int PngFileChannels(int colourType)
{
    switch (colourType)
    {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGBA: return 4;
    default: return 1;
    }
}

inline size_t PngRowBytes(const PngDescription& description)
{
    // Rounds up to whole bytes and leaves out the filter byte: 13 pixels of 1-bit grey give (13 +
    // 7) / 8 = 2. Widening to size_t first keeps large widths from overflowing 32 bits.
    return (size_t(description.width) * description.depth * PngFileChannels(description.colourType) + 7) / 8;
}

// Fills description.rows with deterministic noise; palette indices stay below the
// palette size.
inline void FillPngRows(PngDescription& description, uint32_t seed)
{
    const size_t rowBytes = PngRowBytes(description);
    // The zero fill is needed because palette indices are put in with OR, which would otherwise
    // mix with old bits.
    description.rows.assign(rowBytes * description.height, 0);
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    if (description.colourType == PNG_COLOR_TYPE_PALETTE)
    {
        // The palette must hold at least one colour here, since the count is used as a divisor
        // below.
        const uint32_t entries = static_cast<uint32_t>(description.palette.size() / 3);
        const int perByte = 8 / description.depth;
        for (uint32_t y = 0; y < description.height; ++y)
            for (uint32_t x = 0; x < description.width; ++x)
            {
                const uint32_t index = next() % entries;
                uint8_t& b = description.rows[y * rowBytes + x / perByte];
                // Places the leftmost pixel in the highest bits. At depth 2, pixel 1 is shifted by
                // 8 - 2 * 2 = 4 and lands in bits 5 and 4.
                b = static_cast<uint8_t>(b | (index << (8 - description.depth * (x % perByte + 1))));
            }
        return;
    }
    // Noise goes into whole bytes, so the spare bits at the end of a sub-byte grey row are filled
    // too.
    for (uint8_t& b : description.rows)
        b = static_cast<uint8_t>(next());
}

// libpng calls this once for each piece of output, so the pieces are appended in order to the
// vector registered with png_set_write_fn.
inline void PngWriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passed explicitly because libpng would otherwise use its own flush function, which treats the
// I/O pointer as a FILE.
inline void PngFlushNothing(png_structp) {}

inline Bytes EncodePng(const PngDescription& description)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call below jumps back to this point, and the caller gets an empty
    // vector.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWriteToVector, PngFlushNothing);
    png_set_compression_buffer_size(png, description.idatSize);
    png_set_IHDR(png, info, description.width, description.height, description.depth, description.colourType,
                 description.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // The bound of i + 2 drops an incomplete triple at the end.
    for (size_t i = 0; i + 2 < description.palette.size(); i += 3)
        palette.push_back({description.palette[i], description.palette[i + 1], description.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!description.transparency.empty())
        png_set_tRNS(png, info, description.transparency.data(), static_cast<int>(description.transparency.size()), nullptr);
    // Writes the chunks that precede the image data, so the palette and transparency have to be
    // set before it.
    png_write_info(png, info);
    const size_t rowBytes = PngRowBytes(description);
    std::vector<png_bytep> rows(description.height);
    // Full rows are passed even for interlaced files; png_write_image splits them into the passes
    // itself.
    for (uint32_t y = 0; y < description.height; ++y)
        rows[y] = const_cast<png_bytep>(description.rows.data() + y * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Borrows the file bytes for the length of one decode. The position never goes beyond the size,
// since the reader checks before it copies.
struct PngReadState
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

inline void PngReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    PngReadState* s = static_cast<PngReadState*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in ReferenceDecodePng, so the copy below
    // is not reached for a file that ends early.
    if (s->pos + length > s->size)
        png_error(png, "read past end");
    std::memcpy(out, s->data + s->pos, length);
    s->pos += length;
}

// Decodes with libpng into the layouts our loader promises: grey stays one
// channel, grey and alpha two, everything else RGBA; samples below 8 bits
// are scaled up, 16-bit samples little-endian. Empty on failure.
inline Bytes ReferenceDecodePng(const Bytes& file, uint32_t* channelsOut = nullptr)
{
    Bytes pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    PngReadState state{file.data(), file.size(), 0};
    png_set_read_fn(png, &state, PngReadFromMemory);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    uint32_t channels = 4;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(png);
        // Either branch leads to four channels: alpha from the tRNS chunk if there is one,
        // otherwise a constant 255.
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
        else
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    else if (colourType == PNG_COLOR_TYPE_GRAY)
    {
        channels = 1;
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
    }
    else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    {
        channels = 2;
    }
    else if (colourType == PNG_COLOR_TYPE_RGB)
    {
        // At depth 16 the whole value is the opaque alpha; at depth 8 libpng uses its low byte,
        // 255.
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    }
    if (depth == 16)
        png_set_swap(png);
    png_set_interlace_handling(png);
    // Applies the transformations requested above, so they have to come first. The row size read
    // next then describes the output: 7 palette pixels take 28 bytes.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const uint32_t height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    // Runs all interlace passes and fills complete rows. Nothing after the image is read, so the
    // reference does not check later chunks.
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    if (channelsOut)
        *channelsOut = channels;
    return pixels;
}

inline void AppendBigEndian32(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The type must have four characters. The length field counts the data alone, while the CRC covers
// type and data, which is why both are joined first. Empty data gives a 12-byte chunk.
inline void AppendChunk(Bytes& out, const char* type, const Bytes& data)
{
    AppendBigEndian32(out, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    AppendBigEndian32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

inline Bytes PngSignature()
{
    return {137, 80, 78, 71, 13, 10, 26, 10};
}

// Returns the 13 bytes of the header without checking them, so tests can ask for a zero width or
// an undefined colour type. The two zeros are the compression and filter methods.
inline Bytes IhdrData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
{
    Bytes d;
    AppendBigEndian32(d, width);
    AppendBigEndian32(d, height);
    d.push_back(depth);
    d.push_back(colourType);
    d.push_back(0);
    d.push_back(0);
    d.push_back(interlace);
    return d;
}

// A PNG file from its parts: the given chunks between the header and the
// image data, and the image data as one chunk.
inline Bytes AssemblePng(const Bytes& ihdr, const std::vector<std::pair<std::string, Bytes>>& before,
                         const Bytes& imageData)
{
    Bytes out = PngSignature();
    AppendChunk(out, "IHDR", ihdr);
    // Writes the chunks in the order given, which lets a test put PLTE ahead of tRNS as the format
    // requires.
    for (const auto& [type, data] : before)
        AppendChunk(out, type.c_str(), data);
    AppendChunk(out, "IDAT", imageData);
    AppendChunk(out, "IEND", {});
    return out;
}

// Raw deflate (no wrapper) of the bytes.
inline Bytes RawDeflate(const Bytes& input)
{
    z_stream z{};
    // The negative window size tells zlib to leave out its header and checksum, so that callers
    // can add a wrapper of their own.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. A buffer of that size lets the single Z_FINISH
    // call below complete.
    Bytes out(deflateBound(&z, static_cast<uLong>(input.size())));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Least-significant-bit-first writer for hand-made deflate blocks.
class DeflateBitWriter
{
public:
    // Writes the low count bits of the value, lowest first, as deflate does for header fields and
    // extra bits. Bits(2, 2) emits 0 and then 1.
    void Bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    // Huffman codes go most significant bit first.
    void Code(uint32_t code, int length)
    {
        // Code(1, 7) emits six zeros and then a one, the reverse of what Bits would do with the
        // same arguments.
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    // Unused bits of the last byte are zero, since each byte starts at zero. The writer is not
    // reset and can be written to further.
    Bytes Finish() { return m_out; }

private:
    // Takes 0 or 1; a larger value would spill into neighbouring bits. Bits(1, 1) followed by
    // Bits(2, 2) fills bits 0 to 2 with 1, 0, 1 and makes the byte 5.
    void Bit(uint32_t b)
    {
        if (m_used == 0)
            m_out.push_back(0);
        m_out.back() = static_cast<uint8_t>(m_out.back() | (b << m_used));
        m_used = (m_used + 1) & 7;
    }
    Bytes m_out;
    // Index of the next free bit in the last byte. Zero means that byte is full or none exists, so
    // the next bit opens a new one.
    int m_used = 0;
};

} // namespace Halvenmark::TestSupport
