// Glow: the bright part of the image, thresholded while it is halved, blurred
// over a chain of ever smaller levels with a seven-tap separable Gaussian
// whose width may differ per channel, each level added into the next larger
// one, and the largest level composited over the input with the post blend.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
float2 BlurStepSize : BLURSTEPSIZE;
float Intensity : INTENSITY;
float BlurScale : BLURSCALE;
float UpscaleBlend : UPSCALEBLEND;
float Threshold : THRESHOLD;
int ThresholdMode : THRESHOLDMODE;
uint LinearSpaceLighting : LINEARSPACELIGHTING;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;
// Index k holds the weights of the taps 3 - k texels from the centre, one
// component per channel.
float4 BlurWeightsX[4] : BLURWEIGHTSX;
float4 BlurWeightsY[4] : BLURWEIGHTSY;

Texture2D<float4> OriginalColourBuffer : ORIGINALCOLOURBUFFER;
Texture2D<float4> GlowResultBuffer : GLOWRESULTBUFFER;
Texture2D<float4> GlowMaskImage : GLOWMASKIMAGE;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;

// The frame's material records; only the glow amount is read here, at byte
// 132 of each 160-byte record.
struct GlowMaterialRecord
{
    float4 m_head[7];
    float4 m_surface;
    float4 m_emission;
    float4 m_tail;
};
StructuredBuffer<GlowMaterialRecord> MaterialParameters : MATERIALPARAMETERSBUFFER;

SamplerState GlowLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AddBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 Threshold4(float4 m)
{
    if (ThresholdMode == 0)
        return max(m - Threshold, 0.0);
    float brightness = max(dot(m.rgb, float3(0.3333, 0.3333, 0.3333)), 0.001);
    return float4(m.rgb / brightness * max(brightness - Threshold, 0.0), m.a);
}

float4 MeanOfFour(int2 at)
{
    int3 base = int3(at * 2, 0);
    return 0.25 * (InputBuffer.Load(base) + InputBuffer.Load(base + int3(1, 0, 0)) +
                   InputBuffer.Load(base + int3(0, 1, 0)) + InputBuffer.Load(base + int3(1, 1, 0)));
}

// The input pixel as far as it glows: its object must be among the affected
// ones, and its material's glow amount scales it.
float4 MaskedTexel(int2 at)
{
    int3 p = int3(at, 0);
    uint objectIndex = uint(int(ColourBuffer.Load(p).a * 256.0 + 0.05));
    uint materialIndex = uint(NormalBuffer.Load(p).a * 256.0 + 0.05);
    float selected = ((AffectingObjectMask >> (objectIndex % 32)) & 1) != 0 ? 1.0 : 0.0;
    return OriginalColourBuffer.Load(p) * selected * MaterialParameters[materialIndex].m_emission.y;
}

float4 DownsamplePS(PostProcessVertexOut i) : SV_Target
{
    return MeanOfFour(int2(i.position.xy));
}

float4 Downsample0PS(PostProcessVertexOut i) : SV_Target
{
    return Threshold4(MeanOfFour(int2(i.position.xy)));
}

float4 Downsample0MaskedPS(PostProcessVertexOut i) : SV_Target
{
    int2 base = int2(i.position.xy) * 2;
    float4 m = 0.25 * (MaskedTexel(base) + MaskedTexel(base + int2(1, 0)) + MaskedTexel(base + int2(0, 1)) +
                       MaskedTexel(base + int2(1, 1)));
    return Threshold4(m);
}

float4 Blur(float2 uv, float2 direction, bool horizontal)
{
    float4 sum = float4(0, 0, 0, 0);
    for (int tap = -3; tap <= 3; ++tap)
    {
        int k = 3 - abs(tap);
        float4 w = horizontal ? BlurWeightsX[k] : BlurWeightsY[k];
        sum += w * InputBuffer.SampleLevel(GlowLinearClamp, uv + direction * float(tap), 0);
    }
    return sum;
}

float4 BlurXPS(PostProcessVertexOut i) : SV_Target
{
    return Blur(i.uv, float2(BlurStepSize.x, 0.0), true);
}

float4 BlurYPS(PostProcessVertexOut i) : SV_Target
{
    return Blur(i.uv, float2(0.0, BlurStepSize.y), false);
}

float4 UpsamplePS(PostProcessVertexOut i) : SV_Target
{
    return InputBuffer.SampleLevel(GlowLinearClamp, i.uv, 0) * UpscaleBlend;
}

float4 Composite(PostProcessVertexOut i, float4 amount)
{
    float4 a = OriginalColourBuffer.Load(int3(int2(i.position.xy), 0));
    float4 glow = GlowResultBuffer.SampleLevel(GlowLinearClamp, i.uv, 0) * Intensity;
    return float4(PostProcessBlendChannel(a.x, glow.x, amount.x, BlendModeColour),
                  PostProcessBlendChannel(a.y, glow.y, amount.y, BlendModeColour),
                  PostProcessBlendChannel(a.z, glow.z, amount.z, BlendModeColour),
                  PostProcessBlendChannel(a.w, glow.w, amount.w, BlendModeAlpha));
}

float4 ApplyGlowPS(PostProcessVertexOut i) : SV_Target
{
    return Composite(i, BlendAmount);
}

float4 ApplyGlowWithMaskPS(PostProcessVertexOut i) : SV_Target
{
    return Composite(i, BlendAmount * GlowMaskImage.SampleLevel(GlowLinearClamp, i.uv, 0));
}

#define GLOW_PASS(ps, blend) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 ApplyGlow { GLOW_PASS(ApplyGlowPS, NoBlend) }
technique11 ApplyGlowWithMask { GLOW_PASS(ApplyGlowWithMaskPS, NoBlend) }
technique11 Downsample { GLOW_PASS(DownsamplePS, NoBlend) }
technique11 Downsample0 { GLOW_PASS(Downsample0PS, NoBlend) }
technique11 Downsample0Masked { GLOW_PASS(Downsample0MaskedPS, NoBlend) }
technique11 Upsample { GLOW_PASS(UpsamplePS, AddBlend) }
technique11 BlurX { GLOW_PASS(BlurXPS, NoBlend) }
technique11 BlurY { GLOW_PASS(BlurYPS, NoBlend) }
