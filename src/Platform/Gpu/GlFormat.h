#pragma once

#include <cstdint>

#include "Platform/Gpu/GlHeaders.h"
#include "Platform/Gpu/GpuTypes.h"

// The one table from DXGI format numbers to GL: how a texture of the format
// is stored, how its texels are uploaded and read back, and its size.
namespace Halvenmark::Platform::Gpu {

namespace FormatFlag {
constexpr uint32_t Typeless = 0x1;
constexpr uint32_t Depth = 0x2;
constexpr uint32_t Stencil = 0x4;
constexpr uint32_t Compressed = 0x8;
constexpr uint32_t Integer = 0x10; // read and cleared as integers
constexpr uint32_t Srgb = 0x20;
constexpr uint32_t Renderable = 0x40;
constexpr uint32_t Signed = 0x80;
constexpr uint32_t Bgr = 0x100; // components stored blue first
} // namespace FormatFlag

struct FormatInfo
{
    Format format = Format::Unknown;
    GLenum internalFormat = 0; // storage; for a typeless format, that of a member of its family
    GLenum uploadFormat = 0;   // pixel-transfer format and type, matching the DXGI memory layout
    GLenum uploadType = 0;
    uint32_t blockBytes = 0;   // bytes per texel, or per 4 x 4 block when compressed
    uint32_t blockSize = 1;    // 1, or 4 for block-compressed formats
    uint32_t components = 0;
    uint32_t flags = 0;
    // What a typeless format's storage becomes when bound as a depth-stencil,
    // and the typed format of its family used when nothing else is named.
    GLenum depthInternalFormat = 0;
    Format defaultTyped = Format::Unknown;

    bool Is(uint32_t flag) const { return (flags & flag) != 0; }
};

// Null for numbers the layer does not know.
const FormatInfo* GetFormatInfo(Format format);

// Bytes of one row of texels (a row of blocks when compressed) and the rows
// in a subresource of that width and height.
uint32_t RowPitch(const FormatInfo& info, uint32_t width);
uint32_t RowCount(const FormatInfo& info, uint32_t height);

// Whether a view of `viewFormat` on storage of `resourceFormat` is allowed:
// the same format, or a typed member of a typeless resource's family.
bool IsViewCompatible(Format resourceFormat, Format viewFormat);

// Whether an unordered-access view may read a typeless colour resource's
// texels as another format of the same size outside its family (R32_UINT
// over R8G8B8A8_TYPELESS): what GL's view classes and image units allow
// between uncompressed colour formats of equal texel size. Views that stay
// in the family answer false here (IsViewCompatible takes them).
bool IsUnorderedAccessReinterpretation(Format resourceFormat, Format viewFormat);

// The format a depth-stencil resource's storage takes: a typeless family
// bound as depth-stencil becomes its depth member.
GLenum StorageInternalFormat(const FormatInfo& info, uint32_t bindFlags);

} // namespace Halvenmark::Platform::Gpu
