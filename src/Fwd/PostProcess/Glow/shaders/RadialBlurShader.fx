// Radial blur: the thresholded image smeared along the lines through a
// centre in six passes of growing reach, composited over the input with the
// post blend; optionally only the chosen objects' pixels, and a mask image
// scaling the effect.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
float2 BlurStepSize : BLURSTEPSIZE;
int BlurStep : BLURSTEP;
float Intensity : INTENSITY;
float BlurScale : BLURSCALE;
float Threshold : THRESHOLD;
// In the -1..1 square of the image, y down.
float2 BlurCentrePosition : BLURCENTREPOSITION;
uint LinearSpaceLighting : LINEARSPACELIGHTING;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;

Texture2D<float4> GlowResultBuffer : GLOWRESULTBUFFER;
Texture2D<float4> GlowMaskImage : GLOWMASKIMAGE;
Texture2D<float4> ColourBuffer : COLOURBUFFER;

static const float KernelWeights[8] = {1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3};
static const float KernelSum = 5.2;

SamplerState RadialLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 GenerateSourcePS(PostProcessVertexOut i) : SV_Target
{
    return max(PostProcessInput(i.position) - Threshold, 0.0);
}

float4 GenerateSourceMaskedPS(PostProcessVertexOut i) : SV_Target
{
    uint objectIndex = uint(int(ColourBuffer.Load(int3(int2(i.position.xy), 0)).a * 256.0 + 0.0001));
    float selected = ((AffectingObjectMask >> (objectIndex % 32)) & 1) != 0 ? 1.0 : 0.0;
    return max(PostProcessInput(i.position) * selected - Threshold, 0.0);
}

float4 RadialBlurPS(PostProcessVertexOut i) : SV_Target
{
    float2 p = i.uv * 2.0 - 1.0;
    float2 c = BlurCentrePosition;
    float2 d = p - c;
    float s = -float(BlurStep) * BlurScale;
    float4 sum = float4(0, 0, 0, 0);
    for (int tap = 0; tap < 8; ++tap)
    {
        float2 q = c + d * (1.0 + s * 0.01 * float(tap));
        sum += KernelWeights[tap] * InputBuffer.SampleLevel(RadialLinearClamp, q * 0.5 + 0.5, 0);
    }
    return sum / KernelSum;
}

float4 EffectColour(PostProcessVertexOut i)
{
    float4 blurred = GlowResultBuffer.SampleLevel(RadialLinearClamp, i.uv, 0);
    return float4(blurred.rgb * Intensity, BlendAmount.x);
}

float4 OutputToScreenPS(PostProcessVertexOut i) : SV_Target
{
    return PostProcessBlend(PostProcessInput(i.position), EffectColour(i));
}

float4 OutputToScreenWithMaskPS(PostProcessVertexOut i) : SV_Target
{
    float4 mask = GlowMaskImage.SampleLevel(RadialLinearClamp, i.uv, 0);
    return PostProcessBlend(PostProcessInput(i.position), EffectColour(i) * mask);
}

#define RADIAL_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 GenerateSource { RADIAL_PASS(GenerateSourcePS) }
technique11 GenerateSourceMasked { RADIAL_PASS(GenerateSourceMaskedPS) }
technique11 RadialBlur { RADIAL_PASS(RadialBlurPS) }
technique11 OutputToScreen { RADIAL_PASS(OutputToScreenPS) }
technique11 OutputToScreenWithMask { RADIAL_PASS(OutputToScreenWithMaskPS) }
