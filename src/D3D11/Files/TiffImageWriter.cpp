/*
 * Writes RGBA8 rows through libtiff into an AtomicFile, so the target name shows the image only
 * after Commit. The open file has two owners: libtiff works on a duplicate descriptor that it
 * closes itself, while the AtomicFile keeps the original for Commit or Discard.
 */
#include "D3D11/Files/TiffImageWriter.h"

#include <unistd.h>

#include <tiffio.h>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"

namespace Halvenmark::D3D11 {

bool WriteTiffImage(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height)
{
    if (!pixels || width == 0 || height == 0)
        return false;
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    // libtiff closes the descriptor it writes through, so it gets its own
    // copy; the file keeps its name hidden until Commit.
    const int descriptor = dup(file.GetDescriptor());
    TIFF* tiff = descriptor >= 0 ? TIFFFdOpen(descriptor, path.c_str(), "w") : nullptr;
    if (!tiff)
    {
        // When TIFFFdOpen fails, libtiff has not taken the duplicate over, so it is closed here.
        if (descriptor >= 0)
            close(descriptor);
        HM_ERROR() << "WriteTiffImage: unable to write " << path;
        return false;
    }
    // Marks the fourth sample as alpha that the colours have not been multiplied by.
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    bool written = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
                   TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4) && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
                   TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) &&
                   TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                   TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                   TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                   TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                   TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    for (uint32_t row = 0; written && row < height; ++row)
    {
        auto* line = const_cast<uint8_t*>(pixels + size_t(row) * width * 4);
        written = TIFFWriteScanline(tiff, line, row, 0) == 1;
    }
    // TIFFClose returns nothing, so flushing first is what lets a late write error reach the
    // result. The close runs on failure too, to free the handle and the duplicate descriptor.
    written = written && TIFFFlush(tiff) == 1;
    TIFFClose(tiff);
    if (!written)
    {
        HM_ERROR() << "WriteTiffImage: unable to write " << path;
        file.Discard();
        return false;
    }
    return file.Commit();
}

} // namespace Halvenmark::D3D11
