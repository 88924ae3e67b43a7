// Bilateral smoothing of the layer image: each pixel becomes the weighted
// mean of its neighbourhood, where neighbours whose colour differs from the
// pixel's own count little, so edges stay sharp.
//
// - "SolveBilateralKernelColour" (no guide): the input is
//   COLOURINPUTTEXTURE; 121 taps (2i, 2j), -5 <= i, j <= 5, each weighted
//   2^(-|I(p) - I(p + o)| x EDGETHRESHOLD), |.| the length of the
//   red-green-blue difference.
// - "SolveBilateralKernel1" (guided): the input is DIFFERENCETEXTURE0 and
//   the colour differences are taken on the guide COLOURINPUTTEXTURE, read
//   at the same texel addresses whatever its size; 225 taps, -7 <= dx, dy <=
//   7, each weighted 2^(-sqrt(dx^2 + dy^2) / 32) x 2^(-|G(p) - G(p + o)| x
//   EDGETHRESHOLD).
// The mean runs over all four channels; texels beyond a texture read as
// zero and still take part. The centre is always a tap of weight 1, so the
// sum of weights is never zero. The result is I(p) + BLENDAMOUNT x (mean -
// I(p)) per channel, unclamped; the blend modes are declared but unused.
#include "PostProcessCommon.h"

float EdgeThreshold : EDGETHRESHOLD = 0.0;
Texture2D<float4> ColourInputTexture : COLOURINPUTTEXTURE;
Texture2D<float4> DifferenceTexture0 : DIFFERENCETEXTURE0;

BlendState EdgeAwareNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState EdgeAwareNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState EdgeAwareNoCull { FillMode = SOLID; CullMode = NONE; };

static const int kColourKernelSteps = 5;
static const int kColourKernelSpacing = 2;
static const int kGuidedKernelRadius = 7;
static const float kGuidedDistanceScale = 32.0;

bool Outside(int2 p, uint width, uint height)
{
    return p.x < 0 || p.y < 0 || p.x >= int(width) || p.y >= int(height);
}

float4 LoadColourInput(int2 p)
{
    uint w, h;
    ColourInputTexture.GetDimensions(w, h);
    return Outside(p, w, h) ? float4(0, 0, 0, 0) : ColourInputTexture.Load(int3(p, 0));
}

float4 LoadDifference(int2 p)
{
    uint w, h;
    DifferenceTexture0.GetDimensions(w, h);
    return Outside(p, w, h) ? float4(0, 0, 0, 0) : DifferenceTexture0.Load(int3(p, 0));
}

float ColourWeight(float3 a, float3 b)
{
    return exp2(-length(a - b) * EdgeThreshold);
}

float4 BlendOverInput(float4 input, float4 mean)
{
    return input + BlendAmount * (mean - input);
}

float4 SolveBilateralKernelColourPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 centre = LoadColourInput(p);
    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    [loop] for (int y = -kColourKernelSteps; y <= kColourKernelSteps; ++y)
    {
        [loop] for (int x = -kColourKernelSteps; x <= kColourKernelSteps; ++x)
        {
            const float4 tap = LoadColourInput(p + int2(x, y) * kColourKernelSpacing);
            const float w = ColourWeight(centre.rgb, tap.rgb);
            sum += w * tap;
            weights += w;
        }
    }
    return BlendOverInput(centre, sum / weights);
}

float4 SolveBilateralKernel1PS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 centre = LoadDifference(p);
    const float3 guideCentre = LoadColourInput(p).rgb;
    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    [loop] for (int y = -kGuidedKernelRadius; y <= kGuidedKernelRadius; ++y)
    {
        [loop] for (int x = -kGuidedKernelRadius; x <= kGuidedKernelRadius; ++x)
        {
            const int2 q = p + int2(x, y);
            const float distanceWeight = exp2(-sqrt(float(x * x + y * y)) / kGuidedDistanceScale);
            const float w = distanceWeight * ColourWeight(guideCentre, LoadColourInput(q).rgb);
            sum += w * LoadDifference(q);
            weights += w;
        }
    }
    return BlendOverInput(centre, sum / weights);
}

#define EDGE_AWARE_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(EdgeAwareNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(EdgeAwareNoDepth, 0); \
        SetRasterizerState(EdgeAwareNoCull); \
    }

technique11 SolveBilateralKernelColour { EDGE_AWARE_PASS(SolveBilateralKernelColourPS) }
technique11 SolveBilateralKernel1 { EDGE_AWARE_PASS(SolveBilateralKernel1PS) }
