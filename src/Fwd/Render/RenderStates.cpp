/*
 * Builds the fixed state objects in one pass and hands them out by index. Create walks the index
 * ranges, asks the matching Describe method for each description and stores the result in the slot
 * of the same index; the getters then only look up. The Describe methods for culling, blending and
 * sampling wrap their index, whereas the getters for culling, depth and blending answer null
 * outside their range.
 */
#include "Fwd/Render/RenderStates.h"

#include "Platform/Gpu/Device.h"

namespace Halvenmark::Fwd {

using namespace Platform::Gpu;

namespace {

// Factors and operation for the colour channels only; DescribeBlend picks the alpha part by table
// and mode.
struct ColourBlend
{
    Blend source;
    Blend destination;
    BlendOp operation;
};

// The colour part of each blend mode, the same in both tables.
constexpr ColourBlend kColourBlends[RenderStates::kBlendModeCount] = {
    {Blend::One, Blend::Zero, BlendOp::Add},                // 0 replace
    {Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add},    // 1 alpha
    {Blend::SrcAlpha, Blend::One, BlendOp::Add},            // 2 additive
    {Blend::SrcAlpha, Blend::One, BlendOp::RevSubtract},    // 3 subtractive
    {Blend::Zero, Blend::SrcColour, BlendOp::Add},          // 4 multiply
    {Blend::SrcAlpha, Blend::One, BlendOp::Max},            // 5 lighten
    {Blend::SrcAlpha, Blend::One, BlendOp::Min},            // 6 darken
    {Blend::InvDestColour, Blend::One, BlendOp::Add},       // 7 screen
    {Blend::DestColour, Blend::One, BlendOp::Add},          // 8
    {Blend::One, Blend::InvSrcAlpha, BlendOp::Add},         // 9 premultiplied alpha
    {Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add},    // 10 alpha, target alpha kept
    {Blend::SrcAlpha, Blend::One, BlendOp::Subtract},       // 11
};

// The % operator keeps the sign of the dividend, so -1 % 3 is -1 and the correction makes it 2.
// The divisor must be positive.
int32_t PositiveModulo(int32_t value, int32_t divisor)
{
    const int32_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

} // namespace

RasterizerDesc RenderStates::DescribeRasterizer(int32_t cull, bool wireframe)
{
    static constexpr CullMode kCull[kCullModeCount] = {CullMode::None, CullMode::Front, CullMode::Back};
    RasterizerDesc desc;
    desc.fillMode = wireframe ? FillMode::Wireframe : FillMode::Solid;
    // Wireframe ignores the cull argument and shows both sides. For solid fill the index wraps: 4
    // gives Front and -1 gives Back.
    desc.cullMode = wireframe ? CullMode::None : kCull[PositiveModulo(cull, kCullModeCount)];
    desc.frontCounterClockwise = false;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.depthClipEnable = true;
    desc.scissorEnable = false;
    desc.multisampleEnable = true;
    desc.antialiasedLineEnable = true;
    return desc;
}

DepthStencilDesc RenderStates::DescribeDepth(int32_t index)
{
    DepthStencilDesc desc;
    // Index 0 turns the test off, and with it depth writes; 1 tests against existing depth without
    // changing it; 2 also writes. Less rejects a fragment at exactly the stored depth.
    desc.depthEnable = index > 0;
    desc.depthWriteMask = index == 2 ? DepthWriteMask::All : DepthWriteMask::Zero;
    desc.depthFunc = ComparisonFunc::Less;
    desc.stencilEnable = false;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    desc.frontFace = DepthStencilOpDesc{};
    desc.backFace = DepthStencilOpDesc{};
    return desc;
}

BlendDesc RenderStates::DescribeBlend(int32_t table, int32_t mode)
{
    const ColourBlend& colour = kColourBlends[PositiveModulo(mode, kBlendModeCount)];
    BlendDesc desc;
    desc.alphaToCoverageEnable = false;
    desc.independentBlendEnable = false;
    // With independent blending off, entry 0 applies to all bound targets, so the others need no
    // values.
    RenderTargetBlendDesc& target = desc.renderTarget[0];
    target.blendEnable = true;
    target.srcBlend = colour.source;
    target.destBlend = colour.destination;
    target.blendOp = colour.operation;
    // Table 0 adds the source alpha onto the target's; table 1 composes it.
    if (table == 0)
    {
        target.srcBlendAlpha = Blend::One;
        target.destBlendAlpha = Blend::One;
    }
    else
    {
        target.srcBlendAlpha = Blend::Zero;
        target.destBlendAlpha = Blend::InvSrcAlpha;
    }
    target.blendOpAlpha = BlendOp::Add;
    // These modes override the alpha setup of the table. Mode 3 changes only the operation and
    // keeps the table's factors: in table 0, target alpha 0.75 and source alpha 0.25 give 0.5.
    // Modes 10 and 11 use factors zero and one, so the target's alpha stays as it was in both
    // tables.
    switch (mode)
    {
    case 3: target.blendOpAlpha = BlendOp::RevSubtract; break;
    case 4:
        target.srcBlendAlpha = Blend::Zero;
        target.destBlendAlpha = Blend::InvSrcAlpha;
        break;
    case 10:
    case 11:
        target.srcBlendAlpha = Blend::Zero;
        target.destBlendAlpha = Blend::One;
        break;
    default: break;
    }
    target.renderTargetWriteMask = ColourWrite::All;
    return desc;
}

SamplerDesc RenderStates::DescribeSampler(int32_t index)
{
    static constexpr Filter kFilters[3] = {Filter::MinMagMipPoint, Filter::MinMagMipLinear, Filter::Anisotropic};
    static constexpr TextureAddressMode kAddress[3] = {TextureAddressMode::Wrap, TextureAddressMode::Clamp,
                                                       TextureAddressMode::Border};
    // The index is a three-digit number in base three: filter, then addressU, then addressV. Index
    // 14 is 2 + 3 x 1 + 9 x 1, so anisotropic filtering with Clamp on both axes. GetSamplerIndex
    // builds the same layout and must change together with this. After wrapping, i is at most 26,
    // so i / 9 needs no modulo.
    const int32_t i = PositiveModulo(index, kSamplerStateCount);
    SamplerDesc desc;
    desc.filter = kFilters[i % 3];
    desc.addressU = kAddress[(i / 3) % 3];
    desc.addressV = kAddress[i / 9];
    desc.addressW = TextureAddressMode::Clamp;
    desc.mipLodBias = 0.0f;
    desc.maxAnisotropy = 8;
    desc.comparisonFunc = ComparisonFunc::Never;
    // Border addressing reads transparent black outside the texture.
    for (float& channel : desc.borderColour)
        channel = 0.0f;
    // The limits span the whole float range, so the sampler itself holds back no mip level.
    desc.minLod = -3.4028235e38f;
    desc.maxLod = 3.4028235e38f;
    return desc;
}

bool RenderStates::Create(Device* device)
{
    // Dropping the old states first lets Create run again for another device, and leaves the
    // getters returning null when the device is null.
    Release();
    if (!device)
        return false;
    for (int32_t cull = 0; cull < kCullModeCount; ++cull)
        device->CreateRasterizerState(DescribeRasterizer(cull, false), &m_rasterizerStates[cull]);
    device->CreateRasterizerState(DescribeRasterizer(0, true), &m_wireframeRasterizerState);
    for (int32_t i = 0; i < kDepthStateCount; ++i)
        device->CreateDepthStencilState(DescribeDepth(i), &m_depthStates[i]);
    for (int32_t mode = 0; mode < kBlendModeCount; ++mode)
    {
        for (int32_t table = 0; table < kBlendTableCount; ++table)
            device->CreateBlendState(DescribeBlend(table, mode), &m_blendStates[table][mode]);
    }
    for (int32_t i = 0; i < kSamplerStateCount; ++i)
        device->CreateSamplerState(DescribeSampler(i), &m_samplerStates[i]);
    return true;
}

void RenderStates::Release()
{
    // Assigning null drops the reference each slot holds, so a repeated call finds nothing left to
    // drop.
    for (auto& state : m_rasterizerStates)
        state = nullptr;
    m_wireframeRasterizerState = nullptr;
    for (auto& state : m_depthStates)
        state = nullptr;
    for (auto& table : m_blendStates)
    {
        for (auto& state : table)
            state = nullptr;
    }
    for (auto& state : m_samplerStates)
        state = nullptr;
}

RasterizerState* RenderStates::GetRasterizerState(int32_t cull, bool mirrored) const
{
    // The range check comes before the swap, which then stays in range: 3 - 1 is 2 and 3 - 2 is 1.
    // Cull 0 has no side to swap.
    if (cull < 0 || cull >= kCullModeCount)
        return nullptr;
    // A mirrored transform turns the winding round: front and back swap.
    if (mirrored && cull != 0)
        cull = 3 - cull;
    return m_rasterizerStates[cull].Get();
}

DepthStencilState* RenderStates::GetDepthState(int32_t index) const
{
    return index >= 0 && index < kDepthStateCount ? m_depthStates[index].Get() : nullptr;
}

BlendState* RenderStates::GetBlendState(int32_t table, int32_t mode) const
{
    if (table < 0 || table >= kBlendTableCount || mode < 0 || mode >= kBlendModeCount)
        return nullptr;
    return m_blendStates[table][mode].Get();
}

int32_t RenderStates::GetSamplerIndex(int32_t filter, int32_t addressU, int32_t addressV)
{
    // Both address modes wrap but the filter does not, so it has to be 0 to 2. Filter 2, addressU
    // 4 and addressV -1 give 2 + 3 x 1 + 9 x 2 = 23.
    return filter + 3 * PositiveModulo(addressU, 3) + 9 * PositiveModulo(addressV, 3);
}

SamplerState* RenderStates::GetSamplerState(int32_t filter, int32_t addressU, int32_t addressV) const
{
    const int32_t index = GetSamplerIndex(filter, addressU, addressV);
    // Only a filter outside 0 to 2 can push the index out of the table; it can also land on
    // another filter's entry, as filter 3 with both addresses 0 does at index 3.
    return index >= 0 && index < kSamplerStateCount ? m_samplerStates[index].Get() : nullptr;
}

} // namespace Halvenmark::Fwd
