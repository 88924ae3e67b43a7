// Stretch: the image line at the stretch position repeated over a band
// before it, the band running along the direction the rotation gives and
// its length "Amount" × (1 − red of the second image); the result blended
// over the input with the post blend.
#include "ImageWarpCommon.h"

float StretchAmount : AMOUNT;
float StretchPosition : STRETCHPOSITION = 0.5;
float StretchRotation : STRETCHROTATION;
Texture2D<float4> StretchImage : BUMPWARPIMAGE;

// (along, across) of a texture coordinate: at rotation 0 the first runs
// down the image and the second across it.
float2 StretchFrame(float2 uv, float c, float s)
{
    const float2 q = float2(2.0 * uv.y - 1.0, 2.0 * uv.x - 1.0);
    return float2(0.5 * (q.x * c + q.y * s) + 0.5, 0.5 * (q.y * c - q.x * s) + 0.5);
}

// The texture coordinate of an (along, across) pair.
float2 StretchImagePoint(float2 tw, float c, float s)
{
    const float a = 2.0 * tw.x - 1.0, b = 2.0 * tw.y - 1.0;
    const float2 q = float2(a * c - b * s, a * s + b * c);
    return float2(0.5 * q.y + 0.5, 0.5 * q.x + 0.5);
}

// Where a texture coordinate reads from: the line at the position inside
// the band, itself elsewhere.
float2 StretchSource(float2 uv)
{
    const float c = cos(StretchRotation), s = sin(StretchRotation);
    const float2 tw = StretchFrame(uv, c, s);
    const float h = StretchImage.SampleLevel(WarpLinearClamp,
                                             StretchImagePoint(float2(max(tw.x, StretchPosition), tw.y), c, s), 0).r;
    const bool inBand = tw.x >= StretchPosition - StretchAmount * (1.0 - h) && tw.x <= StretchPosition;
    return inBand ? StretchImagePoint(float2(StretchPosition, tw.y), c, s) : uv;
}

float4 Stretch2DPS(WarpPixel i) : SV_Target
{
    const float4 s = SourceTexture.SampleLevel(WarpLinearClamp, i.uv, 0);
    const float4 e = SourceTexture.SampleLevel(WarpLinearClamp, StretchSource(i.uv), 0);
    return max(WarpBlend(s, e), 0.0);
}

float4 Stretch3DPS(WarpSlicePixel i) : SV_Target
{
    const float4 s = Source3DTexture.SampleLevel(WarpLinearWrap, i.uvw, 0);
    const float4 e = Source3DTexture.SampleLevel(WarpLinearWrap, float3(StretchSource(i.uvw.xy), i.uvw.z), 0);
    return max(WarpBlend(s, e), 0.0);
}

technique11 ApplyDisplacement2D { WARP_PASS_2D(Stretch2DPS) }
technique11 ApplyDisplacement3D { WARP_PASS_3D(Stretch3DPS) }
