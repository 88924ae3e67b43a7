// The turbulence warp. The 2D form renders two octave sums of improved
// noise into a half-size offset image, then pushes each pixel by that
// offset, fading the push out towards the border and keeping the sample
// inside the image. The volume form pushes each voxel by three channels
// of 4D simplex noise.
#include "ImageWarpCommon.h"
#include "PerlinShader.h"

float NoiseScale : NOISESCALE = 1.0;
float Lacunarity : LACUNARITY = 2.0;
float Gain : GAIN = 0.5;
float EdgeFadeDistance : EDGEFADEDISTANCE = 0.05;
float NoiseAspect : NOISEASPECT = 1.0;
float4x4 DeformerSpaceTransform : DEFORMERSPACETRANSFORM;
float4x4 InvDeformerSpaceTransform : INVDEFORMERSPACETRANSFORM;
Texture2D<float4> Noise2DTexture : NOISE2DTEXTURE;

// Four octaves, the first at amplitude 0.5.
float TurbulenceFbm(float3 x)
{
    float sum = 0.0;
    float frequency = 1.0;
    float amplitude = 0.5;
    [unroll] for (int o = 0; o < 4; ++o)
    {
        sum += amplitude * PerlinNoise(x * frequency);
        frequency *= Lacunarity;
        amplitude *= Gain;
    }
    return sum;
}

float4 GenerateNoisePS(WarpPixel i) : SV_Target
{
    const float3 x = float3(i.uv.x * NoiseScale * NoiseAspect, i.uv.y * NoiseScale, AnimationTime);
    return float4(TurbulenceFbm(x), TurbulenceFbm(x + float3(1.2, 1.2, 0.3)), 0.0, 1.0);
}

float4 TurbulenceDisplace2DPS(WarpPixel i) : SV_Target
{
    const float2 uv = i.uv;
    const float edge = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));
    float w = WarpMaskFactor(uv);
    if (EdgeFadeDistance > 0.0)
        w *= saturate(edge / EdgeFadeDistance);
    const float2 o = Noise2DTexture.SampleLevel(WarpLinearWrap, uv, 0).rg;
    const float2 at = saturate(uv + w * DisplacementAmount * o * float2(1.0 / NoiseAspect, 1.0));
    const float4 e = SourceTexture.SampleLevel(WarpLinearWrap, at, 0);
    const float4 s = SourceTexture.SampleLevel(WarpLinearWrap, uv, 0);
    // A plain mix by the blend amount, unclamped: no blend modes here.
    return s + BlendAmount * (e - s);
}

// ---- 4D simplex noise ---------------------------------------------------------------
// Skewed simplex lattice in four dimensions with the permutation
// polynomial ((34x + 1)·x) mod 289 as the hash and gradients spread over
// the faces of a 4D cross-polytope, each corner fading as
// max(0.6 − r², 0)⁴. The caller scales the sum.

float4 SimplexMod289(float4 x)
{
    return x - floor(x * (1.0 / 289.0)) * 289.0;
}

float SimplexMod289(float x)
{
    return x - floor(x * (1.0 / 289.0)) * 289.0;
}

float4 SimplexPermute(float4 x)
{
    return SimplexMod289(((x * 34.0) + 1.0) * x);
}

float SimplexPermute(float x)
{
    return SimplexMod289(((x * 34.0) + 1.0) * x);
}

float4 SimplexInvSqrt(float4 r)
{
    return 1.79284291400159 - 0.85373472095314 * r;
}

float4 SimplexGradient4(float j, float4 ip)
{
    float4 p;
    p.xyz = floor(frac(j * ip.xyz) * 7.0) * ip.z - 1.0;
    p.w = 1.5 - dot(abs(p.xyz), float3(1.0, 1.0, 1.0));
    const float4 s = float4(p < 0.0);
    p.xyz = p.xyz + (s.xyz * 2.0 - 1.0) * s.www;
    return p;
}

