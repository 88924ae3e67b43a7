// VHS blur: each colour channel smeared by separable seven-tap blurs into a
// half-float channel buffer of its own ("BlurX0" takes the channel out of
// the colour image, "BlurX" and "BlurY" blur one channel), then the three
// recombined with per-channel gains and blended over the layer.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
float2 BlurStepSize : BLURSTEPSIZE;
float BlurScale : BLURSCALE;
float3 ChromaticIntensityScale : CHROMATICINTENSITYSCALE;
float NoiseAmount : NOISEAMOUNT;
uint LinearSpaceLighting : LINEARSPACELIGHTING;
float CurrentTime : CURRENTTIME;
float3 RgbMask : RGBMASK;

Texture2D<float4> InputLumBuffer : INPUTLUMBUFFER;
Texture2D<float4> RedBlurBuffer : REDBLURBUFFER;
Texture2D<float4> GreenBlurBuffer : GREENBLURBUFFER;
Texture2D<float4> BlueBlurBuffer : BLURBLURBUFFER;

static const float KernelWeights[7] = {1.0 / 22.0, 2.0 / 22.0, 4.0 / 22.0, 8.0 / 22.0,
                                       4.0 / 22.0, 2.0 / 22.0, 1.0 / 22.0};

SamplerState VHSLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState VHSLinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

BlendState VHSNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState VHSNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState VHSNoCull { FillMode = SOLID; CullMode = NONE; };

float4 BlurX0PS(PostProcessVertexOut i) : SV_Target
{
    float3 sum = 0.0;
    for (int k = -3; k <= 3; ++k)
        sum += KernelWeights[k + 3] * InputBuffer.SampleLevel(VHSLinearWrap, i.uv + float2(k * BlurStepSize.x, 0.0), 0).rgb;
    return float4(dot(sum, RgbMask), 0.0, 0.0, 1.0);
}

float4 BlurXPS(PostProcessVertexOut i) : SV_Target
{
    float sum = 0.0;
    for (int k = -3; k <= 3; ++k)
        sum += KernelWeights[k + 3] * InputLumBuffer.SampleLevel(VHSLinearWrap, i.uv + float2(k * BlurStepSize.x, 0.0), 0).r;
    return float4(sum, 0.0, 0.0, 1.0);
}

float4 BlurYPS(PostProcessVertexOut i) : SV_Target
{
    float sum = 0.0;
    for (int k = -3; k <= 3; ++k)
        sum += KernelWeights[k + 3] * InputLumBuffer.SampleLevel(VHSLinearWrap, i.uv + float2(0.0, k * BlurStepSize.y), 0).r;
    return float4(sum, 0.0, 0.0, 1.0);
}

float4 VHSEffectPS(PostProcessVertexOut i) : SV_Target
{
    int3 p = int3(int2(i.position.xy), 0);
    float4 input = InputBuffer.Load(p);
    float3 colour = float3(RedBlurBuffer.Load(p).r, GreenBlurBuffer.Load(p).r, BlueBlurBuffer.Load(p).r) *
                    ChromaticIntensityScale;
    float4 blended = PostProcessBlend(input, float4(colour, input.a));
    blended.a = PostProcessBlendChannel(input.a, input.a, BlendAmount.w, BlendModeAlpha);
    return max(blended, 0.0);
}

#define VHS_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(VHSNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(VHSNoDepth, 0); \
        SetRasterizerState(VHSNoCull); \
    }

technique11 VHSEffect { VHS_PASS(VHSEffectPS) }
technique11 BlurX0 { VHS_PASS(BlurX0PS) }
technique11 BlurX { VHS_PASS(BlurXPS) }
technique11 BlurY { VHS_PASS(BlurYPS) }
