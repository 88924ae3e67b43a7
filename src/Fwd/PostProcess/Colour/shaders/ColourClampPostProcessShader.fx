// Colour limiter: every channel of the layer clamped between a minimum and
// a maximum colour, then blended over the layer with the post blend.
#include "PostProcessCommon.h"

float4 MinColour : MINCOLOUR = float4(0, 0, 0, 0);
float4 MaxColour : MAXCOLOUR = float4(1, 1, 1, 1);

BlendState ColourClampNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState ColourClampNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState ColourClampNoCull { FillMode = SOLID; CullMode = NONE; };

float4 ApplyColourClampPS(PostProcessVertexOut i) : SV_Target
{
    float4 s = PostProcessInput(i.position);
    return PostProcessBlend(s, min(max(s, MinColour), MaxColour));
}

technique11 ApplyColourClamp
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyColourClampPS()));
        SetBlendState(ColourClampNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(ColourClampNoDepth, 0);
        SetRasterizerState(ColourClampNoCull);
    }
}
