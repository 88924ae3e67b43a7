// A replacement for the cross-hatch effect that shows the values it is
// given: (amount, intensity, texture scale, animation rate), unblended.
#include "PostProcessCommon.h"

float NoiseAmount : NOISEAMOUNT = 0.0;
float NoiseIntensity : NOISEINTENSITY = 0.0;
float HatchTextureScale : HATCHTEXTURESCALE = 0.0;
float AnimationRate : ANIMATIONRATE = 0.0;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 ValuesPS(PostProcessVertexOut i) : SV_Target
{
    return float4(NoiseAmount, NoiseIntensity, HatchTextureScale, AnimationRate);
}

technique11 CrossHatch
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ValuesPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
