// The build of the triangle octree's one level: the linked objects'
// triangles gathered into grid space (the box's cube -1..1 mapped to
// 0..1), the triangles each cell's bounds touch counted, every cell that
// lists any given a range of the shared index list and its texel in the
// cell textures, then the lists filled. A cell is a brick of one cell, so
// the brick index volume holds the cell's texel, or the empty mark.

#include "TriangleOctreeDefs.h"

static const uint kEmptyCell = 0xffffffffu;
// A triangle's bounds grow by this (grid units) before they are mapped to
// cells, so a triangle lying on a cell face is listed on both sides.
static const float kCellPadding = 0.0005;

uint TriOffset : TRIOFFSET;
uint NumTriangles : NUMTRIANGLES;
uint ObjectIndex : OBJECTINDEX;
uint PositionCount : POSITIONCOUNT;
uint IndexCount : INDEXCOUNT;
uint GridSize : BASEOCTREELEVELSIZE;
uint IndexCapacity : CELLINDEXCAPACITY;
float4x4 ObjWorld : OBJWORLD;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;

StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<uint> IndexBuffer : INDEXBUFFER;
RWStructuredBuffer<TriangleData> RWTriangleBuffer : RWTRIANGLEBUFFER;
StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
RWTexture3D<uint> RWCellCountVolume : RWCELLCOUNTVOLUME;
Texture3D<uint> CellCountVolume : CELLCOUNTVOLUME;
RWTexture3D<uint> RWBrickIndexTexture : RWBRICKINDEXTEXTURE;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
RWTexture2D<uint> RWCellTriangleOffsetTexture : RWCELLTRIANGLEOFFSETTEXTURE;
RWTexture2D<uint> RWCellTriangleCountTexture : RWCELLTRIANGLECOUNTTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;
RWStructuredBuffer<uint> RWCellTriangleIndexBuffer : RWCELLTRIANGLEINDEXBUFFER;

float3 Vertex(uint corner)
{
    const uint index = corner < IndexCount ? IndexBuffer[corner] : 0u;
    return index < PositionCount ? PositionBuffer[index].xyz : float3(0.0, 0.0, 0.0);
}

float3 ToGrid(float3 local)
{
    const float3 world = mul(float4(local, 1.0), ObjWorld).xyz;
    return mul(float4(world, 1.0), WorldToGridTransform).xyz;
}

uint PackNormal(float3 n)
{
    const uint3 q = uint3(saturate(n * 0.5 + 0.5) * 255.0 + 0.5);
    return q.x | (q.y << 8) | (q.z << 16);
}

[numthreads(64, 1, 1)]
void GatherTrianglesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles)
        return;
    TriangleData t;
    t.m_v0 = ToGrid(Vertex(id.x * 3 + 0));
    t.m_v1 = ToGrid(Vertex(id.x * 3 + 1));
    t.m_v2 = ToGrid(Vertex(id.x * 3 + 2));
    t.m_uv0 = float2(0.0, 0.0);
    t.m_uv1 = float2(0.0, 0.0);
    t.m_uv2 = float2(0.0, 0.0);
    t.m_materialIndex = 0;
    t.m_objectTriangleIndex = (ObjectIndex << 20) | (id.x & 0xFFFFFu);
    t.m_colour0 = 0xffffffffu;
    t.m_colour1 = 0xffffffffu;
    t.m_colour2 = 0xffffffffu;
    // The corners take the face normal: the build reads positions only.
    const float3 face = cross(t.m_v1 - t.m_v0, t.m_v2 - t.m_v0);
    const float area = length(face);
    const uint normal = PackNormal(area > 0.0 ? face / area : float3(0.0, 0.0, 1.0));
    t.m_normal0 = normal;
    t.m_normal1 = normal;
    t.m_normal2 = normal;
    t.m_objectIndex = ObjectIndex;
    RWTriangleBuffer[TriOffset + id.x] = t;
}

// The inclusive cell range of a triangle's padded bounds; false when the
// bounds miss the grid or a corner is not a number.
bool CellRange(TriangleData t, out uint3 first, out uint3 last)
{
    const float3 lo = min(t.m_v0, min(t.m_v1, t.m_v2)) - kCellPadding;
    const float3 hi = max(t.m_v0, max(t.m_v1, t.m_v2)) + kCellPadding;
    first = uint3(0, 0, 0);
    last = uint3(0, 0, 0);
    // Written so that a NaN corner fails too.
    if (!(all(hi >= 0.0) && all(lo <= 1.0)))
        return false;
    const float size = (float)GridSize;
    first = (uint3)clamp(floor(lo * size), 0.0, size - 1.0);
    last = (uint3)clamp(floor(hi * size), 0.0, size - 1.0);
    return true;
}

[numthreads(64, 1, 1)]
void CountCellTrianglesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles)
        return;
    uint3 first, last;
    if (!CellRange(TriangleBuffer[id.x], first, last))
        return;
    for (uint z = first.z; z <= last.z; ++z)
        for (uint y = first.y; y <= last.y; ++y)
            for (uint x = first.x; x <= last.x; ++x)
                InterlockedAdd(RWCellCountVolume[uint3(x, y, z)], 1u);
}

// The texel of a cell in the cell textures: z slices laid side by side.
uint2 CellTexel(uint3 cell)
{
    return uint2(cell.x + cell.z * GridSize, cell.y);
}

[numthreads(4, 4, 4)]
void AllocateCellsCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= GridSize))
        return;
    const uint count = CellCountVolume[id];
    const uint2 texel = CellTexel(id);
    uint offset = 0;
    if (count > 0)
    {
        InterlockedAdd(RWCounterBuffer[0], count, offset);
        InterlockedAdd(RWCounterBuffer[1], 1u);
    }
    RWCellTriangleOffsetTexture[texel] = offset;
    RWCellTriangleCountTexture[texel] = count;
    RWBrickIndexTexture[id] = count > 0 ? (texel.x | (texel.y << 16)) : kEmptyCell;
}

[numthreads(64, 1, 1)]
void AssignCellTrianglesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles)
        return;
    uint3 first, last;
    if (!CellRange(TriangleBuffer[id.x], first, last))
        return;
    for (uint z = first.z; z <= last.z; ++z)
        for (uint y = first.y; y <= last.y; ++y)
            for (uint x = first.x; x <= last.x; ++x)
            {
                const uint3 cell = uint3(x, y, z);
                uint slot;
                InterlockedAdd(RWCellCountVolume[cell], 1u, slot);
                const uint entry = CellTriangleOffsetTexture[CellTexel(cell)] + slot;
                if (entry < IndexCapacity)
                    RWCellTriangleIndexBuffer[entry] = id.x;
            }
}

technique11 GatherTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GatherTrianglesCS())); }
}

technique11 CountCellTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CountCellTrianglesCS())); }
}

technique11 AllocateCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AllocateCellsCS())); }
}

technique11 AssignCellTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AssignCellTrianglesCS())); }
}
