#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {

// BC7 in its sixth mode only: one subset of two RGBA endpoints at 7 bits
// per channel plus a shared low bit per endpoint, and a 4-bit index per
// texel. It keeps alpha and gradients well and needs no partition search,
// so an image encodes in one pass.
constexpr uint32_t kBC7BlockBytes = 16;

// Encodes 16 RGBA8 texels (four rows of four, top row first) as one block.
void EncodeBC7Mode6Block(const uint8_t rgba[64], uint8_t block[kBC7BlockBytes]);

// Decodes a block of the sixth mode into 16 RGBA8 texels; false, with the
// texels untouched, for a block of any other mode.
bool DecodeBC7Mode6Block(const uint8_t block[kBC7BlockBytes], uint8_t rgba[64]);

// Encodes an image of tightly packed RGBA8 rows, top row first, into
// ceil(width / 4) x ceil(height / 4) blocks, row of blocks by row; blocks
// past the image's edge repeat its last column and row.
void EncodeBC7Image(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks);

} // namespace Halvenmark::D3D11
