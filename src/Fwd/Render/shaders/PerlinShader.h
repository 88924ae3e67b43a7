// Improved gradient noise read from the engine's noise lookup textures:
// the permutation as a 2D table (four hashes in one fetch), the gradient of
// each permuted index and the 4D gradient set. Texels are fetched by index,
// without filtering, so the noise is the same on every device and can be
// reproduced on the CPU from the same tables. Noise values lie in about
// [-1, 1].
#ifndef HALVENMARK_PERLIN_SHADER_H
#define HALVENMARK_PERLIN_SHADER_H

#include "ShaderRandom.h"

#ifndef HALVENMARK_PERM_TEXTURE_DECLARED
#define HALVENMARK_PERM_TEXTURE_DECLARED
Texture2D PermTexture : PERMTEXTURE;
#endif
#ifndef HALVENMARK_PERM_TEXTURE_2D_DECLARED
#define HALVENMARK_PERM_TEXTURE_2D_DECLARED
Texture2D PermTexture2D : PERMTEXTURE2D;
#endif
#ifndef HALVENMARK_PERM_GRAD_TEXTURE_DECLARED
#define HALVENMARK_PERM_GRAD_TEXTURE_DECLARED
Texture2D PermGradTexture : PERMGRADTEXTURE;
#endif
#ifndef HALVENMARK_GRAD_TEXTURE_4D_DECLARED
#define HALVENMARK_GRAD_TEXTURE_4D_DECLARED
Texture2D GradTexture4D : GRADTEXTURE4D;
#endif

// P[i] for any integer i (the table repeats every 256).
int PerlinPerm(int i)
{
    return int(PermTexture.Load(int3(i & 255, 0, 0)).r * 255.0 + 0.5);
}

// (P[P[x] + y], P[P[x] + y + 1], P[P[x + 1] + y], P[P[x + 1] + y + 1]).
int4 PerlinPerm2D(int2 xy)
{
    return int4(PermTexture2D.Load(int3(xy & 255, 0)) * 255.0 + 0.5);
}

// Components stored as (c + 1) / 2 in 8 bits decode exactly to -1, 0, 1.
float PerlinGrad(int hash, float3 p)
{
    float3 g = round(PermGradTexture.Load(int3(hash & 255, 0, 0)).xyz * 2.0 - 1.0);
    return dot(g, p);
}

float PerlinGrad4(int hash, float4 p)
{
    float4 g = round(GradTexture4D.Load(int3(hash & 31, 0, 0)) * 2.0 - 1.0);
    return dot(g, p);
}

float3 PerlinFade(float3 t)
{
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

float4 PerlinFade4(float4 t)
{
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

float PerlinNoise(float3 p)
{
    float3 cell = floor(p);
    int3 i = int3(cell) & 255;
    p -= cell;
    float3 f = PerlinFade(p);
    // AA, AB, BA, BB of the reference algorithm, each plus z.
    int4 h = PerlinPerm2D(i.xy) + i.z;
    return lerp(lerp(lerp(PerlinGrad(h.x, p), PerlinGrad(h.z, p + float3(-1.0, 0.0, 0.0)), f.x),
                     lerp(PerlinGrad(h.y, p + float3(0.0, -1.0, 0.0)), PerlinGrad(h.w, p + float3(-1.0, -1.0, 0.0)),
                          f.x),
                     f.y),
                lerp(lerp(PerlinGrad(h.x + 1, p + float3(0.0, 0.0, -1.0)),
                          PerlinGrad(h.z + 1, p + float3(-1.0, 0.0, -1.0)), f.x),
                     lerp(PerlinGrad(h.y + 1, p + float3(0.0, -1.0, -1.0)),
                          PerlinGrad(h.w + 1, p + float3(-1.0, -1.0, -1.0)), f.x),
                     f.y),
                f.z);
}

float PerlinNoise4DCorner(int4 i, float4 p, int4 corner)
{
    int hash = PerlinPerm(PerlinPerm(PerlinPerm(PerlinPerm(i.x + corner.x) + i.y + corner.y) + i.z + corner.z) + i.w +
                          corner.w);
    return PerlinGrad4(hash, p - float4(corner));
}

float PerlinNoise4D(float4 p)
{
    float4 cell = floor(p);
    int4 i = int4(cell) & 255;
    p -= cell;
    float4 f = PerlinFade4(p);
    float w[2];
    for (int cw = 0; cw < 2; ++cw)
    {
        float z[2];
        for (int cz = 0; cz < 2; ++cz)
        {
            float y[2];
            for (int cy = 0; cy < 2; ++cy)
            {
                y[cy] = lerp(PerlinNoise4DCorner(i, p, int4(0, cy, cz, cw)),
                             PerlinNoise4DCorner(i, p, int4(1, cy, cz, cw)), f.x);
            }
            z[cz] = lerp(y[0], y[1], f.y);
        }
        w[cw] = lerp(z[0], z[1], f.z);
    }
    return lerp(w[0], w[1], f.w);
}

// Fractal sums; the first octave has amplitude 1.
HM_DEFINE_OCTAVE_SUM(PerlinFbm, float3, PerlinNoise, 1.0, n)
HM_DEFINE_OCTAVE_SUM(PerlinFbm4D, float4, PerlinNoise4D, 1.0, n)
HM_DEFINE_OCTAVE_SUM(PerlinTurbulence, float3, PerlinNoise, 1.0, abs(n))
HM_DEFINE_RIDGED_SUM(PerlinRidgedMF, float3, PerlinNoise, 0.5)

#endif
