// TIFF decoding for the texture file loader: the first image, as RGBA8,
// through libtiff reading from memory.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "D3D11/Files/TextureFileLoader.h"

namespace Halvenmark::D3D11 {
namespace {

constexpr uint32_t kMaxTiffSide = kMaxTextureFileSide;

// libtiff reads through these callbacks from the bytes in memory.
struct MemoryTiff
{
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    if (count < 0 || file->position >= file->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(count), file->size - file->position);
    std::memcpy(buffer, file->data + file->position, size_t(n));
    file->position += n;
    return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->size;
    const uint64_t target = base + uint64_t(offset);
    if (target > file->size)
        return toff_t(-1);
    file->position = target;
    return toff_t(target);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return toff_t(static_cast<MemoryTiff*>(handle)->size); }

bool IsTiff(const uint8_t* p, uint64_t count)
{
    return count >= 8 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                          (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

// Opens the bytes as a TIFF and reads the first image's size; null when they
// are no TIFF or the size is out of bounds. libtiff's messages stay quiet:
// a failure is reported by the texture that asked.
TIFF* OpenTiff(MemoryTiff& file, TextureFileImage& image)
{
    if (!IsTiff(file.data, file.size))
        return nullptr;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFClientOpen("texture", "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                nullptr, nullptr);
    if (!tiff)
        return nullptr;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
        width < 1 || height < 1 || width > kMaxTiffSide || height > kMaxTiffSide)
    {
        TIFFClose(tiff);
        return nullptr;
    }
    image.width = width;
    image.height = height;
    image.format = Platform::Gpu::Format::R8G8B8A8_Unorm;
    image.rowPitch = width * 4;
    return tiff;
}

} // namespace

bool ReadTiffInfo(const uint8_t* p, uint64_t count, TextureFileImage& image)
{
    MemoryTiff file{p, count, 0};
    TIFF* tiff = OpenTiff(file, image);
    if (!tiff)
        return false;
    TIFFClose(tiff);
    return true;
}

bool ReadTiff(const uint8_t* p, uint64_t count, TextureFileImage& image)
{
    MemoryTiff file{p, count, 0};
    TIFF* tiff = OpenTiff(file, image);
    if (!tiff)
        return false;
    // Packed RGBA words: red in the lowest byte, which is RGBA8 in memory on
    // a little-endian machine.
    std::vector<uint32_t> raster(size_t(image.width) * image.height);
    const bool read =
        TIFFReadRGBAImageOriented(tiff, image.width, image.height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
    TIFFClose(tiff);
    if (!read)
        return false;
    image.pixels.resize(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i)
    {
        image.pixels[i * 4 + 0] = uint8_t(TIFFGetR(raster[i]));
        image.pixels[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
        image.pixels[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
        image.pixels[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
    }
    return true;
}

} // namespace Halvenmark::D3D11
