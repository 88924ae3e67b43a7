// The randomness the pattern generators share: the integer lattice hash and
// a 2D value noise over a sine hash. Pure functions of their inputs; the CPU
// copy in GeneratorRandom.h beside the generators computes the same numbers.
#ifndef GENERATOR_RANDOM_H
#define GENERATOR_RANDOM_H

// n = (n << 13) ^ n, then n (n^2 15731 + 789221) + 1376312589, kept to 31
// bits; wrapping 32-bit arithmetic throughout.
int GeneratorHash(int n)
{
    uint u = asuint(n);
    u = (u << 13) ^ u;
    return int((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
}

// The hash scaled by 2^-31, in 0 .. 1.
float GeneratorHashUnit(int n)
{
    return float(GeneratorHash(n)) * (1.0 / 2147483648.0);
}

float GeneratorSineHash(float k)
{
    return frac(sin(k) * 43758.5469);
}

// Lattice value noise of a 2D point in 0 .. 1: the sine hash at the lattice
// numbers x + 57 y of the cell's corners, blended with 3t^2 - 2t^3.
float GeneratorValueNoise(float2 p)
{
    float2 i = floor(p);
    float2 f = p - i;
    float2 u = f * f * (3.0 - 2.0 * f);
    float m = i.x + 57.0 * i.y;
    return lerp(lerp(GeneratorSineHash(m), GeneratorSineHash(m + 1.0), u.x),
                lerp(GeneratorSineHash(m + 57.0), GeneratorSineHash(m + 58.0), u.x), u.y);
}

#endif
