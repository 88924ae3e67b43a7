// Streaks: the thresholded half-size image smeared along each direction by
// twelve repeated directional blurs, the directions added up, the sum
// composited over the input with the post blend.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
// One tap's step, in texture-coordinate units of the half-size image.
float2 StreakDirection : STREAKDIRECTION;
float StreakLength : STREAKLENGTH;
float StreakBrightness : STREAKBRIGHTNESS;
float Threshold : THRESHOLD;

Texture2D<float4> GlowResultBuffer : GLOWRESULTBUFFER;

// Index 0 is the centre tap; the fifteen taps sum to 8.08.
static const float KernelWeights[8] = {1.0, 0.8, 0.65, 0.55, 0.48, 0.41, 0.35, 0.3};
static const float KernelSum = 8.08;
// Each pass brightens a flat image by this much.
static const float PassGain = 1.35;

SamplerState StreakLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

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

float4 ThresholdInputPS(PostProcessVertexOut i) : SV_Target
{
    float4 c = InputBuffer.SampleLevel(StreakLinearClamp, i.uv, 0);
    return float4(max(c.rgb - Threshold, 0.0), c.a);
}

float4 GenerateStreaksPS(PostProcessVertexOut i) : SV_Target
{
    float4 sum = float4(0, 0, 0, 0);
    for (int tap = -7; tap <= 7; ++tap)
        sum += KernelWeights[abs(tap)] * InputBuffer.SampleLevel(StreakLinearClamp, i.uv + StreakDirection * float(tap), 0);
    return sum * (PassGain / KernelSum);
}

float4 ApplyStreaksPS(PostProcessVertexOut i) : SV_Target
{
    return PostProcessInput(i.position);
}

float4 CopyToScreenPS(PostProcessVertexOut i) : SV_Target
{
    float4 streaks = GlowResultBuffer.SampleLevel(StreakLinearClamp, i.uv, 0) * StreakBrightness;
    return PostProcessBlend(PostProcessInput(i.position), streaks);
}

#define STREAK_PASS(ps, blend) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 ThresholdInput { STREAK_PASS(ThresholdInputPS, NoBlend) }
technique11 GenerateStreaks { STREAK_PASS(GenerateStreaksPS, NoBlend) }
technique11 ApplyStreaks { STREAK_PASS(ApplyStreaksPS, AddBlend) }
technique11 CopyToScreen { STREAK_PASS(CopyToScreenPS, NoBlend) }
