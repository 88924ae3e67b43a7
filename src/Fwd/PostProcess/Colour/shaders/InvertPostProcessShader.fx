// Invert: one minus the layer on all four channels, blended over it with
// the post blend.
#include "PostProcessCommon.h"

BlendState InvertNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState InvertNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState InvertNoCull { FillMode = SOLID; CullMode = NONE; };

float4 ApplyInvertPS(PostProcessVertexOut i) : SV_Target
{
    float4 src = PostProcessInput(i.position);
    return max(PostProcessBlend(src, 1.0 - src), 0.0);
}

technique11 ApplyInvert
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyInvertPS()));
        SetBlendState(InvertNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(InvertNoDepth, 0);
        SetRasterizerState(InvertNoCull);
    }
}
