#include "Core/Image/PNGFile.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace Halvenmark::Core {

namespace {

struct BoundedOutput
{
    uint8_t* buffer;
    size_t capacity;
    size_t used;
};

void WriteBounded(png_structp png, png_bytep data, png_size_t length)
{
    BoundedOutput* out = static_cast<BoundedOutput*>(png_get_io_ptr(png));
    if (length > out->capacity - out->used)
        png_error(png, "encoded file does not fit the buffer");
    std::memcpy(out->buffer + out->used, data, length);
    out->used += length;
}

void FlushNothing(png_structp) {}

// Failures return false to the caller instead of printing.
void SilentError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void SilentWarning(png_structp, png_const_charp) {}

// Kept free of C++ objects with destructors: the codec reports errors by
// jumping back to the setjmp point.
bool EncodeRows(png_structp png, png_infop info, BoundedOutput* out, const uint8_t* pixels, uint32_t width,
                uint32_t height, int depth, int colourType, size_t rowBytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, WriteBounded, FlushNothing);
    png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (depth == 16)
        png_set_swap(png);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * rowBytes));
    png_write_end(png, info);
    return true;
}

} // namespace

PNGFile::~PNGFile()
{
    if (m_ownsPixels)
        delete[] m_pixels;
}

bool PNGFile::SetImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitDepth,
                       uint32_t channels)
{
    if (m_ownsPixels)
        delete[] m_pixels;
    m_ownsPixels = false;
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_bitDepth = bitDepth;
    m_channels = channels;
    m_colourType = channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA;
    return true;
}

bool PNGFile::Encode(uint8_t* buffer, size_t& size) const
{
    if (!m_pixels || m_width == 0 || m_height == 0 || (m_bitDepth != 8 && m_bitDepth != 16))
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    BoundedOutput out{buffer, size, 0};
    const uint32_t fileChannels = m_colourType == PNG_COLOR_TYPE_GRAY ? 1 : 4;
    const size_t rowBytes = size_t(m_width) * fileChannels * (m_bitDepth / 8);
    const bool ok = info && EncodeRows(png, info, &out, m_pixels, m_width, m_height, int(m_bitDepth),
                                       int(m_colourType), rowBytes);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (ok)
        size = out.used;
    return ok;
}

} // namespace Halvenmark::Core
