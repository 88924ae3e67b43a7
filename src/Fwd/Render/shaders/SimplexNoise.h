// Simplex noise in 2, 3 and 4 dimensions: gradients at the corners of the
// simplex that holds the point, each fading out with distance. Corner
// gradients come from an integer hash, so every device (and the CPU)
// computes the same values. Values lie in about [-1, 1].
#ifndef HALVENMARK_SIMPLEX_NOISE_H
#define HALVENMARK_SIMPLEX_NOISE_H

#include "ShaderRandom.h"

uint SimplexHash2(int2 c)
{
    return HashUint2(asuint(c));
}

uint SimplexHash3(int3 c)
{
    return HashUint3(asuint(c));
}

uint SimplexHash4(int4 c)
{
    return HashUint(asuint(c.x) ^ HashUint3(asuint(c.yzw)));
}

// Eight unit directions around the circle.
float SimplexGrad2(uint hash, float2 p)
{
    static const float2 kGradients[8] = {float2(1.0, 0.0), float2(-1.0, 0.0), float2(0.0, 1.0), float2(0.0, -1.0),
                                         float2(0.70710678, 0.70710678), float2(-0.70710678, 0.70710678),
                                         float2(0.70710678, -0.70710678), float2(-0.70710678, -0.70710678)};
    return dot(kGradients[hash & 7], p);
}

// The twelve edge midpoints of the cube.
float SimplexGrad3(uint hash, float3 p)
{
    static const float3 kGradients[12] = {float3(1.0, 1.0, 0.0), float3(-1.0, 1.0, 0.0), float3(1.0, -1.0, 0.0),
                                          float3(-1.0, -1.0, 0.0), float3(1.0, 0.0, 1.0), float3(-1.0, 0.0, 1.0),
                                          float3(1.0, 0.0, -1.0), float3(-1.0, 0.0, -1.0), float3(0.0, 1.0, 1.0),
                                          float3(0.0, -1.0, 1.0), float3(0.0, 1.0, -1.0), float3(0.0, -1.0, -1.0)};
    return dot(kGradients[hash % 12u], p);
}

// The 32 points with one zero and three +-1 components.
float SimplexGrad4(uint hash, float4 p)
{
    uint h = hash & 31u;
    float4 signs = float4((h & 1u) ? -1.0 : 1.0, (h & 2u) ? -1.0 : 1.0, (h & 4u) ? -1.0 : 1.0, 1.0);
    float3 g = signs.xyz;
    uint zeroAxis = h >> 3;
    float4 gradient = zeroAxis == 0u   ? float4(0.0, g)
                      : zeroAxis == 1u ? float4(g.x, 0.0, g.yz)
                      : zeroAxis == 2u ? float4(g.xy, 0.0, g.z)
                                       : float4(g, 0.0);
    return dot(gradient, p);
}

float SimplexNoise2(float2 p)
{
    const float skew = 0.36602540378;   // (sqrt(3) - 1) / 2
    const float unskew = 0.21132486540; // (3 - sqrt(3)) / 6
    float2 cell = floor(p + (p.x + p.y) * skew);
    float2 x0 = p - cell + (cell.x + cell.y) * unskew;
    float2 step1 = x0.x > x0.y ? float2(1.0, 0.0) : float2(0.0, 1.0);
    float2 x1 = x0 - step1 + unskew;
    float2 x2 = x0 - 1.0 + 2.0 * unskew;
    int2 c = int2(cell);
    float3 t = max(0.5 - float3(dot(x0, x0), dot(x1, x1), dot(x2, x2)), 0.0);
    t *= t;
    t *= t;
    float3 g = float3(SimplexGrad2(SimplexHash2(c), x0), SimplexGrad2(SimplexHash2(c + int2(step1)), x1),
                      SimplexGrad2(SimplexHash2(c + int2(1, 1)), x2));
    return 70.0 * dot(t, g);
}

