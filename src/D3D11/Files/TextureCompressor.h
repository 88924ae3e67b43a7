#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

class Texture;

// The block-compressed formats the CPU encoders write: BC1 (colour, one
// bit of alpha), BC3 (colour and alpha), BC4 (the red channel) and BC7
// (colour and alpha, in its sixth mode).
bool CanEncodeBlocks(Platform::Gpu::Format format);

// Bytes of one level of width x height texels in a block-compressed
// format; 0 for other formats.
uint64_t BlockLevelBytes(Platform::Gpu::Format format, uint32_t width, uint32_t height);
// Bytes of one row of blocks; 0 for other formats.
uint32_t BlockRowBytes(Platform::Gpu::Format format, uint32_t width);

// Encodes tightly packed RGBA8 rows (top first) as the format's blocks,
// row of blocks by row. False, with `blocks` empty, for a format
// CanEncodeBlocks refuses or an empty image.
bool EncodeBlocks(Platform::Gpu::Format format, const uint8_t* rgba, uint32_t width, uint32_t height,
                  std::vector<uint8_t>& blocks);

// Fills the top level of a block-compressed texture from any texture the
// device can sample: the source is scaled to the destination's size in
// 8-bit RGBA on the GPU (as LoadFromTexture scales), read back, encoded on
// the CPU and written into the destination. False, with `error` set and
// the destination unchanged, when any step fails.
bool CompressTexture(Texture* destination, Texture* source, std::string& error);

} // namespace Halvenmark::D3D11
