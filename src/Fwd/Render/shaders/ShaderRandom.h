// Integer and float hashes, value noise built on them, its fractal sums,
// and low-discrepancy points. Everything is a pure function of its inputs,
// so the same numbers come out on every GPU and can be reproduced on the
// CPU.
#ifndef HALVENMARK_SHADER_RANDOM_H
#define HALVENMARK_SHADER_RANDOM_H

// A 32-bit integer mix: every input bit affects every output bit.
uint HashUint(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

uint HashUint2(uint2 v)
{
    return HashUint(v.x ^ HashUint(v.y));
}

uint HashUint3(uint3 v)
{
    return HashUint(v.x ^ HashUint(v.y ^ HashUint(v.z)));
}

// Uniform in [0, 1) with 24 bits, exact in single precision.
float HashFloat(uint x)
{
    return float(HashUint(x) >> 8) * (1.0 / 16777216.0);
}

float HashFloat3(int3 cell)
{
    return float(HashUint3(asuint(cell)) >> 8) * (1.0 / 16777216.0);
}

// Value noise in [0, 1): hashed lattice values, blended with the quintic
// fade 6t^5 - 15t^4 + 10t^3.
float HashNoise(float3 p)
{
    float3 cell = floor(p);
    float3 t = p - cell;
    float3 f = t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
    int3 c = int3(cell);
    float v000 = HashFloat3(c);
    float v100 = HashFloat3(c + int3(1, 0, 0));
    float v010 = HashFloat3(c + int3(0, 1, 0));
    float v110 = HashFloat3(c + int3(1, 1, 0));
    float v001 = HashFloat3(c + int3(0, 0, 1));
    float v101 = HashFloat3(c + int3(1, 0, 1));
    float v011 = HashFloat3(c + int3(0, 1, 1));
    float v111 = HashFloat3(c + int3(1, 1, 1));
    float x00 = lerp(v000, v100, f.x);
    float x10 = lerp(v010, v110, f.x);
    float x01 = lerp(v001, v101, f.x);
    float x11 = lerp(v011, v111, f.x);
    return lerp(lerp(x00, x10, f.y), lerp(x01, x11, f.y), f.z);
}

// Sums of octaves, each at `lacunarity` times the frequency and `gain`
// times the amplitude of the one before; normalised to the noise's range.
float HashFbm(float3 p, int octaves, float lacunarity, float gain)
{
    float sum = 0.0;
    float amplitude = 1.0;
    float total = 0.0;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amplitude * HashNoise(p);
        total += amplitude;
        amplitude *= gain;
        p *= lacunarity;
    }
    return total > 0.0 ? sum / total : 0.0;
}

float HashTurbulence(float3 p, int octaves, float lacunarity, float gain)
{
    float sum = 0.0;
    float amplitude = 1.0;
    float total = 0.0;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amplitude * abs(HashNoise(p) * 2.0 - 1.0);
        total += amplitude;
        amplitude *= gain;
        p *= lacunarity;
    }
    return total > 0.0 ? sum / total : 0.0;
}

float HashRidged(float3 p, int octaves, float lacunarity, float gain)
{
    float sum = 0.0;
    float amplitude = 1.0;
    float total = 0.0;
    for (int i = 0; i < octaves; ++i)
    {
        float r = 1.0 - abs(HashNoise(p) * 2.0 - 1.0);
        sum += amplitude * r * r;
        total += amplitude;
        amplitude *= gain;
        p *= lacunarity;
    }
    return total > 0.0 ? sum / total : 0.0;
}

// Point i of n of the Hammersley set in the unit square.
float2 Hammersley(uint i, uint n)
{
    return float2(float(i) / float(n), float(reversebits(i)) * 2.3283064365386963e-10);
}

// A cosine-weighted direction about +z from a point of the unit square.
float3 HemisphereSample(float2 u)
{
    float phi = 6.283185307 * u.x;
    float r = sqrt(u.y);
    return float3(r * cos(phi), r * sin(phi), sqrt(max(0.0, 1.0 - u.y)));
}

