#pragma once

#include <cstdint>

// The vocabulary of the GPU layer: results, formats, usages and flags. Every
// number keeps the value the engine's callers were written against, so
// descriptions read from files or built by the device layer pass through
// unchanged.
namespace Halvenmark::Platform::Gpu {

// Results: negative is failure, zero and positive success, so a caller tests
// `(int32_t)hr >= 0` exactly as it always did.
using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kFalse = 1; // success, but nothing was done (a query with no result yet)
constexpr HResult kErrorFail = static_cast<HResult>(0x80004005u);
constexpr HResult kErrorInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kErrorOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kErrorNotImplemented = static_cast<HResult>(0x80004001u);
constexpr HResult kErrorNotFound = static_cast<HResult>(0x887A0002u);
constexpr HResult kErrorWasStillDrawing = static_cast<HResult>(0x887A000Au);
constexpr HResult kErrorInvalidCall = static_cast<HResult>(0x887A0001u);
constexpr HResult kErrorDeviceRemoved = static_cast<HResult>(0x887A0005u);
constexpr HResult kErrorDeviceHung = static_cast<HResult>(0x887A0006u);
constexpr HResult kErrorDeviceReset = static_cast<HResult>(0x887A0007u);

constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

enum class FeatureLevel : uint32_t
{
    Level9_1 = 0x9100,
    Level9_2 = 0x9200,
    Level9_3 = 0x9300,
    Level10_0 = 0xA000,
    Level10_1 = 0xA100,
    Level11_0 = 0xB000,
};

// Formats by their DXGI numbers.
enum class Format : uint32_t
{
    Unknown = 0,
    R32G32B32A32_Typeless = 1,
    R32G32B32A32_Float = 2,
    R32G32B32A32_Uint = 3,
    R32G32B32A32_Sint = 4,
    R32G32B32_Typeless = 5,
    R32G32B32_Float = 6,
    R32G32B32_Uint = 7,
    R32G32B32_Sint = 8,
    R16G16B16A16_Typeless = 9,
    R16G16B16A16_Float = 10,
    R16G16B16A16_Unorm = 11,
    R16G16B16A16_Uint = 12,
    R16G16B16A16_Snorm = 13,
    R16G16B16A16_Sint = 14,
    R32G32_Typeless = 15,
    R32G32_Float = 16,
    R32G32_Uint = 17,
    R32G32_Sint = 18,
    R32G8X24_Typeless = 19,
    D32_Float_S8X24_Uint = 20,
    R32_Float_X8X24_Typeless = 21,
    X32_Typeless_G8X24_Uint = 22,
    R10G10B10A2_Typeless = 23,
    R10G10B10A2_Unorm = 24,
    R10G10B10A2_Uint = 25,
    R11G11B10_Float = 26,
    R8G8B8A8_Typeless = 27,
    R8G8B8A8_Unorm = 28,
    R8G8B8A8_Unorm_Srgb = 29,
    R8G8B8A8_Uint = 30,
    R8G8B8A8_Snorm = 31,
    R8G8B8A8_Sint = 32,
    R16G16_Typeless = 33,
    R16G16_Float = 34,
    R16G16_Unorm = 35,
    R16G16_Uint = 36,
    R16G16_Snorm = 37,
    R16G16_Sint = 38,
    R32_Typeless = 39,
    D32_Float = 40,
    R32_Float = 41,
    R32_Uint = 42,
    R32_Sint = 43,
    R24G8_Typeless = 44,
    D24_Unorm_S8_Uint = 45,
    R24_Unorm_X8_Typeless = 46,
    X24_Typeless_G8_Uint = 47,
    R8G8_Typeless = 48,
    R8G8_Unorm = 49,
    R8G8_Uint = 50,
    R8G8_Snorm = 51,
    R8G8_Sint = 52,
    R16_Typeless = 53,
    R16_Float = 54,
    D16_Unorm = 55,
    R16_Unorm = 56,
    R16_Uint = 57,
    R16_Snorm = 58,
    R16_Sint = 59,
    R8_Typeless = 60,
    R8_Unorm = 61,
    R8_Uint = 62,
    R8_Snorm = 63,
    R8_Sint = 64,
    A8_Unorm = 65,
    R9G9B9E5_SharedExp = 67,
    BC1_Typeless = 70,
    BC1_Unorm = 71,
    BC1_Unorm_Srgb = 72,
    BC2_Typeless = 73,
    BC2_Unorm = 74,
    BC2_Unorm_Srgb = 75,
    BC3_Typeless = 76,
    BC3_Unorm = 77,
    BC3_Unorm_Srgb = 78,
    BC4_Typeless = 79,
    BC4_Unorm = 80,
    BC4_Snorm = 81,
    BC5_Typeless = 82,
    BC5_Unorm = 83,
    BC5_Snorm = 84,
    B5G6R5_Unorm = 85,
    B5G5R5A1_Unorm = 86,
    B8G8R8A8_Unorm = 87,
    B8G8R8X8_Unorm = 88,
    B8G8R8A8_Typeless = 90,
    B8G8R8A8_Unorm_Srgb = 91,
    B8G8R8X8_Typeless = 92,
    B8G8R8X8_Unorm_Srgb = 93,
    BC6H_Typeless = 94,
    BC6H_UF16 = 95,
    BC6H_SF16 = 96,
    BC7_Typeless = 97,
    BC7_Unorm = 98,
    BC7_Unorm_Srgb = 99,
};

enum class Usage : uint32_t
{
    Default = 0,
    Immutable = 1,
    Dynamic = 2,
    Staging = 3,
};

// Bit sets stay plain integers so that callers combine them as they always did.
namespace BindFlag {
constexpr uint32_t VertexBuffer = 0x1;
constexpr uint32_t IndexBuffer = 0x2;
constexpr uint32_t ConstantBuffer = 0x4;
constexpr uint32_t ShaderResource = 0x8;
constexpr uint32_t StreamOutput = 0x10;
constexpr uint32_t RenderTarget = 0x20;
constexpr uint32_t DepthStencil = 0x40;
constexpr uint32_t UnorderedAccess = 0x80;
} // namespace BindFlag

namespace CpuAccess {
constexpr uint32_t Write = 0x10000;
constexpr uint32_t Read = 0x20000;
} // namespace CpuAccess

namespace ResourceMisc {
constexpr uint32_t GenerateMips = 0x1;
constexpr uint32_t Shared = 0x2;
constexpr uint32_t TextureCube = 0x4;
constexpr uint32_t DrawIndirectArgs = 0x10;
constexpr uint32_t BufferAllowRawViews = 0x20;
constexpr uint32_t BufferStructured = 0x40;
} // namespace ResourceMisc

enum class MapType : uint32_t
{
    Read = 1,
    Write = 2,
    ReadWrite = 3,
    WriteDiscard = 4,
    WriteNoOverwrite = 5,
};

namespace MapFlag {
constexpr uint32_t DoNotWait = 0x100000;
} // namespace MapFlag

namespace ClearFlag {
constexpr uint32_t Depth = 0x1;
constexpr uint32_t Stencil = 0x2;
} // namespace ClearFlag

enum class ResourceDimension : uint32_t
{
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture2D = 3,
    Texture3D = 4,
};

enum class PrimitiveTopology : uint32_t
{
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    // Patch lists with 1 to 32 control points are 33 to 64.
    PatchList1 = 33,
    PatchList3 = 35,
    PatchList4 = 36,
    PatchList32 = 64,
};

constexpr PrimitiveTopology PatchListTopology(uint32_t controlPoints)
{
    return static_cast<PrimitiveTopology>(32u + controlPoints);
}

// Limits callers size their arrays by.
constexpr uint32_t kSimultaneousRenderTargets = 8;
constexpr uint32_t kInputResourceSlots = 128;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kConstantBufferSlots = 14;
constexpr uint32_t kUavSlots = 8;
constexpr uint32_t kVertexBufferSlots = 32;
constexpr uint32_t kViewportSlots = 16;
constexpr uint32_t kKeepUavCount = 0xFFFFFFFFu; // an initial count that keeps the counter as it is
constexpr uint32_t kDefaultSampleMask = 0xFFFFFFFFu;

// Subresource index as the callers compute it: mip + slice * mip count.
constexpr uint32_t CalcSubresource(uint32_t mipSlice, uint32_t arraySlice, uint32_t mipLevels)
{
    return mipSlice + arraySlice * mipLevels;
}

} // namespace Halvenmark::Platform::Gpu
