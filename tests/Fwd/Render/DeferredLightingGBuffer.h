#pragma once

// A G-buffer the test describes, sample by sample, written into a render
// layer's targets by one full-screen draw, so the CPU knows exactly what the
// lighting reads. Shared by the lighting tests and benchmark.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingReference.h"
#include "Fwd/Render/RenderLayer.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd::Test {

// Writes a G-buffer the test describes: every sample's colour, normal,
// specular and depth come from a buffer, so the CPU knows exactly what the
// lighting reads.
inline const char* const kGBufferFillEffect = R"(
StructuredBuffer<float4> Texels : TESTGBUFFERTEXELS;
uint Width : TESTGBUFFERWIDTH;
uint Samples : TESTGBUFFERSAMPLES;

struct VSOut { float4 position : SV_Position; };
VSOut VS(uint id : SV_VertexID)
{
    float2 uv = float2((id << 1) & 2, id & 2);
    VSOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0, 1);
    return o;
}

struct PSOut
{
    float4 colour : SV_Target0;
    float4 normal : SV_Target1;
    float4 specular : SV_Target2;
    float4 bakedLighting : SV_Target3;
    float depth : SV_Depth;
};

PSOut PS(VSOut i, uint s : SV_SampleIndex)
{
    uint2 p = uint2(i.position.xy);
    uint base = ((p.y * Width + p.x) * Samples + min(s, Samples - 1)) * 4;
    PSOut o;
    o.colour = Texels[base];
    o.normal = Texels[base + 1];
    o.specular = Texels[base + 2];
    o.bakedLighting = float4(0, 0, 0, Texels[base + 3].y);
    o.depth = Texels[base + 3].x;
    return o;
}

DepthStencilState WriteDepth { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = ALWAYS; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };
BlendState NoBlend { BlendEnable[0] = FALSE; };

technique11 Fill
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetDepthStencilState(WriteDepth, 0);
        SetRasterizerState(NoCull);
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}
)";

inline float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

inline float Quantised(float v) { return HalfToFloat(Core::FloatToHalf(v)); }
inline float Unorm8(float v) { return std::round(Saturate(v) * 255.0f) / 255.0f; }
inline float Unorm24(float v) { return std::round(Saturate(v) * 16777215.0f) / 16777215.0f; }

// A small deterministic generator for the G-buffer's contents.
struct Lcg
{
    uint32_t state = 12345;
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) * (1.0f / 16777216.0f);
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }
};

// Near and far planes of the test camera, which sits at the origin looking
// down +z.
constexpr float kNear = 0.5f;
constexpr float kFar = 20.0f;

inline Core::Matrix Projection()
{
    const float q = kFar / (kFar - kNear);
    return Core::Matrix(1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, q, 1, 0, 0, -kNear * q, 0);
}

struct GBuffer
{
    uint32_t width = 0, height = 0, samples = 1;
    // Per pixel and sample: colour, normal, specular, (depth, object code,
    // 0, 0); the object code goes to the baked-lighting target's w (0: no
    // object named, every light reaches the sample).
    std::vector<float> texels;
    const float* At(uint32_t x, uint32_t y, uint32_t s) const
    {
        return &texels[(((size_t(y) * width + x) * samples) + s) * 16];
    }
    float* At(uint32_t x, uint32_t y, uint32_t s) { return &texels[(((size_t(y) * width + x) * samples) + s) * 16]; }
};

