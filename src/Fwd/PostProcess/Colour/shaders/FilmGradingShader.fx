// Film grading: a radial blur towards CENTREPOS that starts at a distance
// set by BLURAMOUNT and grows beyond it, with green and blue trailing
// further than red; then a filmic tone curve, a vignette and grain, blended
// over the layer's pixel.
#include "PostProcessCommon.h"

float2 InvRenderTargetSize : INVRENDERTARGETSIZE;
float BlurAmount : BLURAMOUNT;
float BlurScale : BLURSCALE;
float ChromaticAmount : CHROMATICAMOUNT;
float VignetteWidth : VIGNETTEWIDTH;
float ToneMapGamma : TONEMAPGAMMA;
float NoiseAmount : NOISEAMOUNT;
uint LinearSpaceLighting : LINEARSPACELIGHTING;
float CurrentTime : CURRENTTIME;
float2 CentrePos : CENTREPOS;
int NumTapsRequired : NUMTAPSREQUIRED = 20;
// The tone curve's shoulder, linear, toe and white point.
float A = 0.15;
float B = 0.35;
float C = 0.10;
float D = 0.20;
float E = 0.02;
float F = 0.30;
float W = 3.2;

SamplerState FilmGradingLinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState FilmGradingNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState FilmGradingNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState FilmGradingNoCull { FillMode = SOLID; CullMode = NONE; };

// (v (A v + C B) + D E) / (v (A v + B) + D F) - E / F over one divisor,
// where the D E F terms cancel: black stays exactly black instead of a
// rounding residue that the final power lifts into a visible grey.
float3 FilmGradingCurve(float3 v)
{
    return v * (F * (A * v + C * B) - E * (A * v + B)) / (F * (v * (A * v + B) + D * F));
}

float4 FilmGradingPass(float4 screenPosition, int taps)
{
    float4 a = PostProcessInput(screenPosition);
    // The pixel's centre, so that an unblurred pixel reads its own texel.
    float2 uv = screenPosition.xy * InvRenderTargetSize;
    float2 p = 2.0 * uv - 1.0;

    float2 d = p - CentrePos;
    float dist = length(d);
    float2 e = dist > 0.00001 ? -d / dist : -d;
    float r = max(dist - saturate(1.0 - BlurAmount), 0.0);
    float j = frac(sin(uv.x * 11.7 + uv.y * 27.0 + CurrentTime) * 43758.5469);
    float2 g = e * r * (1.0 + j * NoiseAmount);

    float k = 1.0 + ChromaticAmount;
    float2 stepRed = g * BlurScale;
    float2 stepGreen = stepRed * k;
    float2 stepBlue = stepGreen * k;
    float2 atRed = uv, atGreen = uv, atBlue = uv;
    float3 sum = float3(0, 0, 0);
    [loop]
    for (int tap = 0; tap < taps; ++tap)
    {
        sum.r += InputBuffer.SampleLevel(FilmGradingLinearClamp, atRed, 0).r;
        sum.g += InputBuffer.SampleLevel(FilmGradingLinearClamp, atGreen, 0).g;
        sum.b += InputBuffer.SampleLevel(FilmGradingLinearClamp, atBlue, 0).b;
        atRed += stepRed;
        atGreen += stepGreen;
        atBlue += stepBlue;
    }
    float3 c = sum / float(max(taps, 1));

    c = pow(max(c, 0.0), 2.2) * ToneMapGamma * 2.0;
    c = FilmGradingCurve(c) / FilmGradingCurve(float3(W, W, W));
    c = pow(max(c, 0.0), 1.0 / 2.2);

    float m = saturate(1.0 - dot(p, p) * VignetteWidth);
    float n = frac(sin(uv.x * 1.2 + uv.y * 123.0 + CurrentTime) * 43758.5469) * NoiseAmount * 0.1;
    float4 b = float4(max(c * m - n, 0.0), a.a);
    return max(PostProcessBlend(a, b), 0.0);
}

float4 FilmGradingPS(PostProcessVertexOut i) : SV_Target
{
    return FilmGradingPass(i.position, 20);
}

float4 FilmGradingVariablePS(PostProcessVertexOut i) : SV_Target
{
    return FilmGradingPass(i.position, clamp(NumTapsRequired, 1, 100));
}

#define FILM_GRADING_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(FilmGradingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(FilmGradingNoDepth, 0); \
        SetRasterizerState(FilmGradingNoCull); \
    }

technique11 FilmGrading { FILM_GRADING_PASS(FilmGradingPS) }
technique11 FilmGradingVariable { FILM_GRADING_PASS(FilmGradingVariablePS) }
