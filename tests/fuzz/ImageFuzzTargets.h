#pragma once

// One entry per image reader: feeds arbitrary bytes to it. Shared by the
// libFuzzer targets and by the test that replays the stored corpus.

#include "Core/Image/BMPLoader.h"
#include "Core/Image/EXRLoader.h"
#include "Core/Image/PNGLoader.h"
#include "Core/File/MemStream.h"
#include "D3D11/Files/RgbeImageReader.h"
#include "D3D11/Files/TGALoader.h"
#include "D3D11/Files/TextureFileLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Halvenmark::Fuzz {

// A reader that accepts an input must hand out as many pixel bytes as its
// size claims: the first and the last are read, so the sanitizer catches a
// buffer shorter than the claim.
inline void ReadClaimedPixels(const uint8_t* pixels, uint64_t bytes)
{
    if (bytes == 0)
        return;
    if (!pixels)
        __builtin_trap();
    volatile uint8_t sink = static_cast<uint8_t>(pixels[0] ^ pixels[bytes - 1]);
    static_cast<void>(sink);
}

inline void FeedPNG(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(data), size, 0);
    Core::PNGLoader loader;
    if (loader.Load(stream))
        ReadClaimedPixels(loader.GetPixels(), loader.GetPixelBytes());
}

inline void FeedBMP(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(data), size, 0);
    Core::BMPLoader loader;
    // Accepted or refused, both are answers; the run looks for faults.
    if (loader.Load(stream) && !loader.GetPixels())
        __builtin_trap();
}

inline void FeedTGA(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(data), size, 0);
    D3D11::TGALoader loader;
    if (loader.Load(stream))
        ReadClaimedPixels(loader.GetPixels(), loader.GetImageSize());
}

inline void FeedHDR(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(data), size, 0);
    D3D11::RgbeImage image;
    if (D3D11::RgbeImageReader(image, stream))
        ReadClaimedPixels(image.data.get(), uint64_t(image.rowPitch) * image.height);
}

// The header parse and the channel lookup; pixel decoding is the codec's.
inline void FeedEXRHeader(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(data), size, 0);
    Core::EXRLoader loader;
    if (loader.ParseHeader(stream))
    {
        int indices[4];
        int widest = 0;
        loader.GetChannelIndices(indices, widest);
    }
}

// The general file loader (DDS, PPM and PFM, JPEG, GIF, TIFF): the header
// alone, then the whole file, whose pixels must cover every slice claimed.
inline void FeedTextureFile(const uint8_t* data, size_t size)
{
    D3D11::TextureFileImage info;
    if (!D3D11::ReadTextureFileInfo(data, size, info))
        return;
    D3D11::TextureFileImage image;
    if (!D3D11::ReadTextureFile(data, size, image))
        return;
    const uint64_t claimed = image.slicePitch != 0 ? image.slicePitch * image.arraySize
                                                   : uint64_t(image.rowPitch) * image.height;
    if (image.pixels.size() < claimed)
        __builtin_trap();
    ReadClaimedPixels(image.pixels.data(), claimed);
}

inline void Feed(const std::string& reader, const uint8_t* data, size_t size)
{
    if (reader == "png")
        FeedPNG(data, size);
    else if (reader == "bmp")
        FeedBMP(data, size);
    else if (reader == "tga")
        FeedTGA(data, size);
    else if (reader == "hdr")
        FeedHDR(data, size);
    else if (reader == "exr")
        FeedEXRHeader(data, size);
    else if (reader == "texturefile")
        FeedTextureFile(data, size);
}

} // namespace Halvenmark::Fuzz
