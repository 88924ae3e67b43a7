/*
 * Saves the top level of a GPU texture as an image file. SaveTextureToFile reads the level back
 * into tightly packed memory, through a staging copy when the CPU cannot map the texture itself,
 * then hands the bytes to the writer for the chosen encoding. Block-compressed textures take a
 * path of their own, which keeps their blocks and leads only to DDS. Both DDS writers build the
 * whole file in one buffer before any of it goes to disk.
 */
#include "D3D11/Files/TextureFileSaver.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/File/AtomicFile.h"
#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "D3D11/Files/TextureCompressor.h"
#include "D3D11/Files/TiffImageWriter.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// DDS header fields of an uncompressed 32-bit RGBA surface.
constexpr uint32_t kDdsHeaderBytes = 124;
constexpr uint32_t kDdsPixelFormatBytes = 32;
constexpr uint32_t kDdsFlagsCaps = 0x1;
constexpr uint32_t kDdsFlagsHeight = 0x2;
constexpr uint32_t kDdsFlagsWidth = 0x4;
constexpr uint32_t kDdsFlagsPitch = 0x8;
constexpr uint32_t kDdsFlagsPixelFormat = 0x1000;
constexpr uint32_t kDdsFlagsMipMapCount = 0x20000;
constexpr uint32_t kDdsPixelAlpha = 0x1;
constexpr uint32_t kDdsPixelRgb = 0x40;
constexpr uint32_t kDdsCapsTexture = 0x1000;
// Goes with the size of the whole level in the word where kDdsFlagsPitch has the bytes of one row,
// so a header sets one of the two.
constexpr uint32_t kDdsFlagsLinearSize = 0x80000;
constexpr uint32_t kDdsPixelFourCC = 0x4;
// The extended header: resource dimension of a 2D texture, one slice.
constexpr uint32_t kDx10Texture2DDimension = 3;

// Encoders need room for their headers even for the smallest images.
constexpr size_t kScratchHeadroom = 64 * 1024;

// Appends the lowest byte first, the order DDS files use, whatever the byte order of the machine:
// 124 becomes 7C 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

bool IsRgba8(Format format)
{
    return format == Format::R8G8B8A8_Unorm || format == Format::R8G8B8A8_Unorm_Srgb ||
           format == Format::R8G8B8A8_Typeless;
}

bool IsBgra8(Format format)
{
    return format == Format::B8G8R8A8_Unorm || format == Format::B8G8R8A8_Unorm_Srgb ||
           format == Format::B8G8R8A8_Typeless;
}

bool CpuReadable(const Texture2DDesc& desc)
{
    return desc.usage == Usage::Staging && (desc.cpuAccessFlags & CpuAccess::Read) != 0;
}

// The texture itself when the CPU can read it, else a staging copy of it.
Core::Ref<Texture> ReadableTexture(Texture* texture)
{
    if (CpuReadable(texture->m_desc))
        return Core::Ref<Texture>(texture);
    DeviceContext* context = GpuContext();
    Core::Ref<Texture> staging = Core::MakeRefAdopted(new Texture());
    // Starts from the source's description so that size and format match, as the copy requires,
    // then strips what a staging texture cannot have: bindings, multisampling and the cube flag,
    // which would need six slices.
    Texture2DDesc desc = texture->m_desc;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = CpuAccess::Read;
    desc.miscFlags = 0;
    // A multisampled source is refused because CopySubresourceRegion cannot resolve samples. The
    // empty reference tells ReadPixels and ReadBlocks that there is nothing to map.
    if (!context || texture->m_desc.sampleDesc.count > 1 || !staging->CreateFromDesc(desc, nullptr, 0, Format::Unknown))
        return {};
    // The null box copies the whole of subresource 0, the top mip of the first slice; further mips
    // and slices are left out.
    context->CopySubresourceRegion(staging->m_texture.Get(), 0, 0, 0, 0, texture->m_texture.Get(), 0, nullptr);
    return staging;
}

// The top level as tightly packed RGBA8 rows.
bool ReadPixels(Texture* texture, std::vector<uint8_t>& pixels)
{
    const Texture2DDesc& desc = texture->m_desc;
    Core::Ref<Texture> readable = ReadableTexture(texture);
    if (!readable)
        return false;
    TextureMapping mapping;
    if (!readable->LockRead(0, mapping, true) || !mapping.data)
        return false;
    // Mapped rows may be padded, so each is copied from its own rowPitch offset to a packed one.
    // At a width of 100 a row holds 400 bytes, even if the mapping steps by 512.
    const size_t rowBytes = size_t(desc.width) * 4;
    pixels.resize(rowBytes * desc.height);
    for (uint32_t row = 0; row < desc.height; ++row)
        std::memcpy(pixels.data() + row * rowBytes, static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch,
                    rowBytes);
    (void)readable->Unlock(0);
    if (IsBgra8(desc.format))
    {
        // Exchanges blue and red in place, bytes 0 and 2 of each pixel, so that the writers get
        // RGBA order from either layout.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            std::swap(pixels[i], pixels[i + 2]);
    }
    return true;
}

