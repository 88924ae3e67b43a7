// Worley (cellular) noise: one feature point per unit cell, placed at the
// cell's centre plus a hashed offset scaled by the jitter (0 keeps the
// points on a regular lattice, 1 lets them roam the whole cell). Answers
// the distances to the nearest (x) and second-nearest (y) feature points,
// Euclidean or Manhattan. Integer hashes make the points identical on every
// device and on the CPU.
#ifndef HALVENMARK_WORLEY_NOISE_SHADER_H
#define HALVENMARK_WORLEY_NOISE_SHADER_H

#include "ShaderRandom.h"

// Three values in [0, 1) for a cell: the seed advances between them.
float3 WorleyCellRandom(int3 cell)
{
    uint h = HashUint3(asuint(cell));
    uint h1 = HashUint(h + 1u);
    uint h2 = HashUint(h + 2u);
    return float3(h >> 8, h1 >> 8, h2 >> 8) * (1.0 / 16777216.0);
}

float WorleyDistance(float3 offset, bool manhattan)
{
    return manhattan ? abs(offset.x) + abs(offset.y) + abs(offset.z) : length(offset);
}

// Keeps the two smallest distances in nearest.x <= nearest.y.
void WorleyKeep(inout float2 nearest, float d)
{
    if (d < nearest.x)
    {
        nearest.y = nearest.x;
        nearest.x = d;
    }
    else if (d < nearest.y)
    {
        nearest.y = d;
    }
}

float3 WorleyFeaturePoint(int3 cell, float jitter)
{
    return float3(cell) + 0.5 + (WorleyCellRandom(cell) - 0.5) * jitter;
}

// The search covers the 3 x 3 x 3 cells around the point's own; a feature
// point two cells away is rarely nearer, and then missed, a small error
// that keeps the cost at 27 cells.
float2 Worley3D(float3 p, float jitter, bool manhattan)
{
    int3 base = int3(floor(p));
    float2 nearest = float2(1e9, 1e9);
    for (int z = -1; z <= 1; ++z)
    {
        for (int y = -1; y <= 1; ++y)
        {
            for (int x = -1; x <= 1; ++x)
            {
                int3 cell = base + int3(x, y, z);
                WorleyKeep(nearest, WorleyDistance(WorleyFeaturePoint(cell, jitter) - p, manhattan));
            }
        }
    }
    return nearest;
}

// The same in the plane z = 0 of the 2D cell lattice.
float2 Worley2D(float2 p, float jitter, bool manhattan)
{
    int2 base = int2(floor(p));
    float2 nearest = float2(1e9, 1e9);
    for (int y = -1; y <= 1; ++y)
    {
        for (int x = -1; x <= 1; ++x)
        {
            int3 cell = int3(base + int2(x, y), 0);
            float3 feature = WorleyFeaturePoint(cell, jitter);
            WorleyKeep(nearest, WorleyDistance(float3(feature.xy - p, 0.0), manhattan));
        }
    }
    return nearest;
}

// The nearest feature point's cell, for colouring cells by id.
int3 Worley3DCell(float3 p, float jitter)
{
    int3 base = int3(floor(p));
    float best = 1e9;
    int3 bestCell = base;
    for (int z = -1; z <= 1; ++z)
    {
        for (int y = -1; y <= 1; ++y)
        {
            for (int x = -1; x <= 1; ++x)
            {
                int3 cell = base + int3(x, y, z);
                float3 offset = WorleyFeaturePoint(cell, jitter) - p;
                float d = dot(offset, offset);
                if (d < best)
                {
                    best = d;
                    bestCell = cell;
                }
            }
        }
    }
    return bestCell;
}

// The nearest distance with full jitter, and its fractal sum (first octave
// at amplitude 0.5).
float WorleyNearest(float3 p)
{
    return Worley3D(p, 1.0, false).x;
}

HM_DEFINE_OCTAVE_SUM(WorleyFbm, float3, WorleyNearest, 0.5, n)

#endif
