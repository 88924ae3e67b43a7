// The separable five-tap binomial smoothing of the blur and the pass that
// blends the smoothed image over the input. The smoothing reads texels by
// integer address: those beyond the image read as transparent black, so
// the image darkens towards its borders.
#include "PostProcessCommon.h"

Texture2D<float4> BlurResultBuffer : BLURRESULTBUFFER;

SamplerState BlurLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState BlurNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState BlurNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState BlurNoCull { FillMode = SOLID; CullMode = NONE; };

// The texel at p, transparent black outside the image.
float4 InputOrBlack(int2 p)
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    if (p.x < 0 || p.y < 0 || p.x >= int(width) || p.y >= int(height))
        return float4(0, 0, 0, 0);
    return InputBuffer.Load(int3(p, 0));
}

float4 Smooth(int2 p, int2 step)
{
    return (InputOrBlack(p - 2 * step) + 4.0 * InputOrBlack(p - step) + 6.0 * InputOrBlack(p) +
            4.0 * InputOrBlack(p + step) + InputOrBlack(p + 2 * step)) / 16.0;
}

float4 SmoothXPS(PostProcessVertexOut i) : SV_Target
{
    return Smooth(int2(i.position.xy), int2(1, 0));
}

float4 SmoothYPS(PostProcessVertexOut i) : SV_Target
{
    return Smooth(int2(i.position.xy), int2(0, 1));
}

float4 OutputPS(PostProcessVertexOut i) : SV_Target
{
    const float4 s = PostProcessInput(i.position);
    const float4 e = BlurResultBuffer.Sample(BlurLinearClamp, i.uv);
    return PostProcessBlend(s, e);
}

#define BLUR_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(BlurNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(BlurNoDepth, 0); \
        SetRasterizerState(BlurNoCull); \
    }

technique11 BlurSmoothX { BLUR_PASS(SmoothXPS) }
technique11 BlurSmoothY { BLUR_PASS(SmoothYPS) }
technique11 BlurOutputToScreen { BLUR_PASS(OutputPS) }