// The particle records' header defines the hash, its scaling and the
// value noises below the same way; an effect that includes it first takes
// them from there.
#ifndef HALVENMARK_PARTICLE_SHADER_STRUCTURES_H
// The classic lattice hash of particle effects: n = (n << 13) ^ n, then
// n (n^2 15731 + 789221) + 1376312589, kept to 31 bits (wrapping 32-bit
// arithmetic throughout).
int IRand(int n)
{
    uint u = asuint(n);
    u = (u << 13) ^ u;
    return int((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
}

// IRand scaled into [0, 1].
float NormalisedRand(int n)
{
    return float(IRand(n)) * (1.0 / 2147483647.0);
}

// A quick float hash in [0, 1); its low bits depend on the device's sine.
float HashNoise(float x)
{
    return frac(sin(x) * 43758.5453);
}

#endif

// Lattice number of a cell and the offsets of its eight corners.
static const int kLatticeCorners[8] = {0, 1, 57, 58, 113, 114, 170, 171};

int LatticeNumber(float3 cell)
{
    int3 c = int3(cell);
    return c.x + 57 * c.y + 113 * c.z;
}

float BlendLatticeCorners(float corners[8], float3 t)
{
    float3 w = t * t * (3.0 - 2.0 * t);
    float x00 = lerp(corners[0], corners[1], w.x);
    float x10 = lerp(corners[2], corners[3], w.x);
    float x01 = lerp(corners[4], corners[5], w.x);
    float x11 = lerp(corners[6], corners[7], w.x);
    return lerp(lerp(x00, x10, w.y), lerp(x01, x11, w.y), w.z);
}

#ifndef HALVENMARK_PARTICLE_SHADER_STRUCTURES_H
// Value noise of HashNoise at the lattice numbers of the cell's corners,
// in [0, 1).
float HashNoise3f(float3 p)
{
    float3 cell = floor(p);
    int n = LatticeNumber(cell);
    float corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = HashNoise(float(n + kLatticeCorners[i]));
    return BlendLatticeCorners(corners, p - cell);
}

// Value noise of IRand at the same corners, mapped to (-1, 1].
float Noise3f(float3 p)
{
    float3 cell = floor(p);
    int n = LatticeNumber(cell);
    float corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = float(IRand(n + kLatticeCorners[i]));
    return 1.0 - BlendLatticeCorners(corners, p - cell) * (1.0 / 1073741824.0);
}

#endif

// Fractal sums over any noise function NOISE(POINT) -> float: octave i is
// read at lacunarity^i times the frequency with gain^i times FIRST, and
// TERM, an expression in the octave's value n, says what is summed (n for
// fBm, abs(n) for turbulence). The ridged form weights each octave's ridge
// (offset - |n|)^2 by the ridge before it, so ridges gain detail and
// valleys stay smooth.
#define HM_DEFINE_OCTAVE_SUM(NAME, POINT, NOISE, FIRST, TERM)                                                          \
    float NAME(POINT p, int octaves, float lacunarity, float gain)                                                    \
    {                                                                                                                  \
        float sum = 0.0;                                                                                               \
        float amplitude = FIRST;                                                                                       \
        for (int i = 0; i < octaves; ++i)                                                                              \
        {                                                                                                              \
            float n = NOISE(p);                                                                                        \
            sum += (TERM) * amplitude;                                                                                 \
            amplitude *= gain;                                                                                         \
            p *= lacunarity;                                                                                           \
        }                                                                                                              \
        return sum;                                                                                                    \
    }

#define HM_DEFINE_RIDGED_SUM(NAME, POINT, NOISE, FIRST)                                                                \
    float NAME(POINT p, int octaves, float lacunarity, float gain, float offset)                                      \
    {                                                                                                                  \
        float sum = 0.0;                                                                                               \
        float amplitude = FIRST;                                                                                       \
        float previous = 1.0;                                                                                          \
        for (int i = 0; i < octaves; ++i)                                                                              \
        {                                                                                                              \
            float ridge = offset - abs(NOISE(p));                                                                      \
            ridge *= ridge;                                                                                            \
            sum += ridge * amplitude * previous;                                                                       \
            previous = ridge;                                                                                          \
            amplitude *= gain;                                                                                         \
            p *= lacunarity;                                                                                           \
        }                                                                                                              \
        return sum;                                                                                                    \
    }

// The value noise spread over -1..1, the form the fractal sums below add.
float SignedHashNoise(float3 p)
{
    return HashNoise(p) * 2.0 - 1.0;
}

HM_DEFINE_OCTAVE_SUM(FbmOctaves, float3, SignedHashNoise, 1.0, n)
HM_DEFINE_OCTAVE_SUM(TurbulenceOctaves, float3, SignedHashNoise, 1.0, abs(n))

// The fractal sums of the signed value noise at twice the frequency and
// half the amplitude an octave: fBm in (-2, 2), turbulence in [0, 2).
float Fbm(float3 p, int octaves)
{
    return FbmOctaves(p, octaves, 2.0, 0.5);
}

float Turbulence(float3 p, int octaves)
{
    return TurbulenceOctaves(p, octaves, 2.0, 0.5);
}

// RidgedMf(p, octaves, lacunarity, gain, offset): the ridged sum of the
// signed value noise, its first octave at half amplitude.
HM_DEFINE_RIDGED_SUM(RidgedMf, float3, SignedHashNoise, 0.5)

#endif
