#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

// Image files that the engine's own readers do not take, read into one
// mip level: binary PPM (P6, 8 bits a sample, as RGBA8) and PFM (colour
// "PF" as RGBA32F, grey "Pf" as R32F; rows stored bottom first), DDS (2D
// textures, arrays and cube maps: the top level of every slice), JPEG, GIF
// and TIFF.
struct TextureFileImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    Platform::Gpu::Format format = Platform::Gpu::Format::Unknown;
    uint32_t rowPitch = 0;
    // Slices one after the other in `pixels`, each `slicePitch` bytes; a
    // cube map has six per cube, in the face order +X, -X, +Y, -Y, +Z, -Z.
    uint32_t arraySize = 1;
    uint64_t slicePitch = 0;
    bool cube = false;
    std::vector<uint8_t> pixels;
};

// Bounds a file's header is held to before anything is allocated for its
// pixels. Every side is at most the device's largest texture side. Stored
// pixels (PPM, PFM, DDS) must then all be in the file; decoded ones (JPEG,
// GIF, TIFF), which a few header bytes can claim in any number, at most
// kMaxDecodedTextureFileBytes as RGBA8: an 8192 x 8192 image.
constexpr uint32_t kMaxTextureFileSide = 16384;
constexpr uint32_t kDecodedTextureFileChannels = 4;
constexpr uint64_t kMaxDecodedTextureFileBytes = 256ull << 20;

// Reads only the header: size and format, as the file gives them.
[[nodiscard]] bool ReadTextureFileInfo(const void* bytes, uint64_t count, TextureFileImage& image);
// Reads header and pixels. A decoded image past the bound above is refused
// with a warning before the decoder allocates anything.
[[nodiscard]] bool ReadTextureFile(const void* bytes, uint64_t count, TextureFileImage& image);

} // namespace Halvenmark::D3D11