// Places the first character in the lowest byte, so Put32 writes the code back in reading order:
// DXT1 becomes 0x31545844. The code must have at least four characters.
uint32_t FourCCOf(const char* code)
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// The four-character code a block format is stored under; "DX10" for the
// formats only the extended header can name, null for others.
const char* BlockFourCC(uint32_t format)
{
    switch (Format(format))
    {
    case Format::BC1_Unorm: return "DXT1";
    case Format::BC3_Unorm: return "DXT5";
    case Format::BC4_Unorm: return "ATI1";
    case Format::BC7_Unorm: return "DX10";
    default: return nullptr;
    }
}

// The blocks of the top level, rows of blocks tightly packed.
bool ReadBlocks(Texture* texture, std::vector<uint8_t>& blocks)
{
    const Texture2DDesc& desc = texture->m_desc;
    Core::Ref<Texture> readable = ReadableTexture(texture);
    if (!readable)
        return false;
    TextureMapping mapping;
    if (!readable->LockRead(0, mapping, true) || !mapping.data)
        return false;
    const uint32_t rowBytes = BlockRowBytes(desc.format, desc.width);
    // A block covers 4 x 4 pixels, and a partial one at the bottom is stored whole: a height of 5
    // gives 2 rows of blocks, a height of 1 gives 1. The mapping's rowPitch steps by a row of
    // blocks, not of pixels.
    const uint32_t rows = (desc.height + 3) / 4;
    blocks.resize(size_t(rowBytes) * rows);
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(blocks.data() + size_t(row) * rowBytes,
                    static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch, rowBytes);
    (void)readable->Unlock(0);
    return true;
}

const char* ExtensionOf(ImageFileFormat format)
{
    switch (format)
    {
    case ImageFileFormat::Bmp: return ".bmp";
    case ImageFileFormat::Jpeg: return ".jpg";
    case ImageFileFormat::Png: return ".png";
    case ImageFileFormat::Tga: return ".tga";
    default: return nullptr;
    }
}

} // namespace

bool WriteDdsImage(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height)
{
    if (!pixels || width == 0 || height == 0)
    {
        HM_ERROR() << "WriteDdsImage: no image to write to " << path;
        return false;
    }
    const size_t pixelBytes = size_t(width) * height * 4;
    std::vector<uint8_t> file;
    // The pixels begin at byte 128, after the four-byte magic and the 124-byte header. Readers
    // find fields by position, so the Put32 calls must keep their order and number, 31 words in
    // all.
    file.reserve(4 + kDdsHeaderBytes + pixelBytes);
    file.insert(file.end(), {'D', 'D', 'S', ' '});
    Put32(file, kDdsHeaderBytes);
    Put32(file, kDdsFlagsCaps | kDdsFlagsHeight | kDdsFlagsWidth | kDdsFlagsPitch | kDdsFlagsPixelFormat |
                    kDdsFlagsMipMapCount);
    Put32(file, height);
    Put32(file, width);
    Put32(file, width * 4); // pitch
    Put32(file, 0);         // depth
    Put32(file, 1);         // mip levels
    for (int i = 0; i < 11; ++i)
        Put32(file, 0); // reserved
    Put32(file, kDdsPixelFormatBytes);
    Put32(file, kDdsPixelRgb | kDdsPixelAlpha);
    Put32(file, 0); // no FourCC
    Put32(file, 32);
    Put32(file, 0x000000FF);
    Put32(file, 0x0000FF00);
    Put32(file, 0x00FF0000);
    Put32(file, 0xFF000000);
    Put32(file, kDdsCapsTexture);
    for (int i = 0; i < 4; ++i)
        Put32(file, 0); // further caps, reserved
    file.insert(file.end(), pixels, pixels + pixelBytes);
    return Core::WriteFileAtomically(path, file.data(), file.size());
}