float SimplexNoise3(float3 p)
{
    const float skew = 1.0 / 3.0;
    const float unskew = 1.0 / 6.0;
    float3 cell = floor(p + (p.x + p.y + p.z) * skew);
    float3 x0 = p - cell + (cell.x + cell.y + cell.z) * unskew;
    // The simplex's corners walk the axes from the largest offset down.
    float3 g = step(x0.yzx, x0.xyz);
    float3 l = 1.0 - g;
    float3 step1 = min(g.xyz, l.zxy);
    float3 step2 = max(g.xyz, l.zxy);
    float3 x1 = x0 - step1 + unskew;
    float3 x2 = x0 - step2 + 2.0 * unskew;
    float3 x3 = x0 - 1.0 + 3.0 * unskew;
    int3 c = int3(cell);
    float4 t = max(0.6 - float4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    t *= t;
    t *= t;
    float4 n = float4(SimplexGrad3(SimplexHash3(c), x0), SimplexGrad3(SimplexHash3(c + int3(step1)), x1),
                      SimplexGrad3(SimplexHash3(c + int3(step2)), x2), SimplexGrad3(SimplexHash3(c + int3(1, 1, 1)), x3));
    return 32.0 * dot(t, n);
}

float SimplexNoise4(float4 p)
{
    const float skew = 0.30901699437;   // (sqrt(5) - 1) / 4
    const float unskew = 0.13819660113; // (5 - sqrt(5)) / 20
    float4 cell = floor(p + (p.x + p.y + p.z + p.w) * skew);
    float4 x0 = p - cell + (cell.x + cell.y + cell.z + cell.w) * unskew;
    // Rank each axis by how many others it exceeds; the corner k steps
    // along every axis of rank >= 3 - k.
    float4 rank = float4(0.0, 0.0, 0.0, 0.0);
    float3 isX = step(x0.yzw, x0.xxx);
    rank.x = isX.x + isX.y + isX.z;
    rank.yzw = 1.0 - isX;
    float2 isY = step(x0.zw, x0.yy);
    rank.y += isY.x + isY.y;
    rank.zw += 1.0 - isY;
    float isZ = step(x0.w, x0.z);
    rank.z += isZ;
    rank.w += 1.0 - isZ;
    float4 step1 = saturate(rank - 2.0);
    float4 step2 = saturate(rank - 1.0);
    float4 step3 = saturate(rank);
    float4 x1 = x0 - step1 + unskew;
    float4 x2 = x0 - step2 + 2.0 * unskew;
    float4 x3 = x0 - step3 + 3.0 * unskew;
    float4 x4 = x0 - 1.0 + 4.0 * unskew;
    int4 c = int4(cell);
    float4 t = max(0.6 - float4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    float t4 = max(0.6 - dot(x4, x4), 0.0);
    t *= t;
    t *= t;
    t4 *= t4;
    t4 *= t4;
    float4 n = float4(SimplexGrad4(SimplexHash4(c), x0), SimplexGrad4(SimplexHash4(c + int4(step1)), x1),
                      SimplexGrad4(SimplexHash4(c + int4(step2)), x2), SimplexGrad4(SimplexHash4(c + int4(step3)), x3));
    return 27.0 * (dot(t, n) + t4 * SimplexGrad4(SimplexHash4(c + int4(1, 1, 1, 1)), x4));
}

// Fractal sums: the first octave has amplitude 0.5, each further one gain
// times the amplitude at lacunarity times the frequency.
HM_DEFINE_OCTAVE_SUM(FbmSnoise2, float2, SimplexNoise2, 0.5, n)
HM_DEFINE_OCTAVE_SUM(FbmSnoise3, float3, SimplexNoise3, 0.5, n)
HM_DEFINE_OCTAVE_SUM(FbmSnoise4, float4, SimplexNoise4, 0.5, n)
HM_DEFINE_OCTAVE_SUM(TurbulenceSnoise3, float3, SimplexNoise3, 0.5, abs(n))
HM_DEFINE_RIDGED_SUM(RidgedSnoise3, float3, SimplexNoise3, 0.5)

#endif
