/*
 * Fills a block-compressed texture on the CPU from another texture. CompressTexture has ReadScaled
 * produce packed RGBA8 rows at the destination's size, EncodeBlocks turn them into blocks, and the
 * device context upload them. The size helpers share one table of block sizes, which also decides
 * which formats are accepted.
 */
#include "D3D11/Files/TextureCompressor.h"

#include <cstring>

#include <squish.h>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Files/BC7Encoder.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using Platform::Gpu::Format;

namespace {

// The encoder library's flags for a format; 0 for those it does not
// write. Cluster fit is its default and its best quality short of the
// iterative search, which costs eight times as much.
int SquishFlags(Format format)
{
    // BC7 has no entry because EncodeBlocks sends it to its own encoder before asking for flags. A
    // format added to BlockBytes needs an entry here or a branch there.
    switch (format)
    {
    case Format::BC1_Unorm: return squish::kDxt1 | squish::kColourClusterFit;
    case Format::BC3_Unorm: return squish::kDxt5 | squish::kColourClusterFit;
    case Format::BC4_Unorm: return squish::kBc4;
    default: return 0;
    }
}

// The 0 for other formats doubles as the refusal that CanEncodeBlocks tests.
uint32_t BlockBytes(Format format)
{
    switch (format)
    {
    case Format::BC1_Unorm: case Format::BC4_Unorm: return 8;
    case Format::BC3_Unorm: case Format::BC7_Unorm: return 16;
    default: return 0;
    }
}

// The source at the destination's size as tightly packed RGBA8 rows.
bool ReadScaled(Texture& source, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba, std::string& error)
{
    auto staging = Core::MakeRefAdopted(new Texture);
    if (!staging->CreateStaging(width, height, Format::R8G8B8A8_Unorm))
    {
        error = "no staging texture of the destination's size";
        return false;
    }
    if (!staging->LoadFromTexture(&source))
    {
        error = "the source could not be scaled into 8-bit RGBA";
        return false;
    }
    TextureMapping mapping;
    if (!staging->LockRead(0, mapping, true) || !mapping.data)
    {
        error = "the scaled source could not be read back";
        return false;
    }
    // The mapped rows may be further apart than their pixels need, so they are copied one by one
    // into a packed buffer. This must finish before Unlock ends the mapping.
    const size_t rowBytes = size_t(width) * 4;
    rgba.resize(rowBytes * height);
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(&rgba[row * rowBytes], static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch,
                    rowBytes);
    (void)staging->Unlock(0);
    return true;
}

} // namespace

bool CanEncodeBlocks(Format format)
{
    return BlockBytes(format) != 0;
}

uint32_t BlockRowBytes(Format format, uint32_t width)
{
    // Partial blocks count as whole ones: a BC1 row 10 texels wide takes 3 blocks, 24 bytes.
    return (width + 3) / 4 * BlockBytes(format);
}

uint64_t BlockLevelBytes(Format format, uint32_t width, uint32_t height)
{
    return uint64_t(BlockRowBytes(format, width)) * ((height + 3) / 4);
}

bool EncodeBlocks(Format format, const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& blocks)
{
    blocks.clear();
    if (!CanEncodeBlocks(format) || !rgba || width == 0 || height == 0)
        return false;
    // Both encoders write through a bare pointer, so the buffer must have its full size first: 10
    // x 6 texels in BC3 need 2 rows of 48 bytes, 96 in all.
    blocks.assign(BlockLevelBytes(format, width, height), 0);
    if (format == Format::BC7_Unorm)
    {
        EncodeBC7Image(rgba, width, height, blocks.data());
        return true;
    }
    // The library pads the edge blocks itself and takes RGBA rows.
    squish::CompressImage(rgba, int(width), int(height), blocks.data(), SquishFlags(format));
    return true;
}

bool CompressTexture(Texture* destination, Texture* source, std::string& error)
{
    if (!destination || !destination->m_texture || !source || !source->m_texture || !GpuContext())
    {
        error = "a texture is missing";
        return false;
    }
    const Platform::Gpu::Texture2DDesc& desc = destination->m_desc;
    // UpdateSubresource cannot write immutable or dynamic textures, hence the demand for default
    // usage.
    if (!CanEncodeBlocks(desc.format) || desc.usage != Platform::Gpu::Usage::Default)
    {
        error = "the destination's format " + std::to_string(uint32_t(desc.format)) + " is not encoded here";
        return false;
    }
    std::vector<uint8_t> rgba;
    if (!ReadScaled(*source, desc.width, desc.height, rgba, error))
        return false;
    std::vector<uint8_t> blocks;
    if (!EncodeBlocks(desc.format, rgba.data(), desc.width, desc.height, blocks))
    {
        error = "the blocks could not be encoded";
        return false;
    }
    // The only write to the destination, placed after every step that can fail. The null box means
    // the whole top level, and the pitch is that of a row of blocks, not of texels.
    GpuContext()->UpdateSubresource(destination->m_texture.Get(), 0, nullptr, blocks.data(),
                                    BlockRowBytes(desc.format, desc.width), 0);
    return true;
}

} // namespace Halvenmark::D3D11
