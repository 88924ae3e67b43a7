/*
 * Defines the plain parameter blocks and enumerations with which a caller tells the GPU layer what
 * to create, view, bind or read back. They follow Direct3D 11 in names, numbers and defaults, and
 * hold no logic, so a block is default-constructed, changed where needed and handed over. Small
 * blocks nest in larger ones: the blend, stencil and sample parts sit inside the blend,
 * depth-stencil and texture descriptions. View descriptions pair a dimension with one sub-struct
 * per shape, and the dimension must agree with the sub-struct that was filled in. Since the
 * enumerators carry Direct3D's numbers, reordering or renumbering them changes the meaning of
 * values that callers pass as integers.
 */
#pragma once

#include <cstdint>

#include "Platform/Gpu/GpuTypes.h"

// Descriptions of resources, views, state objects, queries and swap chains,
// with the field order and numeric values the engine's callers fill them in.
namespace Halvenmark::Platform::Gpu {

// The default of one sample at quality 0 means no multisampling.
struct SampleDesc
{
    uint32_t count = 1;
    uint32_t quality = 0;
};

struct BufferDesc
{
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    // Size in bytes of one structure; views of a structured buffer count in this unit, so with a
    // stride of 32, element 4 starts at byte 128.
    uint32_t structureByteStride = 0;
};

struct Texture2DDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    // A full chain halves the larger side down to 1, so 256 x 64 has nine levels.
    uint32_t mipLevels = 1; // 0: the full chain
    uint32_t arraySize = 1; // for cubes, six per cube
    Format format = Format::Unknown;
    SampleDesc sampleDesc;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct Texture3DDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 1;
    Format format = Format::Unknown;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

// Initial data of one subresource; rows top first.
struct SubresourceData
{
    const void* sysMem = nullptr;
    // Bytes from one row to the next, which may exceed the row's own data. For block-compressed
    // formats a row is a row of blocks, not of texels.
    uint32_t sysMemPitch = 0;
    uint32_t sysMemSlicePitch = 0;
};

struct MappedSubresource
{
    void* data = nullptr;
    // Step from row to row by this value and not by width times texel size, because mapped rows
    // may be padded.
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

// Half-open texel ranges: [left, right) x [top, bottom) x [front, back).
struct Box
{
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t front = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    // Starts at 1 while the other edges start at 0, so a box for a 2D texture needs just its four
    // 2D edges. An untouched box is still empty, as its width and height are 0.
    uint32_t back = 1;
};

struct Viewport
{
    float topLeftX = 0.0f;
    float topLeftY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

// Holds edges, not a position and size, and they are signed, unlike those of Box. It takes effect
// when the rasterizer state has scissorEnable set.
struct ScissorRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// ---- Views ---------------------------------------------------------------

enum class SrvDimension : uint32_t
{
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    Texture3D = 8,
    TextureCube = 9,
    TextureCubeArray = 10,
    BufferEx = 11,
};

namespace BufferExSrvFlag {
constexpr uint32_t Raw = 0x1;
} // namespace BufferExSrvFlag

// The members of Direct3D's union side by side; the dimension says which one
// is read. Buffer views count elements of the view's format, or of the
// structure stride for structured buffers, or of 4 bytes for raw views.
struct ShaderResourceViewDesc
{
    Format format = Format::Unknown;
    SrvDimension viewDimension = SrvDimension::Unknown;
    struct { uint32_t firstElement = 0; uint32_t numElements = 0; } buffer;
    // With the Raw flag both counts are in 4-byte units: firstElement 16 and numElements 32 cover
    // bytes 64 to 191.
    struct { uint32_t firstElement = 0; uint32_t numElements = 0; uint32_t flags = 0; } bufferEx;
    // In Direct3D, ~0u levels means all from mostDetailedMip to the last, so starting at mip 2 of
    // a five-level texture shows levels 2, 3 and 4.
    struct { uint32_t mostDetailedMip = 0; uint32_t mipLevels = ~0u; } texture2D;
    struct { uint32_t mostDetailedMip = 0; uint32_t mipLevels = ~0u; uint32_t firstArraySlice = 0; uint32_t arraySize = 1; } texture2DArray;
    struct { uint32_t firstArraySlice = 0; uint32_t arraySize = 1; } texture2DMSArray;
    struct { uint32_t mostDetailedMip = 0; uint32_t mipLevels = ~0u; } texture3D;
    struct { uint32_t mostDetailedMip = 0; uint32_t mipLevels = ~0u; } textureCube;
    // The start is counted in faces but the length in cubes: first2DArrayFace 6 with numCubes 2
    // covers faces 6 to 17.
    struct { uint32_t mostDetailedMip = 0; uint32_t mipLevels = ~0u; uint32_t first2DArrayFace = 0; uint32_t numCubes = 1; } textureCubeArray;
};

enum class RtvDimension : uint32_t
{
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    Texture3D = 8,
};

struct RenderTargetViewDesc
{
    Format format = Format::Unknown;
    RtvDimension viewDimension = RtvDimension::Unknown;
    struct { uint32_t mipSlice = 0; } texture2D;
    struct { uint32_t mipSlice = 0; uint32_t firstArraySlice = 0; uint32_t arraySize = 1; } texture2DArray;
    struct { uint32_t firstArraySlice = 0; uint32_t arraySize = 1; } texture2DMSArray;
    // Depth slices take the place of array slices here; ~0u means every slice from firstWSlice on.
    // Depth halves with each mip, so the slice range depends on mipSlice.
    struct { uint32_t mipSlice = 0; uint32_t firstWSlice = 0; uint32_t wSize = ~0u; } texture3D;
};

// There is no buffer entry, so the numbers sit one lower than in the SRV and RTV enumerations:
// Texture2D is 3 here and 4 there. Never cast between them.
enum class DsvDimension : uint32_t
{
    Unknown = 0,
    Texture1D = 1,
    Texture1DArray = 2,
    Texture2D = 3,
    Texture2DArray = 4,
    Texture2DMS = 5,
    Texture2DMSArray = 6,
};

namespace DsvFlag {
// A view that is read-only for an aspect lets that aspect be sampled by shaders while the view is
// bound for testing.
constexpr uint32_t ReadOnlyDepth = 0x1;
constexpr uint32_t ReadOnlyStencil = 0x2;
} // namespace DsvFlag

struct DepthStencilViewDesc
{
    Format format = Format::Unknown;
    DsvDimension viewDimension = DsvDimension::Unknown;
    uint32_t flags = 0;
    struct { uint32_t mipSlice = 0; } texture2D;
    struct { uint32_t mipSlice = 0; uint32_t firstArraySlice = 0; uint32_t arraySize = 1; } texture2DArray;
    struct { uint32_t firstArraySlice = 0; uint32_t arraySize = 1; } texture2DMSArray;
};

enum class UavDimension : uint32_t
{
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    // Stays at 8, as in the SRV and RTV enumerations; 6 and 7 are their multisampled shapes, which
    // have no entry here.
    Texture3D = 8,
};

namespace BufferUavFlag {
constexpr uint32_t Raw = 0x1;
constexpr uint32_t Append = 0x2;
constexpr uint32_t Counter = 0x4;
} // namespace BufferUavFlag

struct UnorderedAccessViewDesc
{
    Format format = Format::Unknown;
    UavDimension viewDimension = UavDimension::Unknown;
    struct { uint32_t firstElement = 0; uint32_t numElements = 0; uint32_t flags = 0; } buffer;
    struct { uint32_t mipSlice = 0; } texture2D;
    struct { uint32_t mipSlice = 0; uint32_t firstArraySlice = 0; uint32_t arraySize = 1; } texture2DArray;
    struct { uint32_t mipSlice = 0; uint32_t firstWSlice = 0; uint32_t wSize = ~0u; } texture3D;
};

// ---- State objects -------------------------------------------------------

enum class Blend : uint32_t
{
    Zero = 1,
    One = 2,
    SrcColour = 3,
    InvSrcColour = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColour = 9,
    InvDestColour = 10,
    SrcAlphaSat = 11,
    // The numbering jumps from 11 to 14, so a table indexed by this enumeration needs room for the
    // gap and for the unused 0.
    BlendFactor = 14,
    InvBlendFactor = 15,
    Src1Colour = 16,
    InvSrc1Colour = 17,
    Src1Alpha = 18,
    InvSrc1Alpha = 19,
};

enum class BlendOp : uint32_t
{
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5,
};

namespace ColourWrite {
constexpr uint8_t Red = 1;
constexpr uint8_t Green = 2;
constexpr uint8_t Blue = 4;
constexpr uint8_t Alpha = 8;
constexpr uint8_t All = 15;
} // namespace ColourWrite

// The default factors give source * 1 + destination * 0, so turning on blendEnable alone still
// just overwrites the target.
struct RenderTargetBlendDesc
{
    bool blendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    uint8_t renderTargetWriteMask = ColourWrite::All;
};

struct BlendDesc
{
    bool alphaToCoverageEnable = false;
    // While this is false, Direct3D applies renderTarget[0] to all targets and ignores the other
    // entries.
    bool independentBlendEnable = false;
    RenderTargetBlendDesc renderTarget[kSimultaneousRenderTargets];
};

enum class ComparisonFunc : uint32_t
{
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class DepthWriteMask : uint32_t
{
    Zero = 0,
    All = 1,
};

enum class StencilOp : uint32_t
{
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    // Wraps from 255 to 0, where IncrSat stays at 255; Decr and DecrSat differ in the same way at
    // 0.
    Incr = 7,
    Decr = 8,
};

// One operation for each outcome: stencil test failed, stencil passed but depth failed, both
// passed. The defaults always pass and keep the value, so enabling stencil alone changes nothing.
struct DepthStencilOpDesc
{
    StencilOp stencilFailOp = StencilOp::Keep;
    StencilOp stencilDepthFailOp = StencilOp::Keep;
    StencilOp stencilPassOp = StencilOp::Keep;
    ComparisonFunc stencilFunc = ComparisonFunc::Always;
};

struct DepthStencilDesc
{
    bool depthEnable = true;
    DepthWriteMask depthWriteMask = DepthWriteMask::All;
    ComparisonFunc depthFunc = ComparisonFunc::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

enum class FillMode : uint32_t
{
    Wireframe = 2,
    Solid = 3,
};

enum class CullMode : uint32_t
{
    None = 1,
    Front = 2,
    Back = 3,
};

struct RasterizerDesc
{
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    // False makes clockwise triangles the front faces, the reverse of OpenGL's initial state. With
    // the default CullMode::Back, counter-clockwise triangles are dropped.
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

// Filters by their numbers: bit 0 mip linear, bit 2 mag linear, bit 4 min
// linear, 0x55 anisotropic, bit 7 comparison.
enum class Filter : uint32_t
{
    MinMagMipPoint = 0x00,
    MinMagPointMipLinear = 0x01,
    MinPointMagLinearMipPoint = 0x04,
    MinPointMagMipLinear = 0x05,
    MinLinearMagMipPoint = 0x10,
    MinLinearMagPointMipLinear = 0x11,
    MinMagLinearMipPoint = 0x14,
    MinMagMipLinear = 0x15,
    Anisotropic = 0x55,
    ComparisonMinMagMipPoint = 0x80,
    ComparisonMinMagPointMipLinear = 0x81,
    ComparisonMinPointMagLinearMipPoint = 0x84,
    ComparisonMinPointMagMipLinear = 0x85,
    ComparisonMinLinearMagMipPoint = 0x90,
    ComparisonMinLinearMagPointMipLinear = 0x91,
    ComparisonMinMagLinearMipPoint = 0x94,
    ComparisonMinMagMipLinear = 0x95,
    // This is 0x80 | 0x55. The anisotropic value also contains the three linear bits (0x15), so
    // code that decodes filters has to tell it apart by bit 6 (0x40).
    ComparisonAnisotropic = 0xD5,
};

enum class TextureAddressMode : uint32_t
{
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4,
    MirrorOnce = 5,
};

constexpr float kFloat32Max = 3.402823466e+38f;

struct SamplerDesc
{
    Filter filter = Filter::MinMagMipLinear;
    TextureAddressMode addressU = TextureAddressMode::Clamp;
    TextureAddressMode addressV = TextureAddressMode::Clamp;
    TextureAddressMode addressW = TextureAddressMode::Clamp;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    ComparisonFunc comparisonFunc = ComparisonFunc::Never;
    float borderColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The widest finite range, so by default the level of detail is not clamped beyond the levels
    // the view offers.
    float minLod = -kFloat32Max;
    float maxLod = kFloat32Max;
};

// ---- Input assembly ------------------------------------------------------

enum class InputClassification : uint32_t
{
    PerVertexData = 0,
    PerInstanceData = 1,
};

// As an offset, places the element right after the previous one in the same slot: after a 12-byte
// element at offset 0, the next lands at 12.
constexpr uint32_t kAppendAlignedElement = 0xFFFFFFFFu;

struct InputElementDesc
{
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = kAppendAlignedElement;
    InputClassification inputSlotClass = InputClassification::PerVertexData;
    // Instances drawn before the element advances; it stays 0 for per-vertex data.
    uint32_t instanceDataStepRate = 0;
};

// ---- Queries -------------------------------------------------------------

enum class QueryType : uint32_t
{
    Event = 0,
    Occlusion = 1,
    Timestamp = 2,
    TimestampDisjoint = 3,
};

struct QueryDesc
{
    QueryType query = QueryType::Event;
    uint32_t miscFlags = 0;
};

namespace AsyncGetDataFlag {
// Without this flag, asking for a result may submit pending commands. A loop that polls with it
// needs a flush from elsewhere, or the query may never finish.
constexpr uint32_t DoNotFlush = 0x1;
} // namespace AsyncGetDataFlag

// The result of a TimestampDisjoint query (16 bytes with its padding).
struct QueryDataTimestampDisjoint
{
    // Ticks per second: a timestamp difference divided by this gives seconds, so 5000 ticks at
    // 1000000 is 5 ms.
    uint64_t frequency = 0;
    // Nonzero means the clock was not steady during the interval, and timestamps taken within it
    // must be discarded.
    uint32_t disjoint = 0;
    // Keeps the size at 16 even on ABIs that align uint64_t to 4 bytes, where the struct would
    // otherwise be 12.
    uint32_t padding = 0;
};

} // namespace Halvenmark::Platform::Gpu
