// A post effect whose own result is a constant colour, blended over the
// input with the shared post-process blend: what the blend modes do shows
// in the pixels alone.
#include "PostProcessCommon.h"

float4 ProbeColour : PROBECOLOUR = float4(0, 0, 0, 0);

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 ProbePS(PostProcessVertexOut i) : SV_Target
{
    return PostProcessBlend(PostProcessInput(i.position), ProbeColour);
}

technique11 Probe
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ProbePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

// The result reads what the base Execute binds: red from the back buffer's
// red, green from the depth buffer.
Texture2D<float4> BackBuffer : BACKBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;

float4 BuffersPS(PostProcessVertexOut i) : SV_Target
{
    int3 at = int3(int2(i.position.xy), 0);
    float4 b = float4(BackBuffer.Load(at).r, DepthBuffer.Load(at), 0.0, 1.0);
    return PostProcessBlend(PostProcessInput(i.position), b);
}

technique11 ReadBuffers
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, BuffersPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
