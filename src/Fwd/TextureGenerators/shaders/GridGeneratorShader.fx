// Grid: about twenty cells across the longer side of the image before the
// transform; full value inside the cells, 1 - contrast on their borders.
#include "GeneratorCommon.h"

float GridLineWidth : GRIDLINEWIDTH = 0.1;
float Contrast : CONTRAST = 1;
float Hardness : HARDNESS = 1;
float4 GridColour : GRIDCOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;
int GridDimension : GRIDDIMENSION = 0;
int InvertGrid : INVERTGRID = 0;

// 1 in a cell's interior, 0 on its border, per axis.
float3 GridCellTerms(float3 q)
{
    float3 e = 2.0 * frac(q) - 1.0;
    float w = max(GridLineWidth, 0.000001);
    return saturate((Hardness / w) * ((1.0 - w) - abs(e)));
}

float4 GridColourOf(float m)
{
    float v = 1.0 - Contrast * (1.0 - m);
    if (InvertGrid != 0)
        v = 1.0 - v;
    return GeneratorColourStage(v, GridColour, BlendAmount);
}

float4 GridPS2D(GeneratorPixel2D i) : SV_Target
{
    float2 p = float2(20.0 * i.uv.x * NoiseAspect.x - 1.0, 20.0 * i.uv.y * NoiseAspect.y - 1.0);
    float3 l = GridCellTerms(float3(GeneratorPatternPoint(p).xy, 0.0));
    if (GridDimension < 2)
        l.y = 1.0;
    return GridColourOf(min(l.x, l.y));
}

float4 GridPS3D(GeneratorPixel3D i) : SV_Target
{
    float3 p = 20.0 * i.uvw * NoiseAspect - 1.0;
    float3 l = GridCellTerms(GeneratorPatternPoint3D(p).xyz);
    if (GridDimension < 2)
        l.y = 1.0;
    if (GridDimension < 3)
        l.z = 1.0;
    return GridColourOf(min(min(l.x, l.y), l.z));
}

technique11 EmitGrid2D { GENERATOR_PASS_2D(GridPS2D) }
technique11 EmitGrid3D { GENERATOR_PASS_3D(GridPS3D) }
