// Colour grading: shadows, midtones and highlights tinted and offset
// separately around a midtone point, then a global tint and offset, blended
// over the layer's pixel. Tints and offsets are neutral at 0.5.
#include "PostProcessCommon.h"

float4 GlobalTint : GLOBALTINT = float4(0.5, 0.5, 0.5, 0);
float4 GlobalOffset : GLOBALOFFSET = float4(0.5, 0.5, 0.5, 0);
float4 ShadowTint : SHADOWTINT = float4(0.5, 0.5, 0.5, 0);
float4 ShadowOffset : SHADOWOFFSET = float4(0.5, 0.5, 0.5, 0);
float4 MidtoneTint : MIDTONETINT = float4(0.5, 0.5, 0.5, 0);
float4 MidtoneOffset : MIDTONEOFFSET = float4(0.5, 0.5, 0.5, 0);
float4 HighlightTint : HIGHLIGHTTINT = float4(0.5, 0.5, 0.5, 0);
float4 HighlightOffset : HIGHLIGHTOFFSET = float4(0.5, 0.5, 0.5, 0);
float4 MidtonePoint : MIDTONEPOINT = float4(0.5, 0.5, 0.5, 0);
float ShadowToneFalloff : SHADOWTONEFALLOFF = 2.0;
float MidtoneFalloff : MIDTONEFALLOFF = 2.0;
float HighlightToneFalloff : HIGHLIGHTTONEFALLOFF = 2.0;

Texture2D<float4> ColourBuffer : COLOURBUFFER;

BlendState ColourGradingNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState ColourGradingNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState ColourGradingNoCull { FillMode = SOLID; CullMode = NONE; };

float4 ColourGradingPS(PostProcessVertexOut i) : SV_Target
{
    float4 src = ColourBuffer.Load(int3(int2(i.position.xy), 0));
    float3 x = src.rgb;
    float3 d = x - MidtonePoint.rgb;

    float3 ws = 1.0 - saturate(x * ShadowToneFalloff);
    float3 wm = 1.0 - saturate(abs(d) * MidtoneFalloff);
    float3 wh = saturate(d * HighlightToneFalloff);

    float3 s = 2.0 * x * ShadowTint.rgb;
    float3 m = 2.0 * x * MidtoneTint.rgb;
    float3 h = 2.0 * x * HighlightTint.rgb;
    // The split is at 0.5 whatever the midtone point.
    float3 upper = m + (h - m) * max(2.0 * d, 0.0);
    float3 lower = s + (m - s) * saturate(2.0 * x);
    float3 y = x > 0.5 ? upper : lower;

    y += (ShadowOffset.rgb - 0.5) * ws + (MidtoneOffset.rgb - 0.5) * wm + (HighlightOffset.rgb - 0.5) * wh;
    y = max(2.0 * y * GlobalTint.rgb + GlobalOffset.rgb - 0.5, 0.0);
    return max(PostProcessBlend(src, float4(y, 1.0)), 0.0);
}

technique11 ColourCorrect
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ColourGradingPS()));
        SetBlendState(ColourGradingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(ColourGradingNoDepth, 0);
        SetRasterizerState(ColourGradingNoCull);
    }
}