bool WriteDdsBlocks(const std::string& path, uint32_t format, const uint8_t* blocks, uint64_t count, uint32_t width,
                    uint32_t height)
{
    const char* fourCC = BlockFourCC(format);
    // Checking count against the computed level size keeps the size in the header and the data
    // behind it in agreement.
    if (!fourCC || !blocks || width == 0 || height == 0 || count != BlockLevelBytes(Format(format), width, height))
    {
        HM_ERROR() << "WriteDdsBlocks: no blocks of format " << format << " to write to " << path;
        return false;
    }
    const bool extended = std::strcmp(fourCC, "DX10") == 0;
    std::vector<uint8_t> file;
    file.reserve(4 + kDdsHeaderBytes + 20 + count);
    file.insert(file.end(), {'D', 'D', 'S', ' '});
    Put32(file, kDdsHeaderBytes);
    Put32(file, kDdsFlagsCaps | kDdsFlagsHeight | kDdsFlagsWidth | kDdsFlagsPixelFormat | kDdsFlagsMipMapCount |
                    kDdsFlagsLinearSize);
    Put32(file, height);
    Put32(file, width);
    Put32(file, uint32_t(count)); // size of the top level
    Put32(file, 0);               // depth
    Put32(file, 1);               // mip levels
    for (int i = 0; i < 11; ++i)
        Put32(file, 0); // reserved
    Put32(file, kDdsPixelFormatBytes);
    Put32(file, kDdsPixelFourCC);
    Put32(file, FourCCOf(fourCC));
    for (int i = 0; i < 5; ++i)
        Put32(file, 0); // bit count and masks
    Put32(file, kDdsCapsTexture);
    for (int i = 0; i < 4; ++i)
        Put32(file, 0); // further caps, reserved
    // A reader expects these five words between header and blocks exactly when the code is DX10.
    // Under any other code it would take them for the first 20 bytes of block data.
    if (extended)
    {
        Put32(file, format);
        Put32(file, kDx10Texture2DDimension);
        Put32(file, 0); // misc flags
        Put32(file, 1); // array size
        Put32(file, 0); // alpha mode unknown
    }
    file.insert(file.end(), blocks, blocks + count);
    return Core::WriteFileAtomically(path, file.data(), file.size());
}

bool SaveTextureToFile(Texture* texture, ImageFileFormat format, const std::string& path)
{
    if (!texture || !texture->m_texture)
    {
        HM_ERROR() << "SaveTextureToFile: no texture to save to " << path;
        return false;
    }
    const Texture2DDesc& desc = texture->m_desc;
    // Has to come before the RGBA8 test, which turns block formats away. A block texture asked for
    // in another encoding does reach that test and is refused, since nothing here decodes blocks.
    if (format == ImageFileFormat::Dds && CanEncodeBlocks(desc.format) && desc.width > 0 && desc.height > 0)
    {
        std::vector<uint8_t> blocks;
        if (!ReadBlocks(texture, blocks))
        {
            HM_ERROR() << "SaveTextureToFile: the texture's blocks could not be read back for " << path;
            return false;
        }
        return WriteDdsBlocks(path, uint32_t(desc.format), blocks.data(), blocks.size(), desc.width, desc.height);
    }
    if (!IsRgba8(desc.format) && !IsBgra8(desc.format))
    {
        HM_ERROR() << "SaveTextureToFile: format " << uint32_t(desc.format) << " cannot be saved to " << path;
        return false;
    }
    if (desc.width == 0 || desc.height == 0)
    {
        HM_ERROR() << "SaveTextureToFile: empty texture for " << path;
        return false;
    }
    std::vector<uint8_t> pixels;
    if (!ReadPixels(texture, pixels))
    {
        HM_ERROR() << "SaveTextureToFile: the texture could not be read back for " << path;
        return false;
    }
    // From here the pixels are packed RGBA8 whatever the texture's layout was. DDS and TIFF have
    // writers of their own; the other encodings leave the switch for the shared image writer.
    switch (format)
    {
    case ImageFileFormat::Dds:
        return WriteDdsImage(path, pixels.data(), desc.width, desc.height);
    case ImageFileFormat::Tiff:
        return WriteTiffImage(path, pixels.data(), desc.width, desc.height);
    default:
        break;
    }
    const char* extension = ExtensionOf(format);
    if (!extension)
    {
        HM_ERROR() << "SaveTextureToFile: unknown encoding " << int32_t(format) << " for " << path;
        return false;
    }
    // Twice the raw size plus a fixed 64 KiB, since a small image can encode to more than its
    // pixels: a 1 x 1 texture gets 8 + 65536 bytes.
    std::vector<uint8_t> scratch(pixels.size() * 2 + kScratchHeadroom);
    return Core::BaseRenderDevice::WriteImageFile(path, extension, pixels.data(), desc.width, desc.height,
                                                  scratch.data(), scratch.size(), true);
}

} // namespace Halvenmark::D3D11
