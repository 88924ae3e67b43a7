// The sine warp: the pixel is placed on the node's plane, moved along the
// plane's y axis by a travelling sine wave inside the linear falloff, and
// the image is read where the moved point lands. The volume pass moves
// every voxel along the volume's y axis by the same kind of wave.
#include "ImageWarpCommon.h"

float SineScaleMajorAxis : SINESCALEMAJORAXIS = 1.0;
float SineScaleMinorAxis : SINESCALEMINORAXIS = 1.0;
float4x4 DeformerSpaceTransform : DEFORMERSPACETRANSFORM;
float4x4 InvDeformerSpaceTransform : INVDEFORMERSPACETRANSFORM;

float4 SineDisplace2DPS(WarpPixel i) : SV_Target
{
    const float2 p = 2.0 * i.uv - 1.0;
    float3 w = mul(float4(p.x, p.y, 0.0, 1.0), World).xyz;
    const float a = sin(w.x * SineScaleMajorAxis + w.y * SineScaleMinorAxis + AnimationTime);
    const float f = WarpLinearFalloff(length(mul(float4(w, 1.0), FalloffTransform).xyz));
    w.y += clamp(a * DisplacementAmount * f, -MaxDisplacement, MaxDisplacement);
    const float2 moved = mul(float4(w, 1.0), WorldInverse).xy;
    const float2 at = i.uv + (moved - p);
    const float4 e = SourceTexture.SampleLevel(WarpLinearWrap, at, 0);
    const float4 s = SourceTexture.SampleLevel(WarpLinearWrap, i.uv, 0);
    return WarpBlend(s, e);
}

float4 SineDisplace3DPS(WarpSlicePixel i) : SV_Target
{
    const float3 p = 2.0 * i.uvw - 1.0;
    const float3 q = mul(float4(p, 1.0), DeformerSpaceTransform).xyz;
    const float a = sin(q.z * SineScaleMajorAxis + q.x * SineScaleMinorAxis + AnimationTime);
    const float d = clamp(a * DisplacementAmount, -MaxDisplacement, MaxDisplacement);
    const float3 moved = q + float3(0.0, d * BlendAmount.y, 0.0);
    const float3 back = mul(float4(moved, 1.0), InvDeformerSpaceTransform).xyz;
    return Source3DTexture.SampleLevel(WarpLinearWrap, i.uvw + (back - p), 0);
}

technique11 ApplyDisplacement2D { WARP_PASS_2D(SineDisplace2DPS) }
technique11 ApplyDisplacement3D { WARP_PASS_3D_FLIPPED(SineDisplace3DPS) }
