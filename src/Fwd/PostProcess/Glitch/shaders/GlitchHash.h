// The integer hash every glitch pass draws its randomness from, with 32-bit
// wrap-around; GlitchHash(n) / 2^31 lies in 0..1.
#ifndef HALVENMARK_GLITCH_HASH_H
#define HALVENMARK_GLITCH_HASH_H

uint GlitchHash(uint n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

float GlitchUnit(uint n)
{
    return float(GlitchHash(n)) / 2147483648.0;
}

#endif
