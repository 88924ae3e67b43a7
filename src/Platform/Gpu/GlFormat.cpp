/*
 * Maps DXGI format numbers to the GL storage, transfer and size data the GPU layer works with, and
 * decides which formats may view which storage. One constant table holds the data, and an index
 * built from it at compile time turns a format number into a row, so a lookup is two array reads.
 * The view tests combine a row's flags with a separate switch that groups formats into families,
 * and the two have to be kept in step when a format is added. Nothing here calls GL, so no context
 * needs to be current.
 */
#include "Platform/Gpu/GlFormat.h"

#include <array>
#include <cstddef>

namespace Halvenmark::Platform::Gpu {

namespace {

using namespace FormatFlag;
constexpr uint32_t R = Renderable;
constexpr uint32_t I = Integer | Renderable;
// Integer and Signed together tell a Sint row from a Uint one by flags alone; Snorm rows carry
// Signed without Integer.
constexpr uint32_t SI = Integer | Signed | Renderable;

// Typeless formats store as a member of their family (the first typed one)
// so that texture views of every member can be made over them. Depth
// families store as their depth member only when bound as depth-stencil:
// GL cannot view depth storage as colour or colour storage as depth.
// 24-bit depth is read back as GL_UNSIGNED_INT_24_8 words, depth in the
// high 24 bits; the DXGI layout has depth in the low 24 bits, so it is
// swizzled on the way (see the context's depth transfers).
constexpr FormatInfo kFormats[] = {
    // format, storage, transfer format, transfer type, bytes, block, components, flags, depth storage, typed member
    {Format::R32G32B32A32_Typeless, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 1, 4, Typeless | R, 0, Format::R32G32B32A32_Float},
    {Format::R32G32B32A32_Float, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 1, 4, R},
    {Format::R32G32B32A32_Uint, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16, 1, 4, I},
    {Format::R32G32B32A32_Sint, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16, 1, 4, SI},
    {Format::R32G32B32_Typeless, GL_RGB32F, GL_RGB, GL_FLOAT, 12, 1, 3, Typeless, 0, Format::R32G32B32_Float},
    {Format::R32G32B32_Float, GL_RGB32F, GL_RGB, GL_FLOAT, 12, 1, 3, 0},
    {Format::R32G32B32_Uint, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 12, 1, 3, Integer},
    {Format::R32G32B32_Sint, GL_RGB32I, GL_RGB_INTEGER, GL_INT, 12, 1, 3, Integer | Signed},
    {Format::R16G16B16A16_Typeless, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 1, 4, Typeless | R, 0, Format::R16G16B16A16_Float},
    {Format::R16G16B16A16_Float, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 1, 4, R},
    {Format::R16G16B16A16_Unorm, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 1, 4, R},
    {Format::R16G16B16A16_Uint, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8, 1, 4, I},
    {Format::R16G16B16A16_Snorm, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, 8, 1, 4, Signed | R},
    {Format::R16G16B16A16_Sint, GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 8, 1, 4, SI},
    {Format::R32G32_Typeless, GL_RG32F, GL_RG, GL_FLOAT, 8, 1, 2, Typeless | R, 0, Format::R32G32_Float},
    {Format::R32G32_Float, GL_RG32F, GL_RG, GL_FLOAT, 8, 1, 2, R},
    {Format::R32G32_Uint, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8, 1, 2, I},
    {Format::R32G32_Sint, GL_RG32I, GL_RG_INTEGER, GL_INT, 8, 1, 2, SI},
    {Format::R32G8X24_Typeless, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 1, 2, Typeless | Depth | Stencil, GL_DEPTH32F_STENCIL8, Format::D32_Float_S8X24_Uint},
    {Format::D32_Float_S8X24_Uint, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 1, 2, Depth | Stencil | R},
    {Format::R32_Float_X8X24_Typeless, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 1, 1, Depth},
    {Format::X32_Typeless_G8X24_Uint, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 1, 1, Stencil | Integer},
    {Format::R10G10B10A2_Typeless, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 1, 4, Typeless | R, 0, Format::R10G10B10A2_Unorm},
    {Format::R10G10B10A2_Unorm, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 1, 4, R},
    {Format::R10G10B10A2_Uint, GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 1, 4, I},
    {Format::R11G11B10_Float, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, 1, 3, R},
    {Format::R8G8B8A8_Typeless, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, 4, Typeless | R, 0, Format::R8G8B8A8_Unorm},
    {Format::R8G8B8A8_Unorm, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, 4, R},
    {Format::R8G8B8A8_Unorm_Srgb, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, 4, Srgb | R},
    {Format::R8G8B8A8_Uint, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, 1, 4, I},
    {Format::R8G8B8A8_Snorm, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, 1, 4, Signed | R},
    {Format::R8G8B8A8_Sint, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4, 1, 4, SI},
    {Format::R16G16_Typeless, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 1, 2, Typeless | R, 0, Format::R16G16_Float},
    {Format::R16G16_Float, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 1, 2, R},
    {Format::R16G16_Unorm, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 1, 2, R},
    {Format::R16G16_Uint, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 4, 1, 2, I},
    {Format::R16G16_Snorm, GL_RG16_SNORM, GL_RG, GL_SHORT, 4, 1, 2, Signed | R},
    {Format::R16G16_Sint, GL_RG16I, GL_RG_INTEGER, GL_SHORT, 4, 1, 2, SI},
    {Format::R32_Typeless, GL_R32F, GL_RED, GL_FLOAT, 4, 1, 1, Typeless | R, GL_DEPTH_COMPONENT32F, Format::R32_Float},
    {Format::D32_Float, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 1, 1, Depth | R},
    {Format::R32_Float, GL_R32F, GL_RED, GL_FLOAT, 4, 1, 1, R},
    {Format::R32_Uint, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, 1, 1, I},
    {Format::R32_Sint, GL_R32I, GL_RED_INTEGER, GL_INT, 4, 1, 1, SI},
    {Format::R24G8_Typeless, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 1, 2, Typeless | Depth | Stencil, GL_DEPTH24_STENCIL8, Format::D24_Unorm_S8_Uint},
    {Format::D24_Unorm_S8_Uint, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 1, 2, Depth | Stencil | R},
    {Format::R24_Unorm_X8_Typeless, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 1, 1, Depth},
    {Format::X24_Typeless_G8_Uint, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 1, 1, Stencil | Integer},
    {Format::R8G8_Typeless, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 1, 2, Typeless | R, 0, Format::R8G8_Unorm},
    {Format::R8G8_Unorm, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 1, 2, R},
    {Format::R8G8_Uint, GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 2, 1, 2, I},
    {Format::R8G8_Snorm, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, 1, 2, Signed | R},
    {Format::R8G8_Sint, GL_RG8I, GL_RG_INTEGER, GL_BYTE, 2, 1, 2, SI},
    {Format::R16_Typeless, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 1, 1, Typeless | R, GL_DEPTH_COMPONENT16, Format::R16_Float},
    {Format::R16_Float, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 1, 1, R},
    {Format::D16_Unorm, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 1, 1, Depth | R},
    {Format::R16_Unorm, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 1, 1, R},
    {Format::R16_Uint, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, 1, 1, I},
    {Format::R16_Snorm, GL_R16_SNORM, GL_RED, GL_SHORT, 2, 1, 1, Signed | R},
    {Format::R16_Sint, GL_R16I, GL_RED_INTEGER, GL_SHORT, 2, 1, 1, SI},
    {Format::R8_Typeless, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, 1, Typeless | R, 0, Format::R8_Unorm},
    {Format::R8_Unorm, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, 1, R},
    {Format::R8_Uint, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, 1, 1, I},
    {Format::R8_Snorm, GL_R8_SNORM, GL_RED, GL_BYTE, 1, 1, 1, Signed | R},
    {Format::R8_Sint, GL_R8I, GL_RED_INTEGER, GL_BYTE, 1, 1, 1, SI},
    // Alpha-only: stored as R8; the views swizzle red into alpha.
    {Format::A8_Unorm, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, 1, R},
    {Format::R9G9B9E5_SharedExp, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4, 1, 3, 0},
    {Format::BC1_Typeless, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, 4, 4, Typeless | Compressed, 0, Format::BC1_Unorm},
    {Format::BC1_Unorm, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, 4, 4, Compressed},
    {Format::BC1_Unorm_Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0, 8, 4, 4, Compressed | Srgb},
    {Format::BC2_Typeless, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, 4, 4, Typeless | Compressed, 0, Format::BC2_Unorm},
    {Format::BC2_Unorm, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, 4, 4, Compressed},
    {Format::BC2_Unorm_Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, 16, 4, 4, Compressed | Srgb},
    {Format::BC3_Typeless, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, 4, 4, Typeless | Compressed, 0, Format::BC3_Unorm},
    {Format::BC3_Unorm, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, 4, 4, Compressed},
    {Format::BC3_Unorm_Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, 16, 4, 4, Compressed | Srgb},
    {Format::BC4_Typeless, GL_COMPRESSED_RED_RGTC1, 0, 0, 8, 4, 1, Typeless | Compressed, 0, Format::BC4_Unorm},
    {Format::BC4_Unorm, GL_COMPRESSED_RED_RGTC1, 0, 0, 8, 4, 1, Compressed},
    {Format::BC4_Snorm, GL_COMPRESSED_SIGNED_RED_RGTC1, 0, 0, 8, 4, 1, Compressed | Signed},
    {Format::BC5_Typeless, GL_COMPRESSED_RG_RGTC2, 0, 0, 16, 4, 2, Typeless | Compressed, 0, Format::BC5_Unorm},
    {Format::BC5_Unorm, GL_COMPRESSED_RG_RGTC2, 0, 0, 16, 4, 2, Compressed},
    {Format::BC5_Snorm, GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 0, 16, 4, 2, Compressed | Signed},
    {Format::B5G6R5_Unorm, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 1, 3, R},
    {Format::B5G5R5A1_Unorm, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 1, 4, R},
    // BGRA storage has no GL internal format: stored as RGBA8, transferred
    // as BGRA bytes so memory keeps the blue-first order.
    {Format::B8G8R8A8_Unorm, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 4, Bgr | R},
    {Format::B8G8R8X8_Unorm, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 4, Bgr | R},
    {Format::B8G8R8A8_Typeless, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 4, Typeless | Bgr | R, 0, Format::B8G8R8A8_Unorm},
    {Format::B8G8R8A8_Unorm_Srgb, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 4, Bgr | Srgb | R},
    {Format::B8G8R8X8_Typeless, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 4, Typeless | Bgr | R, 0, Format::B8G8R8X8_Unorm},
    {Format::B8G8R8X8_Unorm_Srgb, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 4, Bgr | Srgb | R},
    {Format::BC6H_Typeless, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, 16, 4, 3, Typeless | Compressed, 0, Format::BC6H_UF16},
    {Format::BC6H_UF16, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, 16, 4, 3, Compressed},
    {Format::BC6H_SF16, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0, 0, 16, 4, 3, Compressed | Signed},
    {Format::BC7_Typeless, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 16, 4, 4, Typeless | Compressed, 0, Format::BC7_Unorm},
    {Format::BC7_Unorm, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 16, 4, 4, Compressed},
    {Format::BC7_Unorm_Srgb, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, 16, 4, 4, Compressed | Srgb},
};

// One more than the highest format number the index can hold, so numbers 0 to 99 have an entry. A
// row with a larger number would make BuildIndex write past the array, which constant evaluation
// rejects, so the build fails until this is raised.
constexpr uint32_t kTableSize = 100;

// Inverts kFormats: entry n holds the position of the row whose format has number n, or -1 when
// there is none. Rows can therefore stand in any order. If two rows named the same format, the
// later one would win, because the loop overwrites.
constexpr std::array<int16_t, kTableSize> BuildIndex()
{
    // The braces matter: before C++20 a constexpr function may not declare an uninitialised
    // variable.
    std::array<int16_t, kTableSize> index{};
    // Zero is the position of a real row, the first one, so the zero-filled array cannot stand for
    // missing formats and is reset to -1 before the rows are entered.
    for (auto& i : index)
        i = -1;
    // The loop takes its bound from the table itself, so a new row needs no count changed. With at
    // most kTableSize distinct formats, the position fits easily in an int16_t.
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        index[static_cast<uint32_t>(kFormats[i].format)] = static_cast<int16_t>(i);
    return index;
}

// Being constexpr, the index is filled by the compiler and not at start-up, so a static
// initialiser in another source can already look formats up.
constexpr std::array<int16_t, kTableSize> kIndex = BuildIndex();

// The family a format belongs to for views: typeless formats and their
// typed members share the first member's family id.
Format FamilyOf(Format format)
{
    // Callers only compare two results for equality, so the typeless format simply serves as the
    // family's id. Each member needs its own case: one left out would fall to the default, count
    // as a family of its own and be refused as a view of its typeless resource.
    switch (format)
    {
    case Format::R32G32B32A32_Typeless: case Format::R32G32B32A32_Float: case Format::R32G32B32A32_Uint:
    case Format::R32G32B32A32_Sint: return Format::R32G32B32A32_Typeless;
    // A shared family says nothing about rendering: these three-component formats group for views
    // although their rows lack Renderable.
    case Format::R32G32B32_Typeless: case Format::R32G32B32_Float: case Format::R32G32B32_Uint:
    case Format::R32G32B32_Sint: return Format::R32G32B32_Typeless;
    case Format::R16G16B16A16_Typeless: case Format::R16G16B16A16_Float: case Format::R16G16B16A16_Unorm:
    case Format::R16G16B16A16_Uint: case Format::R16G16B16A16_Snorm: case Format::R16G16B16A16_Sint:
        return Format::R16G16B16A16_Typeless;
    case Format::R32G32_Typeless: case Format::R32G32_Float: case Format::R32G32_Uint: case Format::R32G32_Sint:
        return Format::R32G32_Typeless;
    // The combined depth-stencil format groups with the two formats that name a single plane,
    // R32_Float_X8X24_Typeless for depth and X32_Typeless_G8X24_Uint for stencil, so a view of
    // either plane passes on the typeless resource. The 24-bit family below follows the same
    // pattern.
    case Format::R32G8X24_Typeless: case Format::D32_Float_S8X24_Uint: case Format::R32_Float_X8X24_Typeless:
    case Format::X32_Typeless_G8X24_Uint: return Format::R32G8X24_Typeless;
    case Format::R10G10B10A2_Typeless: case Format::R10G10B10A2_Unorm: case Format::R10G10B10A2_Uint:
        return Format::R10G10B10A2_Typeless;
    // Linear, sRGB and integer readings of the same bytes belong together, so an R8G8B8A8_Typeless
    // resource can have one view as Unorm and another as Unorm_Srgb.
    case Format::R8G8B8A8_Typeless: case Format::R8G8B8A8_Unorm: case Format::R8G8B8A8_Unorm_Srgb:
    case Format::R8G8B8A8_Uint: case Format::R8G8B8A8_Snorm: case Format::R8G8B8A8_Sint:
        return Format::R8G8B8A8_Typeless;
    case Format::R16G16_Typeless: case Format::R16G16_Float: case Format::R16G16_Unorm: case Format::R16G16_Uint:
    case Format::R16G16_Snorm: case Format::R16G16_Sint: return Format::R16G16_Typeless;
    // The depth format sits among the colour formats, which lets one R32_Typeless resource be a
    // depth target through D32_Float and be read through R32_Float. D16_Unorm plays the same part
    // in the R16 family.
    case Format::R32_Typeless: case Format::D32_Float: case Format::R32_Float: case Format::R32_Uint:
    case Format::R32_Sint: return Format::R32_Typeless;
    case Format::R24G8_Typeless: case Format::D24_Unorm_S8_Uint: case Format::R24_Unorm_X8_Typeless:
    case Format::X24_Typeless_G8_Uint: return Format::R24G8_Typeless;
    case Format::R8G8_Typeless: case Format::R8G8_Unorm: case Format::R8G8_Uint: case Format::R8G8_Snorm:
    case Format::R8G8_Sint: return Format::R8G8_Typeless;
    case Format::R16_Typeless: case Format::R16_Float: case Format::D16_Unorm: case Format::R16_Unorm:
    case Format::R16_Uint: case Format::R16_Snorm: case Format::R16_Sint: return Format::R16_Typeless;
    case Format::R8_Typeless: case Format::R8_Unorm: case Format::R8_Uint: case Format::R8_Snorm:
    case Format::R8_Sint: return Format::R8_Typeless;
    // Compressed families stay apart even where their block sizes agree: BC1 and BC4 both take 8
    // bytes per block but encode different things.
    case Format::BC1_Typeless: case Format::BC1_Unorm: case Format::BC1_Unorm_Srgb: return Format::BC1_Typeless;
    case Format::BC2_Typeless: case Format::BC2_Unorm: case Format::BC2_Unorm_Srgb: return Format::BC2_Typeless;
    case Format::BC3_Typeless: case Format::BC3_Unorm: case Format::BC3_Unorm_Srgb: return Format::BC3_Typeless;
    case Format::BC4_Typeless: case Format::BC4_Unorm: case Format::BC4_Snorm: return Format::BC4_Typeless;
    case Format::BC5_Typeless: case Format::BC5_Unorm: case Format::BC5_Snorm: return Format::BC5_Typeless;
    // Blue-first formats are kept out of the R8G8B8A8 family although both store as GL_RGBA8, and
    // the A8 and X8 kinds are kept apart from each other as well.
    case Format::B8G8R8A8_Typeless: case Format::B8G8R8A8_Unorm: case Format::B8G8R8A8_Unorm_Srgb:
        return Format::B8G8R8A8_Typeless;
    case Format::B8G8R8X8_Typeless: case Format::B8G8R8X8_Unorm: case Format::B8G8R8X8_Unorm_Srgb:
        return Format::B8G8R8X8_Typeless;
    case Format::BC6H_Typeless: case Format::BC6H_UF16: case Format::BC6H_SF16: return Format::BC6H_Typeless;
    case Format::BC7_Typeless: case Format::BC7_Unorm: case Format::BC7_Unorm_Srgb: return Format::BC7_Typeless;
    // Formats with no typeless parent, such as R11G11B10_Float, A8_Unorm or B5G6R5_Unorm, are a
    // family of one. A number the table lacks also comes back unchanged, so it matches no typeless
    // family.
    default: return format;
    }
}

} // namespace

// The result points into the constant table, so it stays valid for the whole run, is never freed,
// and is the same pointer for each lookup of a format. That is why objects can keep it as a plain
// pointer.
const FormatInfo* GetFormatInfo(Format format)
{
    const uint32_t n = static_cast<uint32_t>(format);
    // The range test has to come first, or kIndex would be read past its end. Numbers in range
    // without a row hold -1 and give null too.
    if (n >= kTableSize || kIndex[n] < 0)
        return nullptr;
    return &kFormats[kIndex[n]];
}

uint32_t RowPitch(const FormatInfo& info, uint32_t width)
{
    // Rounds up to whole blocks before multiplying by their size: a BC1 row 5 texels wide is (5 +
    // 3) / 4 = 2 blocks of 8 bytes, so 16 bytes. With a block size of 1 the rounding vanishes, and
    // 5 texels of R8G8B8A8_Unorm give 5 * 4 = 20. The pitch has no alignment padding, and the
    // arithmetic is 32-bit, so the width must be small enough for the product not to wrap.
    return (width + info.blockSize - 1) / info.blockSize * info.blockBytes;
}

uint32_t RowCount(const FormatInfo& info, uint32_t height)
{
    // Counts rows of blocks, not of texels, for compressed formats: heights 1 to 4 give one row
    // and 5 gives two. Multiplied by RowPitch this is the size of one slice, so a 5 x 5 BC1 image
    // takes 16 * 2 = 32 bytes.
    return (height + info.blockSize - 1) / info.blockSize;
}

bool IsViewCompatible(Format resourceFormat, Format viewFormat)
{
    // Equal formats pass before any lookup, so the answer is true even for a number the table
    // lacks; a caller that needs a known format has to check that with GetFormatInfo.
    if (resourceFormat == viewFormat)
        return true;
    const FormatInfo* resource = GetFormatInfo(resourceFormat);
    // Typed storage can be viewed only as its own format: R8G8B8A8_Unorm is refused as
    // R8G8B8A8_Unorm_Srgb, while R8G8B8A8_Typeless accepts both.
    if (!resource || !resource->Is(FormatFlag::Typeless))
        return false;
    return FamilyOf(resourceFormat) == FamilyOf(viewFormat);
}

bool IsUnorderedAccessReinterpretation(Format resourceFormat, Format viewFormat)
{
    const FormatInfo* resource = GetFormatInfo(resourceFormat);
    const FormatInfo* view = GetFormatInfo(viewFormat);
    // The null tests stand first so that the flag tests after them can dereference both rows. A
    // typeless view is turned down because it does not say how a texel is to be interpreted.
    if (!resource || !view || !resource->Is(FormatFlag::Typeless) || view->Is(FormatFlag::Typeless) ||
        FamilyOf(resourceFormat) == FamilyOf(viewFormat))
        return false;
    // Image units take neither compressed, depth nor sRGB texels, nor the
    // three-component and shared-exponent formats. Blue-first formats are
    // stored red first, so a view of another format would see their
    // components in GL's order rather than in the memory order a shader
    // expects. The texel sizes must match, as within one of GL's view
    // classes.
    constexpr uint32_t kExcluded = FormatFlag::Depth | FormatFlag::Stencil | FormatFlag::Compressed |
                                   FormatFlag::Srgb | FormatFlag::Bgr;
    // A single excluded flag is enough to refuse a format. The component test is not covered by
    // the size comparison: R11G11B10_Float and R9G9B9E5_SharedExp take 4 bytes, so by size alone
    // they would pass as views of R32_Typeless.
    const auto reinterpretable = [](const FormatInfo& info) {
        return (info.flags & kExcluded) == 0 && info.components != 3;
    };
    // Both sides must qualify. R8G8B8A8_Typeless as R32_Uint passes with 4 bytes each;
    // R16G16B16A16_Typeless as R32_Uint fails with 8 against 4; R24G8_Typeless as R32_Uint has
    // matching sizes but fails on its depth and stencil flags.
    return reinterpretable(*resource) && reinterpretable(*view) && resource->blockBytes == view->blockBytes;
}

GLenum StorageInternalFormat(const FormatInfo& info, uint32_t bindFlags)
{
    // Only typeless rows with a depth member set depthInternalFormat. R32_Typeless becomes
    // GL_DEPTH_COMPONENT32F when the bind flags include DepthStencil and GL_R32F when they do not,
    // so the flags passed must be those the resource is created with.
    if (info.depthInternalFormat != 0 && (bindFlags & BindFlag::DepthStencil) != 0)
        return info.depthInternalFormat;
    // Typed depth formats such as D32_Float also end here when bound as depth-stencil, since their
    // internalFormat is already a depth format. For R24G8_Typeless both paths give
    // GL_DEPTH24_STENCIL8.
    return info.internalFormat;
}

} // namespace Halvenmark::Platform::Gpu
