/*
 * Puts three codecs behind plain functions for the video code: a whole-image JPEG decode, a loop
 * that runs HAP chunks, and an LZF decompression whose 64-bit sizes are checked before they are
 * narrowed.
 */
#include "Core/Video/VideoCodecGlue.h"

#include "Core/Image/JPEGFile.h"

#include <climits>

#include <lzf.h>

namespace Halvenmark::Core {

bool DecodeJPEGToBuffer(JPEGImageInfo& info, uint8_t* destination, const uint8_t* source, uint64_t sourceSize,
                        uint32_t rowPitch, uint8_t* /*scratch*/, uint64_t destinationSize)
{
    if (!source || sourceSize == 0 || sourceSize > SIZE_MAX)
        return false;
    // A decoder record on the stack; it owns nothing, the rows are the
    // caller's.
    JPEGFile jpeg;
    if (!jpeg.DecodeFromMemory(source, static_cast<size_t>(sourceSize), destination, destinationSize, rowPitch))
        return false;
    // Filled in only after a successful decode, so a failure leaves the caller's values alone.
    info.width = jpeg.GetWidth();
    info.height = jpeg.GetHeight();
    info.colour = jpeg.GetComponents() != 1;
    return true;
}

void RunHapChunksSerially(HapChunkFunction function, void* userData, unsigned int count)
{
    if (!function)
        return;
    for (unsigned int i = 0; i < count; ++i)
        function(userData, i);
}

uint64_t LzfDecompress(const void* source, uint64_t sourceSize, void* destination, uint64_t capacity)
{
    if (!source || !destination || sourceSize == 0 || sourceSize > UINT_MAX)
        return 0;
    // A source over UINT_MAX is refused because cutting it would lose data; spare room in the
    // destination can be capped without harm.
    const unsigned int room = capacity > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(capacity);
    return lzf_decompress(source, static_cast<unsigned int>(sourceSize), destination, room);
}

} // namespace Halvenmark::Core
