// The luminance quantisation and the luminance histogram equalisation of
// the level effects. BLENDAMOUNT carries the plain "Blend Amount" in every
// component; no blend step of the image effects runs here.
#include "PostProcessCommon.h"

float LevelCount : THRESHOLD = 8.0;
int LowestBin : NUMRAYS = 0;
int HighestBin : RAYLENGTH = 255;
StructuredBuffer<uint> HistogramIn : HISTOGRAMBUFFER;
RWStructuredBuffer<uint> HistogramOut : RWHISTOGRAMBUFFER;

BlendState LevelNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState LevelNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState LevelNoCull { FillMode = SOLID; CullMode = NONE; };

float MeanLuminance(float3 c)
{
    return (c.r + c.g + c.b) * 0.3333;
}

uint LuminanceBinOf(float3 c)
{
    return uint(saturate(dot(c, float3(0.57, 0.28, 0.15))) * 255.0);
}

// Hue and saturation stay; the luminance moves to one of the levels.
float4 BitCrushPS(PostProcessVertexOut i) : SV_Target
{
    const float4 s = PostProcessInput(i.position);
    const float levels = max(LevelCount, 1.0);
    const float l = max(MeanLuminance(s.rgb), 0.0001);
    const float q = trunc(l * levels * 1.2 + 0.5) / levels;
    const float3 e = s.rgb / l * q;
    return float4(s.rgb + BlendAmount.x * (e - s.rgb), s.a);
}

[numthreads(8, 8, 1)]
void LuminanceHistogramCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    InterlockedAdd(HistogramOut[LuminanceBinOf(InputBuffer.Load(int3(id.xy, 0)).rgb)], 1u);
}

// Thread i writes the running sum of the bins 0..i.
[numthreads(256, 1, 1)]
void HistogramDistributionCS(uint3 id : SV_DispatchThreadID)
{
    uint sum = 0;
    for (uint b = 0; b <= id.x; ++b)
        sum += HistogramIn[b];
    HistogramOut[id.x] = sum;
}

// The share of the pixels between the lowest bin and the pixel's bin, one
// more pixel in the denominator, so a single luminance stays just below 1.
float4 NormaliseHistogramPS(PostProcessVertexOut i) : SV_Target
{
    const float4 s = PostProcessInput(i.position);
    const float below = float(HistogramIn[LowestBin]);
    const float at = float(HistogramIn[LuminanceBinOf(s.rgb)]);
    const float v = saturate(max(at - below, 0.0) / (float(HistogramIn[HighestBin]) - below + 1.0));
    return s + BlendAmount.x * (float4(v, v, v, 1.0) - s);
}

#define LEVEL_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(LevelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(LevelNoDepth, 0); \
        SetRasterizerState(LevelNoCull); \
    }

technique11 BitCrush { LEVEL_PASS(BitCrushPS) }
technique11 NormaliseLuminanceHistogram { LEVEL_PASS(NormaliseHistogramPS) }
technique11 GenerateLuminanceHistogram { pass P0 { SetComputeShader(CompileShader(cs_5_0, LuminanceHistogramCS())); } }
technique11 GenerateHistogramDistribution
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, HistogramDistributionCS())); }
}
