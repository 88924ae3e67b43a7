/*
 * Checks Direct3D-style state descriptions and turns them into GL enums and plain structs.
 * Checking and translating are separate steps: the state translators do not validate, and a number
 * outside an enum's range quietly becomes a default such as GL_ONE, so bad input is refused only
 * if IsValid is called first. Input layouts differ: ResolveInputLayout validates and translates in
 * one pass, with VertexFormat supplying each element's fetch form and byte size. Nothing here
 * calls GL or keeps state between calls, so no current context is needed.
 */
#include "Platform/Gpu/GlStateTranslation.h"

#include "Platform/Gpu/GlHeaders.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Halvenmark::Platform::Gpu {

namespace {

// Both ends are inclusive. The checks below test the raw number because an enum can hold a value
// that has no enumerator.
bool InRange(uint32_t value, uint32_t first, uint32_t last) { return value >= first && value <= last; }

// Valid factors form two runs with a gap: 11 passes, 12 and 13 fail, 14 passes. One range from 1
// to 19 would let 12 and 13 through to GlBlendFactor, which answers GL_ONE for them.
bool IsValidBlend(Blend b)
{
    const auto v = static_cast<uint32_t>(b);
    return InRange(v, 1, 11) || InRange(v, 14, 19);
}
bool IsValidOp(BlendOp op) { return InRange(static_cast<uint32_t>(op), 1, 5); }
bool IsValidFunc(ComparisonFunc f) { return InRange(static_cast<uint32_t>(f), 1, 8); }
bool IsValidStencilOp(StencilOp op) { return InRange(static_cast<uint32_t>(op), 1, 8); }
bool IsValidAddress(TextureAddressMode m) { return InRange(static_cast<uint32_t>(m), 1, 5); }

bool IsValid(const DepthStencilOpDesc& face)
{
    return IsValidStencilOp(face.stencilFailOp) && IsValidStencilOp(face.stencilDepthFailOp) &&
           IsValidStencilOp(face.stencilPassOp) && IsValidFunc(face.stencilFunc);
}

// The initialiser is positional and must follow the member order of GlStencilFace. All four
// members are uint32_t, so swapped entries would still compile.
GlStencilFace TranslateFace(const DepthStencilOpDesc& face)
{
    return {GlCompareFunc(face.stencilFunc), GlStencilOp(face.stencilFailOp), GlStencilOp(face.stencilDepthFailOp),
            GlStencilOp(face.stencilPassOp)};
}

// Ignores case in `a` only: `b` is compared as it stands and has to be in upper case already.
// "Texcoord" matches "TEXCOORD", but no `a` matches a `b` of "Texcoord".
bool SameSemantic(const char* a, const std::string& b)
{
    size_t i = 0;
    // The size test comes before b[i] is read, so a longer `a` cannot run past `b`. The cast is
    // needed because std::toupper is undefined for the negative values a plain char can hold.
    for (; a[i] != 0; ++i)
        if (i >= b.size() || std::toupper(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    // `a` has ended here, but `b` may go on: "COLOR" against "COLORS" stops with i at 5 and a size
    // of 6, which is no match.
    return i == b.size();
}

} // namespace

// The return after the switch serves numbers that name no enumerator; IsValid reports those, this
// function does not. The other enum translators below follow the same pattern.
uint32_t GlBlendFactor(Blend blend)
{
    switch (blend)
    {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColour: return GL_SRC_COLOR;
    case Blend::InvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColour: return GL_DST_COLOR;
    case Blend::InvDestColour: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    // The blend factor of OMSetBlendState is GL's constant colour; in an
    // alpha factor GL, like Direct3D, uses its alpha.
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case Blend::Src1Colour: return GL_SRC1_COLOR;
    case Blend::InvSrc1Colour: return GL_ONE_MINUS_SRC1_COLOR;
    case Blend::Src1Alpha: return GL_SRC1_ALPHA;
    case Blend::InvSrc1Alpha: return GL_ONE_MINUS_SRC1_ALPHA;
    }
    return GL_ONE;
}

uint32_t GlBlendEquation(BlendOp op)
{
    switch (op)
    {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

uint32_t GlCompareFunc(ComparisonFunc func)
{
    switch (func)
    {
    case ComparisonFunc::Never: return GL_NEVER;
    case ComparisonFunc::Less: return GL_LESS;
    case ComparisonFunc::Equal: return GL_EQUAL;
    case ComparisonFunc::LessEqual: return GL_LEQUAL;
    case ComparisonFunc::Greater: return GL_GREATER;
    case ComparisonFunc::NotEqual: return GL_NOTEQUAL;
    case ComparisonFunc::GreaterEqual: return GL_GEQUAL;
    case ComparisonFunc::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

uint32_t GlStencilOp(StencilOp op)
{
    switch (op)
    {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    // GL's naming is the reverse of Direct3D's: plain GL_INCR clamps, and the wrapping form has
    // the suffix. With 8 bits, IncrSat keeps 255 at 255 while Incr turns it into 0.
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

uint32_t GlAddressMode(TextureAddressMode mode)
{
    switch (mode)
    {
    case TextureAddressMode::Wrap: return GL_REPEAT;
    case TextureAddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case TextureAddressMode::Clamp: return GL_CLAMP_TO_EDGE;
    case TextureAddressMode::Border: return GL_CLAMP_TO_BORDER;
    case TextureAddressMode::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_CLAMP_TO_EDGE;
}

// Without independent blending only target 0 is checked, since TranslateBlend then reads no other.
// Factors and operations must be valid even where blending is off, because they are translated in
// any case.
bool IsValid(const BlendDesc& desc)
{
    const uint32_t targets = desc.independentBlendEnable ? kSimultaneousRenderTargets : 1;
    for (uint32_t i = 0; i < targets; ++i)
    {
        const RenderTargetBlendDesc& t = desc.renderTarget[i];
        if (!IsValidBlend(t.srcBlend) || !IsValidBlend(t.destBlend) || !IsValidBlend(t.srcBlendAlpha) ||
            !IsValidBlend(t.destBlendAlpha) || !IsValidOp(t.blendOp) || !IsValidOp(t.blendOpAlpha) ||
            t.renderTargetWriteMask > ColourWrite::All)
            return false;
    }
    return true;
}

// Both faces and the depth function are checked whatever the enable flags say, so a description
// with stencil off still needs valid stencil enums.
bool IsValid(const DepthStencilDesc& desc)
{
    return (desc.depthWriteMask == DepthWriteMask::Zero || desc.depthWriteMask == DepthWriteMask::All) &&
           IsValidFunc(desc.depthFunc) && IsValid(desc.frontFace) && IsValid(desc.backFace);
}

bool IsValid(const RasterizerDesc& desc)
{
    return (desc.fillMode == FillMode::Solid || desc.fillMode == FillMode::Wireframe) &&
           InRange(static_cast<uint32_t>(desc.cullMode), 1, 3) && std::isfinite(desc.depthBiasClamp) &&
           std::isfinite(desc.slopeScaledDepthBias);
}

// The anisotropy bit 0x40 is accepted only together with all three linear bits 0x15: 0x55 passes,
// 0x40 alone fails. 0x02 fails because it lies outside the mask 0xD5.
bool IsValid(const SamplerDesc& desc)
{
    const auto f = static_cast<uint32_t>(desc.filter);
    // Only the filter bits exist: mip, mag, min linear, anisotropy, comparison.
    const bool filterOk = (f & ~0xD5u) == 0 && ((f & 0x40u) == 0 || (f & 0x15u) == 0x15u);
    // Without bit 0x80 the comparison function may hold any number, because TranslateSampler then
    // uses Never in its place.
    const bool comparisonOk = !(f & 0x80u) || IsValidFunc(desc.comparisonFunc);
    // The LOD limits may be infinite but not NaN, while the bias has to be finite. A maxAnisotropy
    // of 0 passes here; TranslateSampler raises it to 1.
    return filterOk && comparisonOk && IsValidAddress(desc.addressU) && IsValidAddress(desc.addressV) &&
           IsValidAddress(desc.addressW) && desc.maxAnisotropy <= 16 && !std::isnan(desc.minLod) &&
           !std::isnan(desc.maxLod) && std::isfinite(desc.mipLodBias);
}

GlBlendSettings TranslateBlend(const BlendDesc& desc)
{
    GlBlendSettings state;
    state.alphaToCoverage = desc.alphaToCoverageEnable;
    state.independent = desc.independentBlendEnable;
    for (uint32_t i = 0; i < kSimultaneousRenderTargets; ++i)
    {
        const RenderTargetBlendDesc& t = desc.renderTarget[desc.independentBlendEnable ? i : 0];
        GlBlendTarget& g = state.targets[i];
        g.enable = t.blendEnable;
        g.srcRgb = GlBlendFactor(t.srcBlend);
        g.dstRgb = GlBlendFactor(t.destBlend);
        g.srcAlpha = GlBlendFactor(t.srcBlendAlpha);
        g.dstAlpha = GlBlendFactor(t.destBlendAlpha);
        g.equationRgb = GlBlendEquation(t.blendOp);
        g.equationAlpha = GlBlendEquation(t.blendOpAlpha);
        // The write mask applies with blending off as well, so it is copied whatever blendEnable
        // says.
        g.writeMask = t.renderTargetWriteMask;
    }
    return state;
}

GlDepthStencilSettings TranslateDepthStencil(const DepthStencilDesc& desc)
{
    GlDepthStencilSettings state;
    state.depthTest = desc.depthEnable;
    // With the test off Direct3D writes no depth either; GL's disabled test
    // writes none, so the mask only matters with the test on.
    state.depthWrite = desc.depthEnable && desc.depthWriteMask == DepthWriteMask::All;
    state.depthFunc = GlCompareFunc(desc.depthFunc);
    state.stencilTest = desc.stencilEnable;
    state.readMask = desc.stencilReadMask;
    state.writeMask = desc.stencilWriteMask;
    state.front = TranslateFace(desc.frontFace);
    state.back = TranslateFace(desc.backFace);
    return state;
}

GlRasterizerSettings TranslateRasterizer(const RasterizerDesc& desc)
{
    GlRasterizerSettings state;
    state.polygonMode = desc.fillMode == FillMode::Wireframe ? GL_LINE : GL_FILL;
    // For CullMode::None the next line still yields GL_BACK, a valid enum that has no effect while
    // culling is disabled.
    state.cullEnable = desc.cullMode != CullMode::None;
    state.cullFace = desc.cullMode == CullMode::Front ? GL_FRONT : GL_BACK;
    // With the upper-left clip origin GL's winding matches Direct3D's screen.
    state.frontFace = desc.frontCounterClockwise ? GL_CCW : GL_CW;
    // Either bias alone turns the offset on. The clamp does not, since it only limits an offset
    // and has nothing to limit when both are zero.
    state.polygonOffset = desc.depthBias != 0 || desc.slopeScaledDepthBias != 0.0f;
    state.offsetUnits = static_cast<float>(desc.depthBias);
    state.offsetFactor = desc.slopeScaledDepthBias;
    state.offsetClamp = desc.depthBiasClamp;
    // Direct3D's flag names the clipping and GL's the clamping that replaces it, hence the
    // negation.
    state.depthClamp = !desc.depthClipEnable;
    state.scissorTest = desc.scissorEnable;
    // Multisampled targets rasterise multisampled whatever the flag says;
    // the flags choose the line algorithm only: smooth lines are the
    // antialiased lines of a target rasterised without multisampling.
    state.lineSmooth = desc.antialiasedLineEnable && !desc.multisampleEnable;
    return state;
}

// Splits the number into its bits: 0x01 mip, 0x04 mag, 0x10 min, 0x40 anisotropy, 0x80 comparison.
// 0x14 gives linear min and mag with the nearest mip level. Anisotropy forces all three linear
// flags, even for a filter that IsValid would refuse.
FilterParts DecodeFilter(Filter filter)
{
    const auto f = static_cast<uint32_t>(filter);
    FilterParts parts;
    parts.anisotropic = (f & 0x40u) != 0;
    parts.mipLinear = (f & 0x01u) != 0 || parts.anisotropic;
    parts.magLinear = (f & 0x04u) != 0 || parts.anisotropic;
    parts.minLinear = (f & 0x10u) != 0 || parts.anisotropic;
    parts.comparison = (f & 0x80u) != 0;
    return parts;
}

GlSamplerParams TranslateSampler(const SamplerDesc& desc)
{
    const FilterParts parts = DecodeFilter(desc.filter);
    GlSamplerParams p;
    // GL packs the min and mip choices into one enum, so the two flags select among four values:
    // filter 0x10 gives GL_LINEAR_MIPMAP_NEAREST. Magnification has no mip part.
    if (parts.minLinear)
        p.minFilter = parts.mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
        p.minFilter = parts.mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    p.magFilter = parts.magLinear ? GL_LINEAR : GL_NEAREST;
    p.wrapS = GlAddressMode(desc.addressU);
    p.wrapT = GlAddressMode(desc.addressV);
    p.wrapR = GlAddressMode(desc.addressW);
    // Direct3D ignores the anisotropy of the other filters.
    p.maxAnisotropy = parts.anisotropic ? static_cast<float>(std::clamp(desc.maxAnisotropy, 1u, 16u)) : 1.0f;
    p.compare = parts.comparison;
    p.compareFunc = GlCompareFunc(parts.comparison ? desc.comparisonFunc : ComparisonFunc::Never);
    p.lodBias = desc.mipLodBias;
    p.minLod = desc.minLod;
    p.maxLod = desc.maxLod;
    std::copy(desc.borderColour, desc.borderColour + 4, p.border);
    return p;
}

bool TranslateTopology(PrimitiveTopology topology, uint32_t& mode, uint32_t& patchVertices)
{
    const auto t = static_cast<uint32_t>(topology);
    // Cleared first, so it is 0 for a refused topology too. `mode` keeps its old value on failure.
    patchVertices = 0;
    switch (t)
    {
    case 1: mode = GL_POINTS; return true;
    case 2: mode = GL_LINES; return true;
    case 3: mode = GL_LINE_STRIP; return true;
    case 4: mode = GL_TRIANGLES; return true;
    case 5: mode = GL_TRIANGLE_STRIP; return true;
    case 10: mode = GL_LINES_ADJACENCY; return true;
    case 11: mode = GL_LINE_STRIP_ADJACENCY; return true;
    case 12: mode = GL_TRIANGLES_ADJACENCY; return true;
    case 13: mode = GL_TRIANGLE_STRIP_ADJACENCY; return true;
    default: break;
    }
    // Patch lists are the run 33 to 64, one number per control point count: 35 means 3 points, 64
    // means 32. GL has a single patch mode and takes the count separately.
    if (t >= 33 && t <= 64)
    {
        mode = GL_PATCHES;
        patchVertices = t - 32;
        return true;
    }
    return false;
}

bool VertexFormat(Format format, GlVertexFormat& out)
{
    struct Row { Format format; int32_t size; uint32_t type; bool normalized; bool integer; uint32_t bytes; };
    // A normalized row is scaled to 0..1 or -1..1 on fetch, an integer row stays integer, and a
    // row with neither flag holds floating-point data; no row sets both. The byte size has its own
    // column because packed types do not follow from size and type: R10G10B10A2 has 4 components
    // in 4 bytes. GL accepts GL_BGRA as a size only for normalised data.
    static constexpr Row kRows[] = {
        {Format::R32G32B32A32_Float, 4, GL_FLOAT, false, false, 16},
        {Format::R32G32B32A32_Uint, 4, GL_UNSIGNED_INT, false, true, 16},
        {Format::R32G32B32A32_Sint, 4, GL_INT, false, true, 16},
        {Format::R32G32B32_Float, 3, GL_FLOAT, false, false, 12},
        {Format::R32G32B32_Uint, 3, GL_UNSIGNED_INT, false, true, 12},
        {Format::R32G32B32_Sint, 3, GL_INT, false, true, 12},
        {Format::R16G16B16A16_Float, 4, GL_HALF_FLOAT, false, false, 8},
        {Format::R16G16B16A16_Unorm, 4, GL_UNSIGNED_SHORT, true, false, 8},
        {Format::R16G16B16A16_Uint, 4, GL_UNSIGNED_SHORT, false, true, 8},
        {Format::R16G16B16A16_Snorm, 4, GL_SHORT, true, false, 8},
        {Format::R16G16B16A16_Sint, 4, GL_SHORT, false, true, 8},
        {Format::R32G32_Float, 2, GL_FLOAT, false, false, 8},
        {Format::R32G32_Uint, 2, GL_UNSIGNED_INT, false, true, 8},
        {Format::R32G32_Sint, 2, GL_INT, false, true, 8},
        {Format::R10G10B10A2_Unorm, 4, GL_UNSIGNED_INT_2_10_10_10_REV, true, false, 4},
        {Format::R11G11B10_Float, 3, GL_UNSIGNED_INT_10F_11F_11F_REV, false, false, 4},
        {Format::R8G8B8A8_Unorm, 4, GL_UNSIGNED_BYTE, true, false, 4},
        {Format::R8G8B8A8_Uint, 4, GL_UNSIGNED_BYTE, false, true, 4},
        {Format::R8G8B8A8_Snorm, 4, GL_BYTE, true, false, 4},
        {Format::R8G8B8A8_Sint, 4, GL_BYTE, false, true, 4},
        {Format::B8G8R8A8_Unorm, GL_BGRA, GL_UNSIGNED_BYTE, true, false, 4},
        {Format::R16G16_Float, 2, GL_HALF_FLOAT, false, false, 4},
        {Format::R16G16_Unorm, 2, GL_UNSIGNED_SHORT, true, false, 4},
        {Format::R16G16_Uint, 2, GL_UNSIGNED_SHORT, false, true, 4},
        {Format::R16G16_Snorm, 2, GL_SHORT, true, false, 4},
        {Format::R16G16_Sint, 2, GL_SHORT, false, true, 4},
        {Format::R32_Float, 1, GL_FLOAT, false, false, 4},
        {Format::R32_Uint, 1, GL_UNSIGNED_INT, false, true, 4},
        {Format::R32_Sint, 1, GL_INT, false, true, 4},
        {Format::R8G8_Unorm, 2, GL_UNSIGNED_BYTE, true, false, 2},
        {Format::R8G8_Uint, 2, GL_UNSIGNED_BYTE, false, true, 2},
        {Format::R8G8_Snorm, 2, GL_BYTE, true, false, 2},
        {Format::R8G8_Sint, 2, GL_BYTE, false, true, 2},
        {Format::R16_Float, 1, GL_HALF_FLOAT, false, false, 2},
        {Format::R16_Unorm, 1, GL_UNSIGNED_SHORT, true, false, 2},
        {Format::R16_Uint, 1, GL_UNSIGNED_SHORT, false, true, 2},
        {Format::R16_Snorm, 1, GL_SHORT, true, false, 2},
        {Format::R16_Sint, 1, GL_SHORT, false, true, 2},
        {Format::R8_Unorm, 1, GL_UNSIGNED_BYTE, true, false, 1},
        {Format::R8_Uint, 1, GL_UNSIGNED_BYTE, false, true, 1},
        {Format::R8_Snorm, 1, GL_BYTE, true, false, 1},
        {Format::R8_Sint, 1, GL_BYTE, false, true, 1},
    };
    for (const Row& row : kRows)
        if (row.format == format)
        {
            out = {row.size, row.type, row.normalized, row.integer, row.bytes};
            return true;
        }
    return false;
}

// Elements are handled in order because an append-aligned offset depends on the ones before it.
// After a failure `attributes` may hold the elements resolved so far, and `error` is written on
// failure only, so the returned bool has to be checked first.
bool ResolveInputLayout(const InputElementDesc* elements, uint32_t count, const std::vector<ShaderInput>& inputs,
    std::vector<GlVertexAttribute>& attributes, std::string& error)
{
    attributes.clear();
    uint32_t slotEnd[kVertexBufferSlots] = {};
    std::vector<bool> fed(inputs.size(), false);
    for (uint32_t i = 0; i < count; ++i)
    {
        const InputElementDesc& e = elements[i];
        GlVertexAttribute a;
        // The order matters: the name is tested before it goes into messages and SameSemantic, and
        // the slot before it indexes slotEnd. VertexFormat also fills a.format here, whose byte
        // size is needed below.
        if (!e.semanticName || e.inputSlot >= kGlVertexBufferSlots || !VertexFormat(e.format, a.format))
        {
            error = "element " + std::to_string(i) + ": no semantic, a slot out of range or a format vertex buffers cannot hold";
            return false;
        }
        const bool perInstance = e.inputSlotClass == InputClassification::PerInstanceData;
        if (!perInstance && e.instanceDataStepRate != 0)
        {
            error = std::string("element ") + e.semanticName + ": per-vertex data with a step rate";
            return false;
        }
        a.slot = e.inputSlot;
        a.offset = e.alignedByteOffset == kAppendAlignedElement ? slotEnd[e.inputSlot] : e.alignedByteOffset;
        // Updated before the shader inputs are searched, so an element the shader does not read
        // still takes up its bytes. After a 12-byte R32G32B32_Float at offset 0, an appended
        // element of the same slot starts at 12. An explicit offset moves the end as well.
        slotEnd[e.inputSlot] = a.offset + a.format.bytes;
        // A per-instance element with step rate 0 stays on its first
        // instance; GL's divisor 0 would step it per vertex instead.
        a.divisor = perInstance ? (e.instanceDataStepRate == 0 ? 0xFFFFFFFFu : e.instanceDataStepRate) : 0;
        // Name and index are matched separately, so the second texture coordinate is "TEXCOORD"
        // with index 1, not "TEXCOORD1". If no input matches, the attribute is not stored.
        for (size_t k = 0; k < inputs.size(); ++k)
            if (inputs[k].semanticIndex == e.semanticIndex && SameSemantic(e.semanticName, inputs[k].semanticName))
            {
                a.location = inputs[k].location;
                fed[k] = true;
                attributes.push_back(a);
                break;
            }
    }
    // Has to wait until all elements are done, since the last one may still feed an input.
    for (size_t k = 0; k < inputs.size(); ++k)
        if (!fed[k])
        {
            error = "the vertex shader reads " + inputs[k].semanticName + std::to_string(inputs[k].semanticIndex) +
                    ", which no element provides";
            return false;
        }
    return true;
}

} // namespace Halvenmark::Platform::Gpu
