// GIF decoding for the texture file loader: the first frame, as RGBA8.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// Makes the decoder itself refuse larger sides.
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#include <cstring>

#include "D3D11/Files/TextureFileLoader.h"

namespace Halvenmark::D3D11 {

bool ReadGifInfo(const uint8_t* p, uint64_t count, TextureFileImage& image)
{
    // Ten bytes cover the signature and the screen size. The upper limit keeps the casts of count
    // to int, which the decoder's interface takes, from overflowing.
    if (count < 10 || count > uint64_t(INT32_MAX) || std::memcmp(p, "GIF8", 4) != 0)
        return false;
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(p, int(count), &width, &height, &components) || width < 1 || height < 1)
        return false;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = Platform::Gpu::Format::R8G8B8A8_Unorm;
    image.rowPitch = image.width * 4;
    return true;
}

bool ReadGif(const uint8_t* p, uint64_t count, TextureFileImage& image)
{
    if (!ReadGifInfo(p, count, image))
        return false;
    int width = 0, height = 0, components = 0;
    stbi_uc* pixels = stbi_load_from_memory(p, int(count), &width, &height, &components, 4);
    if (!pixels)
        return false;
    // The copy below takes its length from the size ReadGifInfo stored, so a decoder result of
    // another size must not be copied: it could be read past its end. The decoder's buffer is
    // freed in both cases.
    const bool same = uint32_t(width) == image.width && uint32_t(height) == image.height;
    if (same)
        image.pixels.assign(pixels, pixels + size_t(image.rowPitch) * image.height);
    stbi_image_free(pixels);
    return same;
}

} // namespace Halvenmark::D3D11
