// The ripple: circular waves round the falloff frame's centre push each
// pixel outward (or inward) along the radius; the volume pass adds the
// same offset to all three coordinates of a voxel.
#include "ImageWarpCommon.h"

float RippleSpeed : RIPPLESPEED = 1.0;
float RipplePeakPower : RIPPLEPEAKPOWER = 2.0;
float RippleScale : RIPPLESCALE = 1.0;
float RippleRepeatRate : RIPPLEREPEATRATE = 5.0;

static const float kRippleDelays[4] = {0.0, 0.25, 0.5, 0.75};
static const float kRippleFrequencies[4] = {24.92, 12.46, 6.23, 3.115};
static const float kRipplePowers[4] = {1.0, 0.9, 0.8, 0.6};

// Four echoing waves at distance r; a zero speed or repeat rate takes the
// peak term as 1 instead of dividing by 0.
float RippleWaveSum(float r)
{
    const float period = RippleSpeed * RippleRepeatRate;
    float sum = 0.0;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        const float t = max(AnimationTime - kRippleDelays[k], 0.0);
        const float wave = cos((t * RippleSpeed * RippleSpeed + r) * RippleScale * kRippleFrequencies[k]);
        const float peak = period != 0.0 ? 1.0 - abs(sin((t * RippleSpeed - r) / period * 3.141)) : 1.0;
        sum += wave * pow(max(peak, 0.0), RipplePeakPower * kRipplePowers[k]);
    }
    return sum;
}

float RippleOffset(float r)
{
    return clamp(RippleWaveSum(r) * DisplacementAmount * WarpLinearFalloff(r), -MaxDisplacement, MaxDisplacement);
}

float4 RippleDisplace2DPS(WarpPixel i) : SV_Target
{
    const float2 p = 2.0 * i.uv - 1.0;
    const float3 q = mul(float4(p.x, p.y, 0.0, 1.0), FalloffTransform).xyz;
    const float r = length(q.xy);
    const float2 dir = r > 0.0 ? normalize(q).xy : float2(0.0, 0.0);
    const float2 at = i.uv + dir * RippleOffset(r);
    const float4 e = SourceTexture.SampleLevel(WarpLinearWrap, at, 0);
    const float4 s = SourceTexture.SampleLevel(WarpLinearWrap, i.uv, 0);
    return WarpBlend(s, e);
}

float4 RippleDisplace3DPS(WarpSlicePixel i) : SV_Target
{
    const float3 p = 2.0 * i.uvw - 1.0;
    const float3 q = mul(float4(p, 1.0), FalloffTransform).xyz;
    const float d = RippleOffset(length(q));
    return Source3DTexture.SampleLevel(WarpLinearWrap, i.uvw + float3(d, d, d), 0);
}

technique11 ApplyDisplacement2D { WARP_PASS_2D(RippleDisplace2DPS) }
technique11 ApplyDisplacement3D { WARP_PASS_3D(RippleDisplace3DPS) }
