// Screen warp: the image pulled towards its centre inside a ring between
// an inner and an outer radius, faded to black where the warped position
// leaves the image, blended over the layer with the post blend. The random
// tables are bound for substitute effects; this one does not read them.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
float WarpAmount : AMOUNT;
float InnerRadius : INNERRADIUS;
float OuterRadius : OUTERRADIUS;

Texture2D<float> RandomTable : RANDOMTABLE;
Texture2D<float> RandomTable2 : RANDOMTABLE2;

SamplerState WarpLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState WarpNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState WarpNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState WarpNoCull { FillMode = SOLID; CullMode = NONE; };

// Below this the centre has no direction: the exact centre pixel of an
// odd-sized target would otherwise divide 0 by 0.
static const float kWarpSmallestRadius = 1e-6;

// q = (2u - 1, 1.2 v - 0.6) at the pixel's centre, formed from whole
// numbers so that the centre pixel of an odd-sized target is exactly 0.
float2 WarpCentreOffset(float4 position)
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    const float2 size = float2(width, height);
    const float2 twice = 2.0 * floor(position.xy) + 1.0 - size;
    return float2(twice.x / size.x, 0.6 * (twice.y / size.y));
}

float4 ApplyWarpPS(PostProcessVertexOut i) : SV_Target
{
    float2 q = WarpCentreOffset(i.position);
    float r = length(q);
    float2 direction = r < kWarpSmallestRadius ? float2(0.0, 0.0) : q / r;
    float t = max(r - InnerRadius, 0.0) / max(OuterRadius - InnerRadius, 0.0001);
    float k = 1.0 - t;
    float2 warped = q - WarpAmount * k * direction * max(r, 0.005);
    float2 s = float2(0.5 * warped.x + 0.5, warped.y / 1.2 + 0.5);
    float edge = min(min(s.x - 0.02, s.y - 0.02), min(0.98 - s.x, 0.98 - s.y));
    float fade = 1.0 - saturate(-50.0 * edge);
    float4 colour = InputBuffer.SampleLevel(WarpLinearClamp, s, 0);
    colour.rgb *= fade;
    return max(PostProcessBlend(PostProcessInput(i.position), colour), 0.0);
}

technique11 ApplyDistort
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyWarpPS()));
        SetBlendState(WarpNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(WarpNoDepth, 0);
        SetRasterizerState(WarpNoCull);
    }
}