// Surfaces at 3 to 7 units facing the camera roughly, with a few empty
// pixels (depth 1) and a few that differ between samples.
inline GBuffer MakeGBuffer(uint32_t width, uint32_t height, uint32_t samples)
{
    GBuffer g;
    g.width = width;
    g.height = height;
    g.samples = samples;
    g.texels.assign(size_t(width) * height * samples * 16, 0.0f);
    Lcg random;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const bool empty = (x * 7 + y * 3) % 23 == 0;
            for (uint32_t s = 0; s < samples; ++s)
            {
                float* t = &g.texels[(((size_t(y) * width + x) * samples) + s) * 16];
                const F3 n = Normalise({random.Range(-0.6f, 0.6f), random.Range(-0.6f, 0.6f), -1.0f});
                const float v[16] = {random.Range(0.2f, 0.9f), random.Range(0.2f, 0.9f), random.Range(0.2f, 0.9f), 1,
                                     n.x, n.y, n.z, 0,
                                     random.Range(0.02f, 0.2f), random.Range(0.02f, 0.2f), random.Range(0.02f, 0.2f),
                                     random.Range(0.3f, 0.9f),
                                     empty ? 1.0f : random.Range(0.93f, 0.97f), 0, 0, 0};
                for (int i = 0; i < 8; ++i)
                    t[i] = Quantised(v[i]);
                for (int i = 8; i < 12; ++i)
                    t[i] = Unorm8(v[i]);
                t[12] = Unorm24(v[12]);
            }
        }
    return g;
}


// The layer's G-buffer targets at the size and sample count of `g`, filled
// from it with the fill effect.
inline bool FillGBuffer(const GBuffer& g, RenderLayer& layer, BaseShader& fill, D3D11::RenderDevice& device)
{
    using Platform::Gpu::Format;
    layer.AllocateTarget(layer.m_colourTarget, g.width, g.height, Format::R16G16B16A16_Float, g.samples, nullptr);
    layer.AllocateTarget(layer.m_normalTarget, g.width, g.height, Format::R16G16B16A16_Float, g.samples, nullptr);
    layer.AllocateTarget(layer.m_specularTarget, g.width, g.height, Format::R8G8B8A8_Unorm, g.samples, nullptr);
    layer.AllocateTarget(layer.m_bakedLightingTarget, g.width, g.height, Format::R16G16B16A16_Float, g.samples,
                         nullptr);
    layer.AllocateDepth(layer.m_depthStencil, g.width, g.height, g.samples, nullptr);
    Platform::Gpu::DeviceContext* context = device.GetContext();
    D3D11::ShaderTechnique* technique = fill.GetTechniqueByName("Fill");
    if (!layer.m_depthStencil || !layer.m_colourTarget || !context || !technique)
        return false;
    auto texels = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!texels->Create(uint32_t(g.texels.size() / 4), 16, false, false, g.texels.data()))
        return false;
    fill.GetParamBySemantic("TESTGBUFFERTEXELS")->Set(texels.Get());
    fill.GetParamBySemantic("TESTGBUFFERWIDTH")->Set(g.width);
    fill.GetParamBySemantic("TESTGBUFFERSAMPLES")->Set(g.samples);
    D3D11::RenderTarget* const targets[4] = {layer.m_colourTarget, layer.m_normalTarget, layer.m_specularTarget,
                                             layer.m_bakedLightingTarget};
    if (!device.m_renderTargetStack.Push(targets, 4, layer.m_depthStencil, false))
        return false;
    fill.SetTechnique(technique);
    context->IASetPrimitiveTopology(Platform::Gpu::PrimitiveTopology::TriangleList);
    const uint32_t passes = fill.Begin();
    bool drawn = passes > 0;
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        const D3D11::ShaderTechnique::PassRecord& record = technique->GetPasses()[pass];
        D3D11::InputLayout* layout = fill.GetInputLayoutFromElements(nullptr, 0, record.signature, record.signatureSize);
        if (!layout)
        {
            drawn = false;
            continue;
        }
        context->IASetInputLayout(layout->GetLayout());
        if (!fill.BeginPass(pass))
        {
            drawn = false;
            continue;
        }
        context->Draw(3, 0);
        fill.EndPass();
    }
    fill.End();
    context->IASetInputLayout(nullptr);
    device.m_renderTargetStack.Pop();
    fill.GetParamBySemantic("TESTGBUFFERTEXELS")->Set(static_cast<D3D11::StructuredBuffer*>(nullptr));
    return drawn;
}

} // namespace Halvenmark::Fwd::Test
