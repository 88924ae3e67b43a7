// The curl noise warp: three flow noises N0, N1, N2 over the spinning
// gradients of the flow-noise texture, and the image read along the x and
// y components of the curl of (N0, N1, N2), taken by central differences.
#include "ImageWarpCommon.h"

float NoiseScale : NOISESCALE = 7.142857;
// Row n holds gradient n as texel 0 and the rotated neighbours the other
// two noises use as texels 1 and 2.
Texture2D<float4> FlowNoiseTexture : FLOWNOISETEXTURE;

static const float kCurlEpsilon = 0.0001;

float3 CurlFade(float3 f)
{
    return f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
}

float CurlCornerValue(int k, int3 i, float3 f, int3 c)
{
    const int row = ((i.x + i.y + i.z + 1 + c.x + c.y + c.z) % 256 + 256) % 256;
    const float3 g = FlowNoiseTexture.Load(int3(k, row, 0)).xyz;
    return dot(g, f - float3(c));
}

float CurlFlowNoise(int k, float3 x)
{
    const float3 cell = floor(x);
    const int3 i = int3(cell);
    const float3 f = x - cell;
    const float3 w = CurlFade(f);
    const float x00 = lerp(CurlCornerValue(k, i, f, int3(0, 0, 0)), CurlCornerValue(k, i, f, int3(1, 0, 0)), w.x);
    const float x10 = lerp(CurlCornerValue(k, i, f, int3(0, 1, 0)), CurlCornerValue(k, i, f, int3(1, 1, 0)), w.x);
    const float x01 = lerp(CurlCornerValue(k, i, f, int3(0, 0, 1)), CurlCornerValue(k, i, f, int3(1, 0, 1)), w.x);
    const float x11 = lerp(CurlCornerValue(k, i, f, int3(0, 1, 1)), CurlCornerValue(k, i, f, int3(1, 1, 1)), w.x);
    return lerp(lerp(x00, x10, w.y), lerp(x01, x11, w.y), w.z);
}

// N_k at (P ± ε·axis) × NOISESCALE, the difference of the two.
float CurlDifference(int k, float3 p, float3 axis)
{
    return CurlFlowNoise(k, (p + kCurlEpsilon * axis) * NoiseScale) -
           CurlFlowNoise(k, (p - kCurlEpsilon * axis) * NoiseScale);
}

float4 CurlDisplace2DPS(WarpPixel i) : SV_Target
{
    const float3 p = mul(float4(i.uv.x, i.uv.y, 0.5, 1.0), WorldInverse).xyz;
    const float3 ax = float3(1.0, 0.0, 0.0), ay = float3(0.0, 1.0, 0.0), az = float3(0.0, 0.0, 1.0);
    const float dx = CurlDifference(2, p, ay) - CurlDifference(1, p, az);
    const float dy = CurlDifference(0, p, az) - CurlDifference(2, p, ax);
    const float2 at = i.uv + 5000.0 * float2(dx, dy) * (WarpMaskFactor(i.uv) * DisplacementAmount);
    const float4 e = SourceTexture.SampleLevel(WarpLinearWrap, at, 0);
    // The unmoved input at the pixel's own centre, where wrapping and
    // clamping read the same texel; one sampler serves both reads.
    const float4 s = SourceTexture.SampleLevel(WarpLinearWrap, i.uv, 0);
    return WarpBlend(s, e);
}

technique11 ApplyDisplacement2D { WARP_PASS_2D(CurlDisplace2DPS) }
