#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// What a decoded JPEG frame turned out to be.
struct JPEGImageInfo
{
    int32_t width = 0;
    int32_t height = 0;
    // False only for a one-component (grey) image.
    bool colour = false;
};

// Decodes a JPEG file held in memory straight into destination rows
// (mapped texture memory): four bytes a pixel, R, G, B and alpha 255, rows
// rowPitch bytes apart; the bytes between a row's pixels and the next row
// are not written. The image must fit destinationSize bytes at that pitch,
// else nothing is written. The codec writes rows straight into the
// destination and needs no pixel memory of its own, so `scratch` (or null)
// is never touched. False when the JPEG cannot be decoded.
[[nodiscard]] bool DecodeJPEGToBuffer(JPEGImageInfo& info, uint8_t* destination, const uint8_t* source,
                                      uint64_t sourceSize, uint32_t rowPitch, uint8_t* scratch,
                                      uint64_t destinationSize);

// The chunk callback handed to the HAP frame codec: runs every chunk on
// the calling thread, in order.
using HapChunkFunction = void (*)(void* userData, unsigned int index);
void RunHapChunksSerially(HapChunkFunction function, void* userData, unsigned int count);

// LZF-decompresses source into destination, which holds capacity bytes;
// answers the bytes written, 0 when the data is corrupt or does not fit.
uint64_t LzfDecompress(const void* source, uint64_t sourceSize, void* destination, uint64_t capacity);

} // namespace Halvenmark::Core
