// The light propagation's template. The graph's generated code goes in
// front of this text and defines EvaluateDistanceFieldLinear; alone, the
// field is a sphere of radius 0.5 around the origin. One pass samples the
// field's distance, unconverted, at every voxel centre of the box: voxel i
// of N lies at ((i + 0.5) / N) x 2 - 1, placed in the world by GridToWorld.

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "FastPerlinShader.h"

#ifndef USE_GENERATED_SHADER
uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;
float DistanceScale : DISTANCESCALE;

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour, inout float2 closestObjectUv)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    closestObjectUv = float2(0.0, 0.0);
    return length(pos) - 0.5;
}

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    float2 uv;
    return EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);
}

float EvaluateDistanceFieldLinear(float3 pos)
{
    float4 colour;
    return EvaluateDistanceFieldLinear(pos, colour);
}
#endif

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 GridToWorld : GRIDTOWORLD;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float GridCellRadius : GRIDCELLRADIUS;
float AlphaDistanceScale : ALPHADISTANCESCALE;
// The family's cell lists; this template's pass reads none of them.
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER;
RWStructuredBuffer<uint> RWCellListIndexBuffer : RWCELLLISTINDEXBUFFER;
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;

RWTexture3D<float> RWVolumeTexture : RWVOLUMETEXTURE;

[numthreads(4, 4, 4)]
void CS_GenerateDistanceField(uint3 cell : SV_DispatchThreadID)
{
    if (cell.x >= uint(GridWidth) || cell.y >= uint(GridHeight) || cell.z >= uint(GridDepth))
        return;
    const float3 grid = ((float3(cell) + 0.5) * InvGridSize) * 2.0 - 1.0;
    RWVolumeTexture[cell] = EvaluateDistanceFieldLinear(mul(float4(grid, 1.0), GridToWorld).xyz);
}

technique11 GenerateDistanceField
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceField())); }
}
