#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a compiled shader stage hands to the GPU layer: SPIR-V words for
// ARB_gl_spirv and the table that says which of the stage's Direct3D-style
// register slots feeds each GL binding point. The effect layer produces
// these (its SPIR-V post-pass assigns the bindings from the slot table
// below); the device binds the context's current resources by the table at
// draw and dispatch time.
namespace Halvenmark::Platform::Gpu {

enum class ShaderStage : uint8_t
{
    Vertex,
    Hull,
    Domain,
    Geometry,
    Pixel,
    Compute,
    Count
};

// The GL namespace a binding lives in, and the register class it comes from.
enum class BindingKind : uint8_t
{
    ConstantBuffer, // b#: uniform block
    Texture,        // t# texture, sampled (with its s# sampler) or loaded: texture unit
    Buffer,         // t# structured or raw buffer: shader storage block
    ImageUav,       // u# texture UAV: image unit
    BufferUav,      // u# structured, append/consume or raw buffer: shader storage block
    UavCounter,     // the hidden counter of an append/consume u#: shader storage block
};

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

struct ShaderBinding
{
    BindingKind kind = BindingKind::ConstantBuffer;
    uint32_t binding = 0;         // GL binding point or unit, from SlotTable
    uint32_t slot = 0;            // the Direct3D register: b#, t# or u#
    uint32_t samplerSlot = kNoSlot; // Texture: the s# register it is sampled with; kNoSlot if only loaded
    uint32_t imageFormat = 0;     // ImageUav: DXGI format number the image is declared with
};

// A vertex-shader input: the semantic it reads and the location it is at.
struct ShaderInput
{
    std::string semanticName; // upper case, as the input layout matches it without case
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
};

struct ShaderModule
{
    ShaderStage stage = ShaderStage::Vertex;
    std::string entryPoint;       // the SPIR-V entry point name to specialise
    std::vector<uint32_t> spirv;
    std::vector<ShaderBinding> bindings;
    std::vector<ShaderInput> inputs; // vertex stage only
};

// The one table of GL binding points. Every resource of a stage gets its
// own binding so that register classes that share a GL namespace (t and u
// buffers are both storage blocks) never collide; stages get disjoint
// ranges so that a vertex and a pixel shader bound together do not either.
// Compute shares the vertex range: the context rebinds from its
// Direct3D-shaped state whenever it switches between drawing and dispatching.
struct SlotTable
{
    // Per graphics stage: how many bindings of each GL namespace it may use.
    static constexpr uint32_t kTextureUnitsPerStage = 16;
    static constexpr uint32_t kUniformBlocksPerStage = 14;
    static constexpr uint32_t kStorageBlocksPerStage = 16;
    static constexpr uint32_t kImageUnitsPerStage = 8;

    // The range a stage's bindings of one namespace start at. Storage blocks
    // (Buffer, BufferUav, UavCounter) share one range; `index` counts
    // through them in the order the post-pass assigns them.
    static uint32_t Base(ShaderStage stage, BindingKind kind)
    {
        const uint32_t s = stage == ShaderStage::Compute ? 0u : static_cast<uint32_t>(stage);
        switch (kind)
        {
        case BindingKind::ConstantBuffer: return s * kUniformBlocksPerStage;
        case BindingKind::Texture: return s * kTextureUnitsPerStage;
        // Unordered-access views exist only in the pixel and compute stages,
        // which never run together: both start at image unit 0.
        case BindingKind::ImageUav: return 0;
        default: return s * kStorageBlocksPerStage;
        }
    }
    static uint32_t Capacity(BindingKind kind)
    {
        switch (kind)
        {
        case BindingKind::ConstantBuffer: return kUniformBlocksPerStage;
        case BindingKind::Texture: return kTextureUnitsPerStage;
        case BindingKind::ImageUav: return kImageUnitsPerStage;
        default: return kStorageBlocksPerStage;
        }
    }
};

} // namespace Halvenmark::Platform::Gpu
