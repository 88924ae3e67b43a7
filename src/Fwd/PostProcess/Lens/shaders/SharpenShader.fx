// Unsharp mask: two separable seven-tap blurs of the input, then the
// difference between the input and its blur, scaled, added to the input
// and blended over it.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
float2 BlurStepSize : BLURSTEPSIZE;
float Amount : AMOUNT;
static const float KernelWeights[7] = {1.0 / 22.0, 2.0 / 22.0, 4.0 / 22.0, 8.0 / 22.0, 4.0 / 22.0, 2.0 / 22.0, 1.0 / 22.0};

Texture2D<float4> BlurBuffer : BLURBUFFER;

// The blur wraps at the border, so the image's edges mix with the
// opposite side.
SamplerState SharpenLinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

BlendState SharpenNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState SharpenNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState SharpenNoCull { FillMode = SOLID; CullMode = NONE; };

float4 BlurAlong(float2 uv, float2 step)
{
    float4 sum = float4(0, 0, 0, 0);
    [unroll]
    for (int tap = 0; tap < 7; ++tap)
        sum += KernelWeights[tap] * InputBuffer.SampleLevel(SharpenLinearWrap, uv + float(tap - 3) * step, 0);
    return sum;
}

float4 BlurXPS(PostProcessVertexOut i) : SV_Target
{
    return BlurAlong(i.uv, float2(BlurStepSize.x, 0.0));
}

float4 BlurYPS(PostProcessVertexOut i) : SV_Target
{
    return BlurAlong(i.uv, float2(0.0, BlurStepSize.y));
}

float4 ApplySharpenPS(PostProcessVertexOut i) : SV_Target
{
    float4 input = PostProcessInput(i.position);
    float4 blurred = BlurBuffer.Load(int3(int2(i.position.xy), 0));
    float4 effect = float4(input.rgb + (input.rgb - blurred.rgb) * Amount, 1.0);
    return max(PostProcessBlend(input, effect), 0.0);
}

#define SHARPEN_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(SharpenNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(SharpenNoDepth, 0); \
        SetRasterizerState(SharpenNoCull); \
    }

technique11 BlurX { SHARPEN_PASS(BlurXPS) }
technique11 BlurY { SHARPEN_PASS(BlurYPS) }
technique11 ApplySharpen { SHARPEN_PASS(ApplySharpenPS) }
