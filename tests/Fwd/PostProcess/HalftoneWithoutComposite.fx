// A replacement for the halftone effect with the dot pass only: its points
// all land outside the target, so the dot image is the cleared background,
// and it has no "CopyToScreen".
#include "PostProcessCommon.h"

struct OffscreenPoint
{
    float4 position : SV_Position;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

OffscreenPoint OffscreenVS(uint k : SV_VertexID)
{
    OffscreenPoint o;
    o.position = float4(5.0 + float(k), 5.0, 0.0, 1.0);
    return o;
}

float4 RedPS(OffscreenPoint i) : SV_Target
{
    return float4(1, 0, 0, 1);
}

technique11 Halftone
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, OffscreenVS()));
        SetPixelShader(CompileShader(ps_5_0, RedPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
