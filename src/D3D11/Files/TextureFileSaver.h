#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::D3D11 {

class Texture;

// The encodings a texture can be saved in.
enum class ImageFileFormat : int32_t
{
    Bmp,
    Jpeg,
    Png,
    Dds,
    Tiff,
    Tga,
};

// Saves the top level of a 2D RGBA8 texture (R8G8B8A8 or B8G8R8A8) as an
// image file in the given encoding, whatever the path's extension. A
// texture the CPU cannot read is copied into a staging twin first. BMP
// keeps no alpha; DDS is written uncompressed as R8G8B8A8, or, for a
// texture of the BC1, BC3, BC4 or BC7 formats, with its blocks as they
// are. Nothing appears under the path unless it was written whole; false,
// with a report, on any failure.
[[nodiscard]] bool SaveTextureToFile(Texture* texture, ImageFileFormat format, const std::string& path);

// Writes RGBA8 pixels (rows top first, tightly packed) as an uncompressed
// DDS file of one mip level.
[[nodiscard]] bool WriteDdsImage(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);

// Writes one level of blocks of a block-compressed format (BC1, BC3, BC4
// or BC7; `format` is its DXGI number) as a DDS file: the first three
// under their four-character codes, BC7 with the extended header that
// names its format. `count` must be the level's whole size.
[[nodiscard]] bool WriteDdsBlocks(const std::string& path, uint32_t format, const uint8_t* blocks, uint64_t count,
                                  uint32_t width, uint32_t height);

} // namespace Halvenmark::D3D11
