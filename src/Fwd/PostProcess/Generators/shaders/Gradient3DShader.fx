// A gradient over the surfaces of a layer by their distance along the
// gradient node's z axis (linear) or from its origin (radial), blended into
// the G-buffer colour or the lit image. With linear-space lighting the
// blend happens on gamma-encoded colours.
#include "GBufferOverlayCommon.h"

float4x4 GridTransform : GRIDTRANSFORM;
float InnerRange : INNERRANGE;
float OuterRange : OUTERRANGE = 1;
float FalloffPower : FALLOFFPOWER = 1;
float4 GradientColour0 : GRADIENTCOLOUR0 = float4(0, 0, 0, 1);
float4 GradientColour1 : GRADIENTCOLOUR1 = float4(1, 1, 1, 1);
int GradientBlendMode : GRADIENTBLENDMODE = 0;
float GradientAlpha : GRADIENTALPHA = 1;
int LinearSpaceLighting : LINEARSPACELIGHTING = 0;
float4x4 View : VIEW;

float4 ApplyGradient(int2 pixel, uint s, int flags, bool radial)
{
    float4 c = LoadTarget(pixel, s, flags);
    float3 p = OverlayWorldPosition(pixel, s, flags);
    float4 v = mul(float4(p, 1.0), View);
    float3 q = mul(float4(v.xyz, 1.0), GridTransform).xyz;
    float d = radial ? length(q) : abs(q.z);
    float t = pow(saturate((d - InnerRange) / (OuterRange - InnerRange)), FalloffPower);
    float3 g = lerp(GradientColour0.rgb, GradientColour1.rgb, t);

    float3 rgb = c.rgb;
    if (LinearSpaceLighting != 0)
        rgb = pow(max(rgb, 0.0), 1.0 / 2.2);
    float a = OverlayInMask(pixel, s, flags) ? GradientAlpha : 0.0;
    float3 result = rgb;
    if (GradientBlendMode == 0)
        result = rgb * lerp(float3(1, 1, 1), g, a);
    else if (GradientBlendMode == 1)
        result = rgb + g * a;
    else if (GradientBlendMode == 2)
        result = rgb - g * a;
    else if (GradientBlendMode == 3)
        result = max(rgb, g * a);
    else if (GradientBlendMode == 4)
        result = rgb + a * (min(g, rgb) - rgb);
    if (LinearSpaceLighting != 0)
        result = pow(max(result, 0.0), 2.2);
    return float4(result, c.a);
}

float4 LinearGradientPixel(int2 pixel, uint s, int flags)
{
    return ApplyGradient(pixel, s, flags, false);
}

float4 RadialGradientPixel(int2 pixel, uint s, int flags)
{
    return ApplyGradient(pixel, s, flags, true);
}

OVERLAY_TECHNIQUES(LinearGradient, LinearGradientPixel)
OVERLAY_TECHNIQUES(RadialGradient, RadialGradientPixel)
