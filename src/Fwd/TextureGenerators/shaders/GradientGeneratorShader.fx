// Gradient: 1 inside the inner range falling to 0 at the outer range, by
// the pattern point's |y| ("Linear"), distance from the origin ("Radial"),
// y clamped to 0..1 ("Linear Clamped") or angle ("Angular").
#include "GeneratorCommon.h"

float InnerRange : INNERRANGE = 0;
float OuterRange : OUTERRANGE = 1;
float FalloffPower : FALLOFFPOWER = 1;
float4 GradientColour : GRADIENTCOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;
int GradientMode : GRADIENTMODE = 0;
int InvertGradient : INVERTGRADIENT = 0;

static const float kGradientTwoPi = 6.28318530718;

float GradientRaw(float3 q)
{
    if (GradientMode == 0)
        return abs(q.y);
    if (GradientMode == 2)
        return saturate(q.y);
    if (GradientMode == 3)
        return atan2(q.y, q.x) / kGradientTwoPi + 0.5;
    return length(q);
}

float4 GradientColourOf(float3 q)
{
    float g = pow(saturate((GradientRaw(q) - InnerRange) / (OuterRange - InnerRange)), FalloffPower);
    float v = InvertGradient == 1 ? g : 1.0 - g;
    return GeneratorColourStage(v, GradientColour, BlendAmount);
}

float4 GradientPS2D(GeneratorPixel2D i) : SV_Target
{
    float2 p = float2(2.0 * i.uv.x * NoiseAspect.x - 1.0, 2.0 * i.uv.y * NoiseAspect.y - 1.0);
    return GradientColourOf(GeneratorPatternPoint(p).xyz);
}

float4 GradientPS3D(GeneratorPixel3D i) : SV_Target
{
    float3 p = 2.0 * i.uvw * NoiseAspect - 1.0;
    return GradientColourOf(GeneratorPatternPoint3D(p).xyz);
}

technique11 EmitGradient2D { GENERATOR_PASS_2D(GradientPS2D) }
technique11 EmitGradient3D { GENERATOR_PASS_3D(GradientPS3D) }
