/*
 * Computes gradient noise on the CPU in three and four dimensions as a yardstick for the
 * table-driven version. The constructor unpacks the permutation and the 4D gradients once, and the
 * const noise methods then only read them. Both methods hash the corners of the lattice cell
 * around the point, take each corner's gradient dot product and blend the results with `Fade`
 * weights.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/Render/NoiseLookupTextures.h"

namespace Halvenmark::Fwd::Test {

// The reference algorithm of improved noise over the permutation the
// engine's lookup textures hold, with its 3D gradient chosen from the
// hash's low bits and its 4D gradient read from the 4D gradient texels:
// what the shaders' table-driven noise must reproduce.
struct ImprovedNoiseReference
{
    // The 256 permutation entries stored twice, so the 3D lookups need no wrapping: `p[X] + Y` is
    // at most 510, and the neighbour at plus 1 still lands on 511.
    std::array<int, 512> p{};
    std::vector<std::array<float, 4>> g4;

    ImprovedNoiseReference()
    {
        const std::vector<uint32_t> perm = NoiseLookupTextures::PermutationTexels();
        for (int i = 0; i < 512; ++i)
            p[i] = int(perm[i & 255] & 0xFF);
        for (uint32_t texel : NoiseLookupTextures::Gradient4DTexels())
        {
            // Each byte maps from 0..255 to -1..1 and is rounded to a whole component: 0 gives -1,
            // 128 gives about 0.004 and so 0, and 255 gives 1.
            std::array<float, 4> g{};
            for (int c = 0; c < 4; ++c)
                g[c] = std::round(((texel >> (8 * c)) & 0xFF) / 255.0f * 2 - 1);
            g4.push_back(g);
        }
    }

    static float Fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }
    static float Lerp(float a, float b, float t) { return a + (b - a) * t; }

    static float Grad(int hash, float x, float y, float z)
    {
        const int h = hash & 15;
        const float u = h < 8 ? x : y;
        const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
        return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
    }

    float Noise(float x, float y, float z) const
    {
        // Flooring before the mask keeps negative coordinates continuous: -0.25 floors to -1,
        // which becomes cell 255, with a fraction of 0.75.
        const int X = int(std::floor(x)) & 255, Y = int(std::floor(y)) & 255, Z = int(std::floor(z)) & 255;
        x -= std::floor(x);
        y -= std::floor(y);
        z -= std::floor(z);
        const float u = Fade(x), v = Fade(y), w = Fade(z);
        const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z, B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
        return Lerp(Lerp(Lerp(Grad(p[AA], x, y, z), Grad(p[BA], x - 1, y, z), u),
                         Lerp(Grad(p[AB], x, y - 1, z), Grad(p[BB], x - 1, y - 1, z), u), v),
                    Lerp(Lerp(Grad(p[AA + 1], x, y, z - 1), Grad(p[BA + 1], x - 1, y, z - 1), u),
                         Lerp(Grad(p[AB + 1], x, y - 1, z - 1), Grad(p[BB + 1], x - 1, y - 1, z - 1), u), v),
                    w);
    }

    float Noise4(const float in[4]) const
    {
        int cell[4];
        float f[4], fade[4];
        for (int k = 0; k < 4; ++k)
        {
            cell[k] = int(std::floor(in[k])) & 255;
            f[k] = in[k] - std::floor(in[k]);
            fade[k] = Fade(f[k]);
        }
        float corners[16];
        for (int c = 0; c < 16; ++c)
        {
            // Bit k of the corner number is the offset along axis k, so corners 2c and 2c + 1
            // differ only in x. The blend below relies on that order.
            const int o[4] = {c & 1, (c >> 1) & 1, (c >> 2) & 1, (c >> 3) & 1};
            // Every sum is wrapped to 255 before its lookup, and the low five bits of the last one
            // pick a gradient, so `g4` must hold at least 32 entries.
            const int hash =
                p[(p[(p[(p[(cell[0] + o[0]) & 255] + cell[1] + o[1]) & 255] + cell[2] + o[2]) & 255] + cell[3] + o[3]) &
                  255] &
                31;
            float dot = 0;
            for (int k = 0; k < 4; ++k)
                dot += g4[hash][k] * (f[k] - o[k]);
            corners[c] = dot;
        }
        // Blend away one axis at a time, x first.
        for (int axis = 0, n = 16; axis < 4; ++axis, n /= 2)
            for (int c = 0; c < n / 2; ++c)
                corners[c] = Lerp(corners[2 * c], corners[2 * c + 1], fade[axis]);
        // The passes shrink 16 values to 8, 4, 2 and 1 in place. Slot c is written only after
        // slots 2c and 2c + 1 were read for it, so no unread value is lost.
        return corners[0];
    }
};

} // namespace Halvenmark::Fwd::Test
