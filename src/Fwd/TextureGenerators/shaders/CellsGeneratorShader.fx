// Cells: one feature point jittered by the lattice hash in every cell of a
// lattice of CELLSCALE cells per unit; the value is the soft minimum of the
// distances to the points of the 25 (2D) or 27 (3D) cells around the pixel's
// cell, -ln(sum exp(-H d)) / H. With WRAPMODE the lattice repeats every 2S
// cells.
#include "GeneratorRandom.h"
#include "GeneratorPalette.h"

float3 CellScale : CELLSCALE = float3(10, 10, 10);
float Hardness : HARDNESS = 10;
float4 PlasmaColour : PLASMACOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;
int WrapMode : WRAPMODE = 0;

// floor(fmod(c + S + 1, 2S)) - S - 1 with fmod keeping the sign of its
// first argument, truncated to an integer.
int CellsWrap(int c, float s)
{
    float a = float(c) + s + 1.0;
    float b = 2.0 * s;
    float m = a - b * trunc(a / b);
    return int(floor(m) - s - 1.0);
}

int2 CellsWrap2(int2 c)
{
    if (WrapMode == 0)
        return c;
    return int2(CellsWrap(c.x, CellScale.x), CellsWrap(c.y, CellScale.y));
}

int3 CellsWrap3(int3 c)
{
    if (WrapMode == 0)
        return c;
    return int3(CellsWrap(c.x, CellScale.x), CellsWrap(c.y, CellScale.y), CellsWrap(c.z, CellScale.z));
}

// The soft minimum of the distances, taken relative to the nearest one so
// that hard settings far from every point neither underflow the sum nor
// give an infinite value; the same number as the plain sum otherwise.
float CellsSoftMinimum(float d[27], int count)
{
    float nearest = d[0];
    for (int k = 1; k < count; ++k)
        nearest = min(nearest, d[k]);
    float sum = 0.0;
    for (int k = 0; k < count; ++k)
        sum += exp(-Hardness * (d[k] - nearest));
    return nearest - log(sum) / Hardness;
}

float4 CellsPS2D(GeneratorPixel2D i) : SV_Target
{
    float2 p = float2(2.0 * i.uv.x * NoiseAspect.x - 1.0, 2.0 * i.uv.y * NoiseAspect.y - 1.0);
    float2 s = GeneratorPatternPoint(p).xy * CellScale.xy;
    float2 cell = floor(s);
    float2 f = s - cell;
    float d[27];
    int k = 0;
    [unroll] for (int j = -2; j <= 2; ++j)
    {
        [unroll] for (int x = -2; x <= 2; ++x)
        {
            int2 c = CellsWrap2(int2(cell) + int2(x, j));
            float2 o = float2(x, j) + float2(GeneratorHashUnit(c.y * 133791 + c.x * 8257),
                                             GeneratorHashUnit(c.y * 2139121 + c.x * 98133));
            d[k++] = length(f - o);
        }
    }
    d[25] = d[0];
    d[26] = d[0];
    return GeneratorPaletteStage(CellsSoftMinimum(d, 25), PlasmaColour, BlendAmount);
}

float4 CellsPS3D(GeneratorPixel3D i) : SV_Target
{
    float3 p = 2.0 * i.uvw * NoiseAspect - 1.0;
    float3 s = GeneratorPatternPoint3D(p).xyz * CellScale;
    float3 cell = floor(s);
    float3 f = s - cell;
    float d[27];
    int k = 0;
    [unroll] for (int l = -1; l <= 1; ++l)
    {
        [unroll] for (int j = -1; j <= 1; ++j)
        {
            [unroll] for (int x = -1; x <= 1; ++x)
            {
                int3 c = CellsWrap3(int3(cell) + int3(x, j, l));
                float3 o = float3(x, j, l) +
                           float3(GeneratorHashUnit(c.z * 1312381 + c.y * 133791 + c.x * 8257),
                                  GeneratorHashUnit(c.y * 2139121 + c.z * 776123 + c.x * 98133),
                                  GeneratorHashUnit(c.z * 12385 + c.y * 139117 + c.x * 14137));
                d[k++] = length(f - o);
            }
        }
    }
    return GeneratorPaletteStage(CellsSoftMinimum(d, 27), PlasmaColour, BlendAmount);
}

technique11 EmitCells2D { GENERATOR_PASS_2D(CellsPS2D) }
technique11 EmitCells3D { GENERATOR_PASS_3D(CellsPS3D) }
