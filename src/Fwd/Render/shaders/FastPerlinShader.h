// Cheap value noise from the engine's 256 x 256 hash texture: one fetch
// gives a lattice value (red) and the value one lattice step further in z
// (green), because each texel's green is the red of the texel at (+37, +17)
// and slice z is stored shifted by (37, 17) z. Four fetches therefore give
// the eight corners of a cell. Fetched by index, so the result is exact and
// reproducible; values in [0, 1], the fractal sums in about [-1, 1].
#ifndef HALVENMARK_FAST_PERLIN_SHADER_H
#define HALVENMARK_FAST_PERLIN_SHADER_H

#include "ShaderRandom.h"

#ifndef HALVENMARK_HASH_NOISE_TEXTURE_DECLARED
#define HALVENMARK_HASH_NOISE_TEXTURE_DECLARED
Texture2D HashNoiseTexture : HASHNOISETEXTURE;
#endif
#ifndef HALVENMARK_NOISE_3D_TEXTURE_DECLARED
#define HALVENMARK_NOISE_3D_TEXTURE_DECLARED
Texture3D NoiseVolumeTexture : NOISE3DTEXTURE;
#endif

static const int2 kHashSliceOffset = int2(37, 17);

// Red and green (slice z and z + 1) of one lattice column.
float2 HashTextureColumn(int2 xy)
{
    return HashNoiseTexture.Load(int3(xy & 255, 0)).rg;
}

float NoiseTexture(float3 p)
{
    float3 cell = floor(p);
    float3 f = p - cell;
    f = f * f * (3.0 - 2.0 * f);
    int3 c = int3(cell);
    int2 uv = c.xy + kHashSliceOffset * c.z;
    float2 v00 = HashTextureColumn(uv);
    float2 v10 = HashTextureColumn(uv + int2(1, 0));
    float2 v01 = HashTextureColumn(uv + int2(0, 1));
    float2 v11 = HashTextureColumn(uv + int2(1, 1));
    float2 v = lerp(lerp(v00, v10, f.x), lerp(v01, v11, f.x), f.y);
    return lerp(v.x, v.y, f.z);
}

// Signed, in [-1, 1].
float SignedNoiseTexture(float3 p)
{
    return NoiseTexture(p) * 2.0 - 1.0;
}

// Fractal sums: the first octave has amplitude 0.5; each further one gain
// times the amplitude at lacunarity times the frequency.
HM_DEFINE_OCTAVE_SUM(FbmTextureSum, float3, SignedNoiseTexture, 0.5, n)
HM_DEFINE_OCTAVE_SUM(TurbulenceTextureSum, float3, SignedNoiseTexture, 0.5, abs(n))
HM_DEFINE_RIDGED_SUM(RidgedTextureSum, float3, SignedNoiseTexture, 0.5)

float FbmTexture(float3 p, int octaves, float lacunarity = 2.0, float gain = 0.5)
{
    return FbmTextureSum(p, octaves, lacunarity, gain);
}

float TurbulenceTexture(float3 p, int octaves, float lacunarity = 2.0, float gain = 0.5)
{
    return TurbulenceTextureSum(p, octaves, lacunarity, gain);
}

float RidgedTexture(float3 p, int octaves, float lacunarity = 2.0, float gain = 0.5, float offset = 1.0)
{
    return RidgedTextureSum(p, octaves, lacunarity, gain, offset);
}

// Four independent values in [0, 1) from the 8 x 8 x 8 random volume,
// trilinearly blended and repeating every 8 units.
float4 NoiseVolume(float3 p)
{
    float3 cell = floor(p);
    float3 f = p - cell;
    f = f * f * (3.0 - 2.0 * f);
    int3 c = int3(cell);
    float4 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        int3 o = int3(i & 1, (i >> 1) & 1, i >> 2);
        corners[i] = NoiseVolumeTexture.Load(int4((c + o) & 7, 0));
    }
    float4 x0 = lerp(corners[0], corners[1], f.x);
    float4 x1 = lerp(corners[2], corners[3], f.x);
    float4 x2 = lerp(corners[4], corners[5], f.x);
    float4 x3 = lerp(corners[6], corners[7], f.x);
    return lerp(lerp(x0, x1, f.y), lerp(x2, x3, f.y), f.z);
}

#endif
