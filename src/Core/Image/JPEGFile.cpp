#include "Core/Image/JPEGFile.h"

#include "Core/Image/ImageLimits.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace Halvenmark::Core {

namespace {

// The codec reports failures through error_exit; it must not return, so it
// jumps back to RunCodec.
struct ErrorManager
{
    jpeg_error_mgr base;
    jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OutputNothing(j_common_ptr) {}

// Runs one codec operation on `cinfo` (a compressor or decompressor, not yet
// created) and destroys the codec object afterwards. A codec error lands
// back here and answers false. `work` creates the object; an error jumps
// over its frame, so it holds no C++ objects with destructors.
bool RunCodec(j_common_ptr cinfo, bool (*work)(void* job), void* job)
{
    ErrorManager errors;
    jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = OutputNothing;
    cinfo->err = &errors.base;
    if (setjmp(errors.jump))
    {
        jpeg_destroy(cinfo);
        return false;
    }
    const bool ok = work(job);
    jpeg_destroy(cinfo);
    return ok;
}

struct EncodeSettings
{
    const uint8_t* pixels;
    int width, height, inputComponents;
    int quality, subsampling;
    bool twoPass;
};

struct EncodeJob
{
    jpeg_compress_struct cinfo;
    const EncodeSettings* settings;
    unsigned char** out;
    unsigned long* outSize;
};

bool Compress(void* context)
{
    EncodeJob& job = *static_cast<EncodeJob*>(context);
    const EncodeSettings& s = *job.settings;
    jpeg_compress_struct& cinfo = job.cinfo;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, job.out, job.outSize);
    cinfo.image_width = static_cast<JDIMENSION>(s.width);
    cinfo.image_height = static_cast<JDIMENSION>(s.height);
    cinfo.input_components = s.inputComponents;
    cinfo.in_color_space = s.inputComponents == 1 ? JCS_GRAYSCALE : (s.inputComponents == 3 ? JCS_RGB : JCS_EXT_RGBA);
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    // Chroma keeps its own quantisation table (the defaults do so).
    cinfo.optimize_coding = s.twoPass ? TRUE : FALSE;
    if (s.inputComponents != 1)
    {
        const int h = s.subsampling == 1 ? 1 : 2;
        const int v = s.subsampling == 3 ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
        for (int c = 1; c < cinfo.num_components; ++c)
        {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = size_t(s.width) * s.inputComponents;
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(s.pixels + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

bool EncodeWithCodec(const EncodeSettings& settings, unsigned char** out, unsigned long* outSize)
{
    EncodeJob job{};
    job.settings = &settings;
    job.out = out;
    job.outSize = outSize;
    return RunCodec(reinterpret_cast<j_common_ptr>(&job.cinfo), &Compress, &job);
}

// Reads the header; with a destination, decodes the pixels into it as well,
// which needs the image to be exactly the given size.
struct DecodeJob
{
    jpeg_decompress_struct cinfo;
    const uint8_t* data;
    size_t size;
    int width, height, components;
    uint8_t* destination;
    // Zero: rows packed in the file's own component count. Otherwise RGBA
    // rows this many bytes apart.
    size_t rgbaPitch;
};

bool Decompress(void* context)
{
    DecodeJob& job = *static_cast<DecodeJob*>(context);
    jpeg_decompress_struct& cinfo = job.cinfo;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
    jpeg_read_header(&cinfo, TRUE);
    if (!job.destination)
    {
        job.width = static_cast<int>(cinfo.image_width);
        job.height = static_cast<int>(cinfo.image_height);
        job.components = cinfo.num_components;
        return true;
    }
    // Grey and colour sources both convert to RGBA with alpha 255.
    if (job.rgbaPitch != 0)
        cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // The buffer was sized from the header; anything else is refused.
    const int expectedComponents = job.rgbaPitch != 0 ? 4 : job.components;
    if (int(cinfo.output_width) != job.width || int(cinfo.output_height) != job.height ||
        cinfo.output_components != expectedComponents)
        return false;
    const size_t rowBytes = job.rgbaPitch != 0 ? job.rgbaPitch : size_t(job.width) * job.components;
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = job.destination + cinfo.output_scanline * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool ReadHeaderWithCodec(const uint8_t* data, size_t size, int* width, int* height, int* components)
{
    DecodeJob job{};
    job.data = data;
    job.size = size;
    if (!RunCodec(reinterpret_cast<j_common_ptr>(&job.cinfo), &Decompress, &job))
        return false;
    *width = job.width;
    *height = job.height;
    *components = job.components;
    return true;
}

bool DecodeWithCodec(const uint8_t* data, size_t size, uint8_t* destination, int width, int height, int components,
                     size_t rgbaPitch = 0)
{
    DecodeJob job{};
    job.rgbaPitch = rgbaPitch;
    job.data = data;
    job.size = size;
    job.width = width;
    job.height = height;
    job.components = components;
    job.destination = destination;
    return RunCodec(reinterpret_cast<j_common_ptr>(&job.cinfo), &Decompress, &job);
}

} // namespace

JPEGFile::~JPEGFile()
{
    ReleasePixels();
}

void JPEGFile::ReleasePixels()
{
    if (m_ownsPixels)
        delete[] m_pixels;
    m_pixels = nullptr;
    m_ownsPixels = false;
}

bool JPEGFile::SetImage(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerComponent,
                        int32_t components)
{
    ReleasePixels();
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_bitsPerComponent = bitsPerComponent;
    m_components = components;
    return true;
}

bool JPEGFile::Encode(uint8_t* buffer, size_t& size, int quality, int subsampling, bool twoPass) const
{
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return false;
    // Pixels are handed over as grey, RGB or RGBA (alpha ignored), so that
    // the codec never reads past a three-component image.
    const int inputComponents = m_components == 1 ? 1 : (m_components == 3 ? 3 : 4);
    const int code = subsampling == 0 ? (inputComponents == 1 ? 0 : 3) : subsampling;
    const EncodeSettings settings{m_pixels, m_width, m_height, inputComponents, quality, code, twoPass};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = EncodeWithCodec(settings, &out, &outSize);
    const bool fits = ok && outSize <= size;
    if (fits)
    {
        std::memcpy(buffer, out, outSize);
        size = outSize;
    }
    std::free(out);
    return fits;
}

bool JPEGFile::ReadHeader(const uint8_t* data, size_t size)
{
    int width = 0, height = 0, components = 0;
    if (!data || size == 0 || !ReadHeaderWithCodec(data, size, &width, &height, &components))
        return false;
    if (width <= 0 || height <= 0 || uint64_t(width) * height * components > kMaxImageBytes)
        return false;
    m_width = width;
    m_height = height;
    m_components = components;
    m_bitsPerComponent = 8;
    return true;
}

bool JPEGFile::LoadInto(const uint8_t* data, size_t size, uint8_t* destination)
{
    ReleasePixels();
    if (!ReadHeader(data, size))
        return false;
    m_pixels = destination;
    return Decode(data, size);
}

bool JPEGFile::DecodeFromMemory(const uint8_t* data, size_t size, uint8_t* destination, uint64_t destinationSize,
                                uint64_t rowPitch)
{
    ReleasePixels();
    if (!destination || !ReadHeader(data, size))
        return false;
    const uint64_t rowBytes = uint64_t(m_width) * 4;
    const uint64_t pitch = rowPitch == 0 ? rowBytes : rowPitch;
    if (pitch < rowBytes || pitch > kMaxImageBytes)
        return false;
    // The last row needs only its pixels, not a whole pitch.
    const uint64_t needed = pitch * uint64_t(m_height - 1) + rowBytes;
    if (needed > destinationSize)
        return false;
    return DecodeWithCodec(data, size, destination, m_width, m_height, m_components, static_cast<size_t>(pitch));
}

bool JPEGFile::Decode(const uint8_t* data, size_t size)
{
    if (!m_pixels)
    {
        if (!ReadHeader(data, size))
            return false;
        m_pixels = new (std::nothrow) uint8_t[size_t(m_width) * m_height * m_components * m_bitsPerComponent / 8];
        if (!m_pixels)
            return false;
        m_ownsPixels = true;
    }
    return DecodeWithCodec(data, size, m_pixels, m_width, m_height, m_components);
}

} // namespace Halvenmark::Core
