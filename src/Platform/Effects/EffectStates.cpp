/*
 * Translates the assignments of an effect's state block into the GPU layer's blend, depth-stencil,
 * rasterizer and sampler descriptions. Each Make function starts from a default-constructed
 * description and walks the variable's assignments in order, so a repeated assignment overwrites
 * the earlier one and an unmentioned field keeps its default. Names are matched by Is, and the
 * values, held as doubles, are converted by Value, As and AsBool or by a plain cast. A name that
 * no branch matches is skipped without a report.
 */
#include "Platform/Effects/EffectStates.h"

#include <strings.h>

namespace Halvenmark::Platform::Effects {

namespace {

// Ignores case, so `blendenable` and `BlendEnable` reach the same branch.
bool Is(const StateAssignment& s, const char* name)
{
    return ::strcasecmp(s.name.c_str(), name) == 0;
}

// A missing component reads as 0. An assignment with an empty value list therefore still writes
// its field, as 0 or false, instead of leaving the default.
double Value(const StateAssignment& s, size_t i = 0)
{
    return i < s.values.size() ? s.values[i] : 0.0;
}

// Any fraction is dropped on the way through uint32_t: 5.0 becomes the enumerator numbered 5. The
// number is not checked against the enum's members, so assignments must already use the numbering
// of the Gpu enums.
template <typename E>
E As(const StateAssignment& s)
{
    return static_cast<E>(static_cast<uint32_t>(Value(s)));
}

// Tests the double itself, so 0.5 is true and is not truncated to 0 first.
bool AsBool(const StateAssignment& s)
{
    return Value(s) != 0;
}

} // namespace

Gpu::BlendDesc MakeBlendDesc(const Variable& variable)
{
    Gpu::BlendDesc desc;
    for (const StateAssignment& s : variable.state)
    {
        // The front end bounds indices by the state's array size.
        Gpu::RenderTargetBlendDesc& target = desc.renderTarget[s.index < Gpu::kSimultaneousRenderTargets ? s.index : 0];
        // The two block-wide flags ignore `target`; the other fields go to that one entry, so
        // SrcBlend[2] changes renderTarget[2] alone. The fallback to entry 0 keeps the reference
        // valid for an index past the array. The write mask keeps its low four bits, one per
        // colour channel: 0xFF is stored as 0x0F.
        if (Is(s, "AlphaToCoverageEnable"))
            desc.alphaToCoverageEnable = AsBool(s);
        else if (Is(s, "IndependentBlendEnable"))
            desc.independentBlendEnable = AsBool(s);
        else if (Is(s, "BlendEnable"))
            target.blendEnable = AsBool(s);
        else if (Is(s, "SrcBlend"))
            target.srcBlend = As<Gpu::Blend>(s);
        else if (Is(s, "DestBlend"))
            target.destBlend = As<Gpu::Blend>(s);
        else if (Is(s, "BlendOp"))
            target.blendOp = As<Gpu::BlendOp>(s);
        else if (Is(s, "SrcBlendAlpha"))
            target.srcBlendAlpha = As<Gpu::Blend>(s);
        else if (Is(s, "DestBlendAlpha"))
            target.destBlendAlpha = As<Gpu::Blend>(s);
        else if (Is(s, "BlendOpAlpha"))
            target.blendOpAlpha = As<Gpu::BlendOp>(s);
        else if (Is(s, "RenderTargetWriteMask"))
            target.renderTargetWriteMask = static_cast<uint8_t>(static_cast<uint32_t>(Value(s)) & 0x0F);
    }
    return desc;
}

Gpu::DepthStencilDesc MakeDepthStencilDesc(const Variable& variable)
{
    Gpu::DepthStencilDesc desc;
    for (const StateAssignment& s : variable.state)
    {
        // Stencil masks keep their low 8 bits, so 0x1FF is stored as 0xFF. The faces are filled
        // independently: setting FrontFaceStencilFunc alone leaves the back face at its default.
        if (Is(s, "DepthEnable"))
            desc.depthEnable = AsBool(s);
        else if (Is(s, "DepthWriteMask"))
            desc.depthWriteMask = As<Gpu::DepthWriteMask>(s);
        else if (Is(s, "DepthFunc"))
            desc.depthFunc = As<Gpu::ComparisonFunc>(s);
        else if (Is(s, "StencilEnable"))
            desc.stencilEnable = AsBool(s);
        else if (Is(s, "StencilReadMask"))
            desc.stencilReadMask = static_cast<uint8_t>(static_cast<uint32_t>(Value(s)));
        else if (Is(s, "StencilWriteMask"))
            desc.stencilWriteMask = static_cast<uint8_t>(static_cast<uint32_t>(Value(s)));
        else if (Is(s, "FrontFaceStencilFail"))
            desc.frontFace.stencilFailOp = As<Gpu::StencilOp>(s);
        else if (Is(s, "FrontFaceStencilDepthFail"))
            desc.frontFace.stencilDepthFailOp = As<Gpu::StencilOp>(s);
        else if (Is(s, "FrontFaceStencilPass"))
            desc.frontFace.stencilPassOp = As<Gpu::StencilOp>(s);
        else if (Is(s, "FrontFaceStencilFunc"))
            desc.frontFace.stencilFunc = As<Gpu::ComparisonFunc>(s);
        else if (Is(s, "BackFaceStencilFail"))
            desc.backFace.stencilFailOp = As<Gpu::StencilOp>(s);
        else if (Is(s, "BackFaceStencilDepthFail"))
            desc.backFace.stencilDepthFailOp = As<Gpu::StencilOp>(s);
        else if (Is(s, "BackFaceStencilPass"))
            desc.backFace.stencilPassOp = As<Gpu::StencilOp>(s);
        else if (Is(s, "BackFaceStencilFunc"))
            desc.backFace.stencilFunc = As<Gpu::ComparisonFunc>(s);
    }
    return desc;
}

Gpu::RasterizerDesc MakeRasterizerDesc(const Variable& variable)
{
    Gpu::RasterizerDesc desc;
    for (const StateAssignment& s : variable.state)
    {
        // DepthBias goes through a signed integer, unlike the enums, so that a negative bias
        // survives: -2.7 becomes -2. The clamp and the slope-scaled bias keep their fractions.
        if (Is(s, "FillMode"))
            desc.fillMode = As<Gpu::FillMode>(s);
        else if (Is(s, "CullMode"))
            desc.cullMode = As<Gpu::CullMode>(s);
        else if (Is(s, "FrontCounterClockwise"))
            desc.frontCounterClockwise = AsBool(s);
        else if (Is(s, "DepthBias"))
            desc.depthBias = static_cast<int32_t>(Value(s));
        else if (Is(s, "DepthBiasClamp"))
            desc.depthBiasClamp = static_cast<float>(Value(s));
        else if (Is(s, "SlopeScaledDepthBias"))
            desc.slopeScaledDepthBias = static_cast<float>(Value(s));
        else if (Is(s, "DepthClipEnable"))
            desc.depthClipEnable = AsBool(s);
        else if (Is(s, "ScissorEnable"))
            desc.scissorEnable = AsBool(s);
        else if (Is(s, "MultisampleEnable"))
            desc.multisampleEnable = AsBool(s);
        else if (Is(s, "AntialiasedLineEnable"))
            desc.antialiasedLineEnable = AsBool(s);
    }
    return desc;
}

Gpu::SamplerDesc MakeSamplerDesc(const Variable& variable)
{
    Gpu::SamplerDesc desc;
    for (const StateAssignment& s : variable.state)
    {
        // BorderColor is the one state here that reads past the first value. It writes all four
        // components, and those not given become 0: a list of 1, 0.5 yields 1, 0.5, 0, 0.
        if (Is(s, "Filter"))
            desc.filter = As<Gpu::Filter>(s);
        else if (Is(s, "AddressU"))
            desc.addressU = As<Gpu::TextureAddressMode>(s);
        else if (Is(s, "AddressV"))
            desc.addressV = As<Gpu::TextureAddressMode>(s);
        else if (Is(s, "AddressW"))
            desc.addressW = As<Gpu::TextureAddressMode>(s);
        else if (Is(s, "MipLODBias"))
            desc.mipLodBias = static_cast<float>(Value(s));
        else if (Is(s, "MaxAnisotropy"))
            desc.maxAnisotropy = static_cast<uint32_t>(Value(s));
        else if (Is(s, "ComparisonFunc"))
            desc.comparisonFunc = As<Gpu::ComparisonFunc>(s);
        else if (Is(s, "BorderColor"))
            for (size_t i = 0; i < 4; ++i)
                desc.borderColour[i] = static_cast<float>(Value(s, i));
        else if (Is(s, "MinLOD"))
            desc.minLod = static_cast<float>(Value(s));
        else if (Is(s, "MaxLOD"))
            desc.maxLod = static_cast<float>(Value(s));
    }
    return desc;
}

} // namespace Halvenmark::Platform::Effects
