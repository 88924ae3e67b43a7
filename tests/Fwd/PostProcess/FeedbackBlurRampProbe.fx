// A replacement for the feedback stretch and blur that shows the colour
// ramp it is given: the ramp's first texel and the use flag in alpha,
// unblended; black and 0 without a ramp.
#include "PostProcessCommon.h"

uint UseColourRamp : USECOLOURRAMP = 0;
Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 RampPS(PostProcessVertexOut i) : SV_Target
{
    if (UseColourRamp == 0)
        return float4(0.0, 0.0, 0.0, 0.0);
    return float4(ColourRampTexture.Load(int3(0, 0, 0)).rgb, float(UseColourRamp));
}

technique11 ApplyFeedbackBlur
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, RampPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
