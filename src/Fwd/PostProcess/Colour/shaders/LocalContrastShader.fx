// Local contrast: a brightness and contrast change applied by how far each
// pixel departs from a smoothed quarter-size copy of the image, so flat
// areas stay and detail is raised.
#include "PostProcessCommon.h"

float LocalWeight : LOCALWEIGHT;
// Brightness, then contrast about 0.5, for a row vector (r, g, b, 1).
float4x4 HsvMatrix : HSVMATRIX;

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> BlurredColourBuffer : BLURREDCOLOURBUFFER;

SamplerState LocalContrastLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState LocalContrastNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState LocalContrastNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState LocalContrastNoCull { FillMode = SOLID; CullMode = NONE; };

float4 LocalContrastPS(PostProcessVertexOut i) : SV_Target
{
    float4 src = ColourBuffer.Load(int3(int2(i.position.xy), 0));
    float4 blurred = BlurredColourBuffer.SampleLevel(LocalContrastLinearClamp, i.uv, 0);
    float w = saturate(dot(abs(src.rgb - blurred.rgb), float3(0.3333, 0.3333, 0.3333)) * LocalWeight);
    float3 adjusted = mul(float4(src.rgb, 1.0), HsvMatrix).rgb;
    float4 effect = float4(src.rgb + w * (adjusted - src.rgb), 1.0);
    return max(PostProcessBlend(src, effect), 0.0);
}

technique11 ColourCorrect
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, LocalContrastPS()));
        SetBlendState(LocalContrastNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(LocalContrastNoDepth, 0);
        SetRasterizerState(LocalContrastNoCull);
    }
}
