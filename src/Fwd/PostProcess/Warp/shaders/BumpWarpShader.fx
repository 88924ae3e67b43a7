// Bump map warp: every pixel (or voxel) moved along the normal decoded from
// a second image, scaled by the map's alpha, the amounts and a linear
// falloff around the falloff frame, the displaced point taken back through
// the warp's inverse world matrix; the moved sample blended over the
// unmoved one with the post blend.
#include "ImageWarpCommon.h"

float DisplacementXAmount : DISPLACEMENTXAMT = 1.0;
float DisplacementYAmount : DISPLACEMENTYAMT = 1.0;
Texture2D<float4> BumpWarpImage : BUMPWARPIMAGE;

// The map's direction at a point of the −1..1 space p (falloff measured
// from the falloff frame's origin). A texel of exactly (0.5, 0.5, 0.5)
// decodes to no direction and displaces nothing.
float3 BumpDisplacement(float2 uv, float3 p)
{
    const float4 b = BumpWarpImage.SampleLevel(WarpLinearWrap, uv, 0);
    const float3 q = mul(float4(p, 1.0), FalloffTransform).xyz;
    const float f = WarpLinearFalloff(length(q));
    const float3 n = 2.0 * b.rgb - 1.0;
    const float len = length(n);
    const float3 direction = len > 0.0 ? n / len : float3(0.0, 0.0, 0.0);
    float3 d = direction * b.a * DisplacementAmount * f;
    d.x *= DisplacementXAmount;
    d.y *= DisplacementYAmount;
    return d;
}

float4 BumpWarp2DPS(WarpPixel i) : SV_Target
{
    const float2 p = 2.0 * i.uv - 1.0;
    const float4 s = SourceTexture.SampleLevel(WarpLinearClamp, i.uv, 0);
    const float3 d = BumpDisplacement(i.uv, float3(p, 0.0));
    const float2 moved = mul(float4(p.x + d.x, p.y + d.y, d.z, 1.0), WorldInverse).xy;
    const float4 e = SourceTexture.SampleLevel(WarpLinearClamp, i.uv + (moved - p), 0);
    return max(WarpBlend(s, e), 0.0);
}

float4 BumpWarp3DPS(WarpSlicePixel i) : SV_Target
{
    const float3 p = 2.0 * i.uvw - 1.0;
    const float4 s = Source3DTexture.SampleLevel(WarpLinearWrap, i.uvw, 0);
    const float3 d = BumpDisplacement(i.uvw.xy, p);
    const float3 moved = mul(float4(p + d, 1.0), WorldInverse).xyz;
    const float4 e = Source3DTexture.SampleLevel(WarpLinearWrap, i.uvw + (moved - p), 0);
    return max(WarpBlend(s, e), 0.0);
}

technique11 ApplyDisplacement2D { WARP_PASS_2D(BumpWarp2DPS) }
technique11 ApplyDisplacement3D { WARP_PASS_3D(BumpWarp3DPS) }
