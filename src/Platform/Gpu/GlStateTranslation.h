#pragma once

#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/ShaderModule.h"

#include <cstdint>
#include <string>
#include <vector>

// Direct3D-shaped state descriptions turned into the GL values that express
// them, as plain data computed once when a state object is made. GL enums are
// carried as uint32_t so that this header stays free of GL headers.
namespace Halvenmark::Platform::Gpu {

// GL has 16 vertex-buffer bindings where Direct3D has 32 slots; layouts that
// use the upper slots are refused.
constexpr uint32_t kGlVertexBufferSlots = 16;

struct GlBlendTarget
{
    bool enable = false;
    uint32_t srcRgb = 0, dstRgb = 0, srcAlpha = 0, dstAlpha = 0;
    uint32_t equationRgb = 0, equationAlpha = 0;
    uint8_t writeMask = ColourWrite::All;
    bool operator==(const GlBlendTarget&) const = default;
};

struct GlBlendSettings
{
    bool alphaToCoverage = false;
    bool independent = false; // targets differ: set one by one
    // Always one entry per target: without independent blending every
    // target repeats the first, as Direct3D applies target 0's settings to all.
    GlBlendTarget targets[kSimultaneousRenderTargets];
};

struct GlStencilFace
{
    uint32_t func = 0, stencilFail = 0, depthFail = 0, pass = 0;
};

struct GlDepthStencilSettings
{
    bool depthTest = false;
    bool depthWrite = false;
    uint32_t depthFunc = 0;
    bool stencilTest = false;
    uint32_t readMask = 0xFF, writeMask = 0xFF;
    GlStencilFace front, back;
};

struct GlRasterizerSettings
{
    uint32_t polygonMode = 0;
    bool cullEnable = false;
    uint32_t cullFace = 0;
    uint32_t frontFace = 0;
    bool polygonOffset = false;
    float offsetFactor = 0.0f, offsetUnits = 0.0f, offsetClamp = 0.0f;
    bool depthClamp = false;
    bool scissorTest = false;
    bool lineSmooth = false;
};

struct FilterParts
{
    bool minLinear = false, magLinear = false, mipLinear = false;
    bool anisotropic = false, comparison = false;
};

struct GlSamplerParams
{
    uint32_t minFilter = 0, magFilter = 0;
    uint32_t wrapS = 0, wrapT = 0, wrapR = 0;
    float maxAnisotropy = 1.0f;
    bool compare = false;
    uint32_t compareFunc = 0;
    float lodBias = 0.0f, minLod = 0.0f, maxLod = 0.0f;
    float border[4] = {};
};

// How one vertex element is fetched: GL attribute format and where it sits.
struct GlVertexFormat
{
    int32_t size = 0;      // components, or GL_BGRA for the swizzled format
    uint32_t type = 0;
    bool normalized = false;
    bool integer = false;  // fetched with the integer attribute path
    uint32_t bytes = 0;
};

struct GlVertexAttribute
{
    uint32_t location = 0;
    uint32_t slot = 0;
    uint32_t offset = 0;
    GlVertexFormat format;
    uint32_t divisor = 0;
};

uint32_t GlBlendFactor(Blend blend);
uint32_t GlBlendEquation(BlendOp op);
uint32_t GlCompareFunc(ComparisonFunc func);
uint32_t GlStencilOp(StencilOp op);
uint32_t GlAddressMode(TextureAddressMode mode);

bool IsValid(const BlendDesc& desc);
bool IsValid(const DepthStencilDesc& desc);
bool IsValid(const RasterizerDesc& desc);
bool IsValid(const SamplerDesc& desc);

GlBlendSettings TranslateBlend(const BlendDesc& desc);
GlDepthStencilSettings TranslateDepthStencil(const DepthStencilDesc& desc);
GlRasterizerSettings TranslateRasterizer(const RasterizerDesc& desc);
FilterParts DecodeFilter(Filter filter);
GlSamplerParams TranslateSampler(const SamplerDesc& desc);

// The GL primitive mode of a topology and, for patch lists, the control
// point count (0 otherwise). False for topologies that do not exist.
bool TranslateTopology(PrimitiveTopology topology, uint32_t& mode, uint32_t& patchVertices);

// The vertex-fetch form of a format; false for formats a vertex buffer cannot hold.
bool VertexFormat(Format format, GlVertexFormat& out);

// Resolves an input layout against the vertex shader's inputs: each element
// the shader reads gets its location, byte offset (append-aligned elements
// follow the previous element of their slot) and step rate. Elements the
// shader does not read are dropped; a shader input no element feeds, a
// format a vertex buffer cannot hold or a misused step rate fails with a
// reason in `error`.
bool ResolveInputLayout(const InputElementDesc* elements, uint32_t count, const std::vector<ShaderInput>& inputs,
    std::vector<GlVertexAttribute>& attributes, std::string& error);

} // namespace Halvenmark::Platform::Gpu