float SimplexNoise4Unscaled(float4 v)
{
    const float4 C = float4(0.138196601125011, 0.276393202250021, 0.414589803375032, -0.447213595499958);
    const float F4 = 0.309016994374947451;
    float4 i = floor(v + dot(v, float4(F4, F4, F4, F4)));
    const float4 x0 = v - i + dot(i, C.xxxx);

    float4 i0;
    const float3 isX = step(x0.yzw, x0.xxx);
    const float3 isYZ = step(x0.zww, x0.yyz);
    i0.x = isX.x + isX.y + isX.z;
    i0.yzw = 1.0 - isX;
    i0.y += isYZ.x + isYZ.y;
    i0.zw += 1.0 - isYZ.xy;
    i0.z += isYZ.z;
    i0.w += 1.0 - isYZ.z;
    const float4 i3 = saturate(i0);
    const float4 i2 = saturate(i0 - 1.0);
    const float4 i1 = saturate(i0 - 2.0);

    const float4 x1 = x0 - i1 + C.xxxx;
    const float4 x2 = x0 - i2 + C.yyyy;
    const float4 x3 = x0 - i3 + C.zzzz;
    const float4 x4 = x0 + C.wwww;

    i = SimplexMod289(i);
    const float j0 = SimplexPermute(SimplexPermute(SimplexPermute(SimplexPermute(i.w) + i.z) + i.y) + i.x);
    const float4 j1 = SimplexPermute(
        SimplexPermute(SimplexPermute(SimplexPermute(i.w + float4(i1.w, i2.w, i3.w, 1.0)) + i.z +
                                      float4(i1.z, i2.z, i3.z, 1.0)) +
                       i.y + float4(i1.y, i2.y, i3.y, 1.0)) +
        i.x + float4(i1.x, i2.x, i3.x, 1.0));

    const float4 ip = float4(1.0 / 294.0, 1.0 / 49.0, 1.0 / 7.0, 0.0);
    float4 p0 = SimplexGradient4(j0, ip);
    float4 p1 = SimplexGradient4(j1.x, ip);
    float4 p2 = SimplexGradient4(j1.y, ip);
    float4 p3 = SimplexGradient4(j1.z, ip);
    float4 p4 = SimplexGradient4(j1.w, ip);
    const float4 norm = SimplexInvSqrt(float4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;
    p4 *= SimplexInvSqrt(dot(p4, p4).xxxx).x;

    float3 m0 = max(0.6 - float3(dot(x0, x0), dot(x1, x1), dot(x2, x2)), 0.0);
    float2 m1 = max(0.6 - float2(dot(x3, x3), dot(x4, x4)), 0.0);
    m0 = m0 * m0;
    m1 = m1 * m1;
    return dot(m0 * m0, float3(dot(p0, x0), dot(p1, x1), dot(p2, x2))) +
           dot(m1 * m1, float2(dot(p3, x3), dot(p4, x4)));
}

float4 TurbulenceDisplace3DPS(WarpSlicePixel i) : SV_Target
{
    const float3 p = 2.0 * i.uvw - 1.0;
    const float3 q = mul(float4(p, 1.0), DeformerSpaceTransform).xyz;
    const float4 v = float4(q * NoiseScale, AnimationTime);
    float3 d = 24.5 * float3(SimplexNoise4Unscaled(v), SimplexNoise4Unscaled(v + float4(0.3, 0.7, 0.5, 0.2)),
                             SimplexNoise4Unscaled(v + float4(0.7, 0.3, 0.8, 0.6)));
    d = clamp(d * DisplacementAmount, -MaxDisplacement, MaxDisplacement);
    const float3 moved = q + d * BlendAmount.xyz;
    const float3 back = mul(float4(moved, 1.0), InvDeformerSpaceTransform).xyz;
    return Source3DTexture.SampleLevel(WarpLinearWrap, i.uvw + (back - p), 0);
}

technique11 GenerateNoise2D { WARP_PASS_2D(GenerateNoisePS) }
technique11 ApplyDisplacement2D { WARP_PASS_2D(TurbulenceDisplace2DPS) }
technique11 ApplyDisplacement3D { WARP_PASS_3D(TurbulenceDisplace3DPS) }
