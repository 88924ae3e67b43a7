// The volume generator's template. The graph's generated code goes in
// front of this text and defines EvaluateDistanceFieldLinear; alone, the
// field is a sphere of radius 0.5 around the origin.
//
// The field is sampled into densities alpha(d) = saturate(-d x scale) in
// three levels. Level 0 has a thread per base cell; a cell whose density is
// the same over its whole extent (both ends of the distance range the cell
// radius allows) is uniform and stores exactly 0 or 1, any other cell is
// listed and stores a value in 0.01 .. 0.99. Level 1 has a group per listed
// base cell, a thread per child (4 x 4 x 4), with the same test; level 2 a
// group per listed level-1 cell, a thread per voxel. Cells on the border of
// the grid are never uniform inside, so a medium cut by the box still has
// its edge sampled finely.
//
// Grid space: cell i of a grid of N cells has its centre at
// ((i + 0.5) / N) x 2 - 1, placed in the world by World.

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

#define VOLUMETRIC_MAX_GROUPS_PER_AXIS 65535
#define VOLUMETRIC_MAX_LISTED_CELLS 4194304
#define VOLUMETRIC_NO_CELL 0xFFFFFFFF

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 ShadowWorld : SHADOWWORLD;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float GridCellRadius : GRIDCELLRADIUS;
float AlphaDistanceScale : ALPHADISTANCESCALE;

// The listed cells of a level, packed x | y << 8 | z << 16, with the hidden
// counter giving each its list index.
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER : register(u0);
// Per listed parent cell, its 64 children's list indices or NO_CELL.
RWStructuredBuffer<uint> RWCellListIndexBuffer : RWCELLLISTINDEXBUFFER : register(u1);
RWTexture3D<uint> RWGridCellIndexTexture : RWGRIDCELLINDEXTEXTURE : register(u2);
RWTexture3D<float> RWVolumeTexture : RWVOLUMETEXTURE : register(u3);
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;
StructuredBuffer<uint> CellListIndexBuffer : CELLLISTINDEXBUFFER;
Texture3D<uint> GridCellIndexTexture : GRIDCELLINDEXTEXTURE;
// The count of the list the groups were dispatched for (its first word).
ByteAddressBuffer CellCountBuffer : CELLCOUNTBUFFER;

float Alpha(float d)
{
    return saturate(-d * AlphaDistanceScale);
}

float DistanceAt(float3 gridPosition)
{
    return EvaluateDistanceFieldLinear(mul(float4(gridPosition, 1.0), World).xyz);
}

float3 CellCentre(uint3 cell)
{
    return ((float3(cell) + 0.5) * InvGridSize) * 2.0 - 1.0;
}

bool InsideGrid(uint3 cell)
{
    return cell.x < uint(GridWidth) && cell.y < uint(GridHeight) && cell.z < uint(GridDepth);
}

bool OnBorder(uint3 cell)
{
    return cell.x == 0 || cell.y == 0 || cell.z == 0 || cell.x + 1 == uint(GridWidth) ||
           cell.y + 1 == uint(GridHeight) || cell.z + 1 == uint(GridDepth);
}

uint PackCell(uint3 cell)
{
    return cell.x | (cell.y << 8) | (cell.z << 16);
}

uint3 UnpackCell(uint packed)
{
    return uint3(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff);
}

// The folded group layout the argument generator makes for a counted
// dispatch: the entry a group stands for, or NO_CELL past the count.
uint ListedEntry(uint3 group)
{
    const uint count = min(CellCountBuffer.Load(0), uint(VOLUMETRIC_MAX_LISTED_CELLS));
    uint rowGroups = count;
    while (rowGroups > VOLUMETRIC_MAX_GROUPS_PER_AXIS)
        rowGroups = (rowGroups + 1) / 2;
    const uint entry = group.y * rowGroups + group.x;
    return entry < count ? entry : VOLUMETRIC_NO_CELL;
}

// The density a cell stores, and whether it is listed for refinement.
float ClassifyCell(uint3 cell, float fullThreshold, float emptyThreshold, out bool listed)
{
    const float d = DistanceAt(CellCentre(cell));
    const float a0 = Alpha(d - GridCellRadius);
    const float a1 = Alpha(d + GridCellRadius);
    const bool full = min(a0, a1) > fullThreshold && !OnBorder(cell);
    const bool empty = max(a0, a1) < emptyThreshold;
    listed = !(full || empty);
    if (!listed)
        return d < 0.0 ? 1.0 : 0.0;
    return clamp((a0 + a1) * 0.5, 0.01, 0.99);
}

uint AppendCell(uint3 cell)
{
    const uint index = RWCellIndexBuffer.IncrementCounter();
    RWCellIndexBuffer[index] = PackCell(cell);
    return index;
}

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldLevel0(uint3 cell : SV_DispatchThreadID)
{
    if (!InsideGrid(cell))
        return;
    bool listed;
    RWVolumeTexture[cell] = ClassifyCell(cell, 0.99995, 0.00005, listed);
    // An if, not ?: (which evaluates both sides and would count every cell).
    uint index = VOLUMETRIC_NO_CELL;
    if (listed)
        index = AppendCell(cell);
    RWGridCellIndexTexture[cell] = index;
}

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldLevelN(uint3 group : SV_GroupID, uint3 child : SV_GroupThreadID)
{
    const uint entry = ListedEntry(group);
    if (entry == VOLUMETRIC_NO_CELL)
        return;
    const uint3 cell = UnpackCell(CellIndexBuffer[entry]) * 4 + child;
    const uint slot = entry * 64 + (child.z * 16 + child.y * 4 + child.x);
    if (!InsideGrid(cell))
    {
        RWCellListIndexBuffer[slot] = VOLUMETRIC_NO_CELL;
        return;
    }
    bool listed;
    RWVolumeTexture[cell] = ClassifyCell(cell, 0.9999, 0.00001, listed);
    uint index = VOLUMETRIC_NO_CELL;
    if (listed)
        index = AppendCell(cell);
    RWCellListIndexBuffer[slot] = index;
}

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldLevelLast(uint3 group : SV_GroupID, uint3 voxel : SV_GroupThreadID)
{
    const uint entry = ListedEntry(group);
    if (entry == VOLUMETRIC_NO_CELL)
        return;
    const uint3 cell = UnpackCell(CellIndexBuffer[entry]) * 4 + voxel;
    if (!InsideGrid(cell))
        return;
    RWVolumeTexture[cell] = Alpha(DistanceAt(CellCentre(cell)));
}

// A density volume in a light's frame: the voxel centre of the shadow grid
// placed in the world by ShadowWorld.
[numthreads(4, 4, 4)]
void CS_GenerateShadowDistanceField(uint3 cell : SV_DispatchThreadID)
{
    if (!InsideGrid(cell))
        return;
    const float3 world = mul(float4(CellCentre(cell), 1.0), ShadowWorld).xyz;
    RWVolumeTexture[cell] = Alpha(EvaluateDistanceFieldLinear(world));
}

technique11 GenerateDistanceFieldLevel0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldLevel0())); }
}

technique11 GenerateDistanceFieldLevelN
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldLevelN())); }
}

technique11 GenerateDistanceFieldLevelLast
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldLevelLast())); }
}

technique11 GenerateShadowDistanceField
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateShadowDistanceField())); }
}
