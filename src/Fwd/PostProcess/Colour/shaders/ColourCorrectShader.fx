// Colour correction: a three-point curve per channel with a scale per
// channel, levels, then the colour matrix the engine builds, blended over
// the layer's pixel.
#include "PostProcessCommon.h"

float4x4 HsvMatrix : HSVMATRIX;
float InBlack : INBLACK = 0.0;
float InWhite : INWHITE = 1.0;
float OutBlack : OUTBLACK = 0.0;
float OutWhite : OUTWHITE = 1.0;
float Gamma : GAMMA = 1.0;
float3 Lows : LOWS = float3(0, 0, 0);
float3 Mids : MIDS = float3(0.5, 0.5, 0.5);
float3 His : HIS = float3(1, 1, 1);
float3 ColourScales : COLOURSCALES = float3(1, 1, 1);
int ClampColourInput : CLAMPCOLOURINPUT = 0;

Texture2D<float4> ColourBuffer : COLOURBUFFER;

BlendState ColourCorrectNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState ColourCorrectNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState ColourCorrectNoCull { FillMode = SOLID; CullMode = NONE; };

// The smallest magnitude of the levels' input range: equal black and white
// points would otherwise divide by zero.
static const float LEVELS_MIN_RANGE = 1e-5;
// Zero raised to a zero gamma has no value; the base of the power stays
// above it.
static const float LEVELS_MIN_BASE = 1e-8;

float4 ColourCorrectPS(PostProcessVertexOut i) : SV_Target
{
    float4 src = ColourBuffer.Load(int3(int2(i.position.xy), 0));
    float4 p = ClampColourInput != 0 ? saturate(src) : src;

    float3 x = p.rgb;
    float3 upper = Mids + (His - Mids) * max(2.0 * (x - 0.5), 0.0);
    float3 lower = Lows + (Mids - Lows) * saturate(2.0 * x);
    float3 y = max(x > 0.5 ? upper : lower, 0.0);

    float range = InWhite - InBlack;
    range = range < 0.0 ? min(range, -LEVELS_MIN_RANGE) : max(range, LEVELS_MIN_RANGE);
    float3 v = max((y * ColourScales - InBlack) / range, 0.0);
    v = exp2(Gamma * log2(max(v, LEVELS_MIN_BASE)));
    v = v * (OutWhite - OutBlack) + OutBlack;

    float3 corrected = mul(float4(v, p.a), HsvMatrix).rgb;
    return max(PostProcessBlend(src, float4(corrected, p.a)), 0.0);
}

technique11 ColourCorrect
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ColourCorrectPS()));
        SetBlendState(ColourCorrectNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(ColourCorrectNoDepth, 0);
        SetRasterizerState(ColourCorrectNoCull);
    }
}
