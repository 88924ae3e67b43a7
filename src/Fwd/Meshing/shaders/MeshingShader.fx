// The mesh generator root's template. The graph's generated code goes in
// front of this text and defines EvaluateDistanceFieldLinear over world
// positions; alone, the field is a sphere of radius 0.5 around the origin.
//
// The passes extract the zero surface as an indexed mesh by a sparse search
// over the grid cube -1..1 (placed in the world by GridToWorldTransform):
// base cells near the surface are listed, their 4 x 4 x 4 children near the
// surface are listed, and each listed child's 4 x 4 x 4 voxels make one
// vertex per crossed edge and their marching-cubes triangles over those
// shared vertices. Then per-vertex passes: colours and texture coordinates,
// neighbour lists, smoothing (plain or projected back onto the surface) and
// normals.
//
// Cell positions are packed x | y << 8 | z << 16. One group per listed cell
// runs on arguments folded into rows past one axis; every such pass folds
// the listed count the same way to find its own entry.

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "FastPerlinShader.h"

#ifndef USE_GENERATED_SHADER
uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;
float DistanceScale : DISTANCESCALE;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;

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

#define MESH_NO_ENTRY 0xFFFFFFFF
#define MESH_MAX_GROUPS_PER_AXIS 65535
#define MESH_MAX_PER_VERTEX_ELEMENTS 4194304
#define MESH_LIST_SLOTS 16
#define MESH_SEAL_INSET 0.02
#define MESH_EDGE_EPSILON 0.00001

float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
int SealBoundaries : SEALBOUNDARIES;
float GridCellRadius : GRIDCELLRADIUS;
uint GridWidth : GRIDWIDTH;
uint GridHeight : GRIDHEIGHT;
uint GridDepth : GRIDDEPTH;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
uint BaseGridWidth : BASEGRIDWIDTH;
uint BaseGridHeight : BASEGRIDHEIGHT;
uint BaseGridDepth : BASEGRIDDEPTH;
uint MaxVertices : MAXVERTICES;
uint MaxTriangles : MAXTRIANGLES;
uint WriteColours : GENERATECOLOURS;
uint WriteUvs : GENERATEUVS;
float SmoothingWeight : SMOOTHINGWEIGHT;
float DistanceFieldNormalEpsilon : DISTANCEFIELDNORMALEPSILON;

// Each pass binds at most six unordered views; the registers are shared by
// views no pass binds together.
Texture3D<uint> GridCellIndexTexture : GRIDCELLINDEXTEXTURE;
RWTexture3D<uint> RWGridCellIndexTexture : RWGRIDCELLINDEXTEXTURE : register(u1);
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER : register(u0);
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;
RWStructuredBuffer<uint> RWCellListIndexBuffer : RWCELLLISTINDEXBUFFER : register(u2);
StructuredBuffer<uint> CellListIndexBuffer : CELLLISTINDEXBUFFER;
ByteAddressBuffer CellCountBuffer : CELLCOUNTBUFFER;
Texture2D<uint> TriangleCountLookupTexture : TRIANGLECOUNTLOOKUPTEXTURE;
Texture2D<uint4> EdgeLookupTable : EDGELOOKUPTABLE;
StructuredBuffer<uint> CellEdgeIndexBuffer : CELLEDGEINDEXBUFFER;
StructuredBuffer<uint> CellVertexOffsetBuffer : CELLVERTEXOFFSETBUFFER;
RWStructuredBuffer<uint> RWCellVertexOffsetBuffer : RWCELLVERTEXOFFSETBUFFER : register(u5);
StructuredBuffer<uint> VertexCountBuffer : VERTEXCOUNTBUFFER;
RWStructuredBuffer<uint> RWVertexCountBuffer : RWVERTEXCOUNTBUFFER : register(u3);
StructuredBuffer<uint> TriangleCountBuffer : TRIANGLECOUNTBUFFER;
RWStructuredBuffer<uint> RWTriangleCountBuffer : RWTRIANGLECOUNTBUFFER : register(u0);
StructuredBuffer<float4> VertexPositionBuffer : VERTEXPOSITIONBUFFER;
RWStructuredBuffer<float4> RWVertexPositionBuffer : RWVERTEXPOSITIONBUFFER : register(u4);
RWStructuredBuffer<float4> RWVertexNormalBuffer : RWVERTEXNORMALBUFFER : register(u5);
RWStructuredBuffer<uint> RWVertexColourBuffer : RWVERTEXCOLOURBUFFER : register(u0);
RWStructuredBuffer<float2> RWVertexUvBuffer : RWVERTEXUVBUFFER : register(u1);
StructuredBuffer<uint> VertexIndexCountBuffer : VERTEXINDEXCOUNTBUFFER;
StructuredBuffer<uint> VertexIndexBuffer : VERTEXINDEXBUFFER;
RWStructuredBuffer<uint> RWVertexIndexCountBuffer : RWVERTEXINDEXCOUNTBUFFER : register(u2);
RWStructuredBuffer<uint> RWVertexIndexBuffer : RWVERTEXINDEXBUFFER : register(u3);
RWByteAddressBuffer RWTriangleIndexBuffer : RWTRIANGLEINDEXBUFFER : register(u1);
ByteAddressBuffer TriangleIndexBuffer : TRIANGLEINDEXBUFFER;
RWStructuredBuffer<uint> RWTriangleIndexStructuredBuffer : RWTRIANGLEINDEXSTRUCTUREDBUFFER : register(u4);

// ---- The field --------------------------------------------------------------

// The box distance in the grid transform's frame: the cube -1..1 mapped by
// the transform, measured along its own axes.
float BoxDistance(float3 p)
{
    const float3 a0 = GridToWorldTransform[0].xyz;
    const float3 a1 = GridToWorldTransform[1].xyz;
    const float3 a2 = GridToWorldTransform[2].xyz;
    const float3 local = p - GridToWorldTransform[3].xyz;
    const float3 lengths = float3(length(a0), length(a1), length(a2));
    const float3 q = float3(dot(local, a0), dot(local, a1), dot(local, a2)) / max(lengths, 1e-20);
    const float3 b = abs(q) - lengths;
    return max(max(b.x, b.y), b.z);
}

// The surface the passes mesh: the graph's field, closed just inside the
// box when sealing is on.
float SurfaceDistance(float3 worldPosition)
{
    float d = EvaluateDistanceFieldLinear(worldPosition);
    if (SealBoundaries != 0)
        d = max(d, BoxDistance(worldPosition) + MESH_SEAL_INSET);
    return d;
}

float3 GridToWorld(float3 p)
{
    return mul(float4(p, 1.0), GridToWorldTransform).xyz;
}

// Centre of cell c of the current grid, in grid space.
float3 CellCentre(uint3 c)
{
    return (float3(c) + 0.5) * InvGridSize * 2.0 - 1.0;
}

uint PackCell(uint3 c)
{
    return (c.x & 0xFF) | ((c.y & 0xFF) << 8) | ((c.z & 0xFF) << 16);
}

uint3 UnpackCell(uint packed)
{
    return uint3(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
}

// The x extent of a folded dispatch of `groups` groups.
uint FoldedGroupsX(uint groups)
{
    while (groups > MESH_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

// The listed cell a group of a one-group-per-cell pass takes; false past the
// list (the groups the folding adds) or past the dispatch bound.
bool ListedEntry(uint3 group, out uint entry, out uint count)
{
    count = min(CellCountBuffer.Load(0), MESH_MAX_PER_VERTEX_ELEMENTS);
    entry = group.y * FoldedGroupsX(count) + group.x;
    return entry < count;
}

// The vertex a thread of a per-vertex pass takes; false past the counted,
// stored vertices.
bool PerVertexIndex(uint3 group, uint thread, out uint v)
{
    const uint count = min(min(VertexCountBuffer[0], MESH_MAX_PER_VERTEX_ELEMENTS), MaxVertices);
    const uint groups = (count + 63) / 64;
    v = (group.y * FoldedGroupsX(groups) + group.x) * 64 + thread;
    return v < count;
}

// ---- Levels 0 and 1 ---------------------------------------------------------

bool InsideGrid(uint3 c)
{
    return c.x < GridWidth && c.y < GridHeight && c.z < GridDepth;
}

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldLevel0(uint3 c : SV_DispatchThreadID)
{
    // Whole groups of four cover the grid; cells past it stay unlisted.
    if (!InsideGrid(c))
        return;
    const float d = SurfaceDistance(GridToWorld(CellCentre(c)));
    uint index = MESH_NO_ENTRY;
    if (abs(d) < GridCellRadius)
    {
        index = RWCellIndexBuffer.IncrementCounter();
        RWCellIndexBuffer[index] = PackCell(c);
    }
    RWGridCellIndexTexture[c] = index;
}

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldLevelN(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    uint entry, count;
    if (!ListedEntry(group, entry, count))
        return;
    const uint3 c = UnpackCell(CellIndexBuffer[entry]) * 4 + t;
    const float d = SurfaceDistance(GridToWorld(CellCentre(c)));
    uint index = MESH_NO_ENTRY;
    if (InsideGrid(c) && abs(d) < GridCellRadius)
    {
        index = RWCellIndexBuffer.IncrementCounter();
        RWCellIndexBuffer[index] = PackCell(c);
    }
    RWCellListIndexBuffer[entry * 64 + t.x + 4 * t.y + 16 * t.z] = index;
}

// ---- Vertices ---------------------------------------------------------------

groupshared float s_samples[125];
groupshared uint s_voxelVertices[64];
groupshared uint s_voxelOffsets[64];
groupshared uint s_cellBlock;

uint SampleIndex(uint3 p)
{
    return p.x + 5 * p.y + 25 * p.z;
}

bool EdgeHasVertex(float d0, float d1)
{
    return (d0 < MESH_EDGE_EPSILON && d1 >= -MESH_EDGE_EPSILON) || (d0 >= -MESH_EDGE_EPSILON && d1 < MESH_EDGE_EPSILON);
}

static const uint3 kCorners[8] = {uint3(0, 0, 0), uint3(1, 0, 0), uint3(1, 1, 0), uint3(0, 1, 0),
                                  uint3(0, 0, 1), uint3(1, 0, 1), uint3(1, 1, 1), uint3(0, 1, 1)};

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldVertices(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID, uint flatIndex : SV_GroupIndex)
{
    uint entry, count;
    const bool listed = ListedEntry(group, entry, count);
    const uint3 firstVoxel = listed ? UnpackCell(CellIndexBuffer[entry]) * 4 : uint3(0, 0, 0);
    for (uint i = flatIndex; i < 125; i += 64)
    {
        const uint3 s = uint3(i % 5, (i / 5) % 5, i / 25);
        s_samples[i] = listed ? SurfaceDistance(GridToWorld(CellCentre(firstVoxel + s))) : 1.0;
    }
    GroupMemoryBarrierWithGroupSync();

    uint mask = 0;
    [unroll] for (uint k = 0; k < 8; ++k)
        if (s_samples[SampleIndex(t + kCorners[k])] <= 0.0)
            mask |= 1u << k;
    const float d0 = s_samples[SampleIndex(t)];
    const float3 ahead = float3(s_samples[SampleIndex(t + uint3(1, 0, 0))], s_samples[SampleIndex(t + uint3(0, 1, 0))],
                                s_samples[SampleIndex(t + uint3(0, 0, 1))]);
    uint bits = 0;
    [unroll] for (uint a = 0; a < 3; ++a)
        if (EdgeHasVertex(d0, ahead[a]))
            bits |= 1u << a;
    s_voxelVertices[flatIndex] = countbits(bits);
    GroupMemoryBarrierWithGroupSync();

    if (flatIndex == 0)
    {
        uint total = 0;
        for (uint v = 0; v < 64; ++v)
        {
            s_voxelOffsets[v] = total;
            total += s_voxelVertices[v];
        }
        uint start = 0;
        if (total > 0 && listed)
            InterlockedAdd(RWVertexCountBuffer[0], total, start);
        s_cellBlock = start;
        if (listed)
            RWCellVertexOffsetBuffer[entry] = total > 0 ? start : 0;
    }
    GroupMemoryBarrierWithGroupSync();
    if (!listed)
        return;

    const float3 centre = CellCentre(firstVoxel + t);
    uint next = s_cellBlock + s_voxelOffsets[flatIndex];
    [unroll] for (uint e = 0; e < 3; ++e)
    {
        if ((bits & (1u << e)) == 0)
            continue;
        const float along = -d0 / (ahead[e] - d0);
        float3 p = centre;
        p[e] += (abs(ahead[e] - d0) > 1e-20 ? along : 0.0) * 2.0 * InvGridSize[e];
        if (next < MaxVertices)
            RWVertexPositionBuffer[next] = float4(p, 1.0);
        ++next;
    }
    const uint voxel = t.x | (t.y << 2) | (t.z << 4);
    RWCellIndexBuffer[entry * 64 + voxel] = mask | (bits << 8) | (s_voxelOffsets[flatIndex] << 16);
}

// ---- Triangles --------------------------------------------------------------

groupshared uint s_words[125];
groupshared uint s_bases[125];
groupshared uint s_triangleCounts[64];
groupshared uint s_triangleOffsets[64];
groupshared uint s_triangleBlock;

// The level-1 list entry of a level-1 cell, or MESH_NO_ENTRY when its base
// cell lies outside the base grid or either level did not list it.
uint FindLevel1Entry(uint3 cell)
{
    const uint3 base = cell / 4;
    if (base.x >= BaseGridWidth || base.y >= BaseGridHeight || base.z >= BaseGridDepth)
        return MESH_NO_ENTRY;
    const uint parent = GridCellIndexTexture.Load(int4(base, 0));
    if (parent == MESH_NO_ENTRY)
        return MESH_NO_ENTRY;
    const uint3 local = cell - base * 4;
    return CellListIndexBuffer[parent * 64 + local.x + 4 * local.y + 16 * local.z];
}

[numthreads(4, 4, 4)]
void CS_GenerateDistanceFieldTriangles(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID, uint flatIndex : SV_GroupIndex)
{
    uint entry, count;
    const bool listed = ListedEntry(group, entry, count);
    const uint3 cell = listed ? UnpackCell(CellIndexBuffer[entry]) : uint3(0, 0, 0);
    for (uint i = flatIndex; i < 125; i += 64)
    {
        const uint3 s = uint3(i % 5, (i / 5) % 5, i / 25);
        const uint3 overflowStep = uint3(s.x >> 2, s.y >> 2, s.z >> 2);
        const uint owner = (overflowStep.x | overflowStep.y | overflowStep.z) != 0 ? FindLevel1Entry(cell + overflowStep) : entry;
        const uint3 local = s & 3;
        if (!listed || owner == MESH_NO_ENTRY)
        {
            s_words[i] = MESH_NO_ENTRY;
            s_bases[i] = 0;
        }
        else
        {
            s_words[i] = CellEdgeIndexBuffer[owner * 64 + (local.x | (local.y << 2) | (local.z << 4))];
            s_bases[i] = CellVertexOffsetBuffer[owner];
        }
    }
    GroupMemoryBarrierWithGroupSync();

    const uint own = s_words[SampleIndex(t)];
    const uint mask = own == MESH_NO_ENTRY ? 0 : (own & 0xFF);
    const uint triangles = listed ? TriangleCountLookupTexture.Load(int3(mask, 0, 0)) : 0;
    s_triangleCounts[flatIndex] = triangles;
    GroupMemoryBarrierWithGroupSync();
    if (flatIndex == 0)
    {
        uint total = 0;
        for (uint v = 0; v < 64; ++v)
        {
            s_triangleOffsets[v] = total;
            total += s_triangleCounts[v];
        }
        uint start = 0;
        if (total > 0)
            InterlockedAdd(RWTriangleCountBuffer[0], total, start);
        s_triangleBlock = start;
    }
    GroupMemoryBarrierWithGroupSync();

    for (uint tri = 0; tri < triangles; ++tri)
    {
        uint indices[3];
        bool complete = true;
        [unroll] for (uint k = 0; k < 3; ++k)
        {
            const uint4 edge = EdgeLookupTable.Load(int3(3 * tri + k, mask, 0));
            const uint sampleIndex = SampleIndex(t + edge.xyz);
            const uint word = s_words[sampleIndex];
            const uint axisBit = 1u << edge.w;
            if (word == MESH_NO_ENTRY || ((word >> 8) & axisBit) == 0)
            {
                complete = false;
                indices[k] = 0;
                continue;
            }
            const uint lower = (word >> 8) & (axisBit - 1);
            indices[k] = s_bases[sampleIndex] + (word >> 16) + countbits(lower);
        }
        if (!complete)
        {
            indices[0] = 0;
            indices[1] = 0;
            indices[2] = 0;
        }
        const uint index = s_triangleBlock + s_triangleOffsets[flatIndex] + tri;
        if (index >= MaxTriangles)
            continue;
        // Stored in reverse order, for the winding the draw culls by.
        [unroll] for (uint j = 0; j < 3; ++j)
        {
            RWTriangleIndexBuffer.Store((index * 3 + j) * 4, indices[2 - j]);
            RWTriangleIndexStructuredBuffer[index * 3 + j] = indices[2 - j];
        }
        if (!complete || indices[0] == indices[1] || indices[1] == indices[2] || indices[0] == indices[2])
            continue;
        [unroll] for (uint m = 0; m < 3; ++m)
        {
            const uint v = indices[m];
            if (v >= MaxVertices)
                continue;
            uint slot;
            InterlockedAdd(RWVertexIndexCountBuffer[v], 1u, slot);
            if (slot < MESH_LIST_SLOTS)
                RWVertexIndexBuffer[v * MESH_LIST_SLOTS + slot] = index;
        }
    }
}

// ---- Per-vertex passes ------------------------------------------------------

uint PackColour(float4 colour)
{
    const uint4 c = uint4(saturate(colour) * 255.0);
    return c.x | (c.y << 8) | (c.z << 16) | (c.w << 24);
}

[numthreads(64, 1, 1)]
void CS_GenerateColoursAndUvs(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint v;
    if (!PerVertexIndex(group, thread, v))
        return;
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    float2 uv = float2(0.0, 0.0);
    EvaluateDistanceFieldLinear(GridToWorld(VertexPositionBuffer[v].xyz), colour, uv);
    if (WriteColours != 0)
        RWVertexColourBuffer[v] = PackColour(colour);
    if (WriteUvs != 0)
        RWVertexUvBuffer[v] = uv;
}

[numthreads(1, 1, 1)]
void CS_GenerateIndexCount()
{
    RWTriangleCountBuffer[0] = min(TriangleCountBuffer[0], MaxTriangles) * 3;
}

uint TriangleCorner(uint face, uint k)
{
    return TriangleIndexBuffer.Load((face * 3 + k) * 4);
}

[numthreads(64, 1, 1)]
void CS_PruneConnectedVertices(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint v;
    if (!PerVertexIndex(group, thread, v))
        return;
    const uint triangles = min(VertexIndexCountBuffer[v], MESH_LIST_SLOTS);
    uint found = 0;
    for (uint i = 0; i < triangles; ++i)
    {
        const uint face = VertexIndexBuffer[v * MESH_LIST_SLOTS + i];
        for (uint k = 0; k < 3; ++k)
        {
            const uint other = TriangleCorner(face, k);
            if (other == v || found >= MESH_LIST_SLOTS)
                continue;
            bool known = false;
            for (uint j = 0; j < found; ++j)
                known = known || RWVertexIndexBuffer[v * MESH_LIST_SLOTS + j] == other;
            if (!known)
            {
                RWVertexIndexBuffer[v * MESH_LIST_SLOTS + found] = other;
                ++found;
            }
        }
    }
    RWVertexIndexCountBuffer[v] = found;
}

[numthreads(64, 1, 1)]
void CS_SmoothConnectedVertices(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint v;
    if (!PerVertexIndex(group, thread, v))
        return;
    const float3 p0 = VertexPositionBuffer[v].xyz;
    const uint n = min(VertexIndexCountBuffer[v], MESH_LIST_SLOTS);
    float3 sum = 2.0 * p0;
    for (uint i = 0; i < n; ++i)
        sum += VertexPositionBuffer[VertexIndexBuffer[v * MESH_LIST_SLOTS + i]].xyz;
    RWVertexPositionBuffer[v] = float4(lerp(p0, sum / (2.0 + float(n)), SmoothingWeight), 1.0);
}

float3 FieldGradient(float3 worldPosition, float epsilon)
{
    const float3 dx = float3(epsilon, 0.0, 0.0), dy = float3(0.0, epsilon, 0.0), dz = float3(0.0, 0.0, epsilon);
    return float3(SurfaceDistance(worldPosition + dx) - SurfaceDistance(worldPosition - dx),
                  SurfaceDistance(worldPosition + dy) - SurfaceDistance(worldPosition - dy),
                  SurfaceDistance(worldPosition + dz) - SurfaceDistance(worldPosition - dz));
}

float3 SafeNormalise(float3 n)
{
    const float l = length(n);
    return l > 0.000001 ? n / l : float3(0.0, 1.0, 0.0);
}

[numthreads(64, 1, 1)]
void CS_SmoothConnectedVerticesHQ(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint v;
    if (!PerVertexIndex(group, thread, v))
        return;
    const float3 p0 = VertexPositionBuffer[v].xyz;
    const float3 n0 = RWVertexNormalBuffer[v].xyz;
    const uint n = min(VertexIndexCountBuffer[v], MESH_LIST_SLOTS);
    float3 offset = float3(0.0, 0.0, 0.0);
    float weights = 0.0;
    for (uint i = 0; i < n; ++i)
    {
        const uint k = VertexIndexBuffer[v * MESH_LIST_SLOTS + i];
        const float w = clamp(1.0 - dot(RWVertexNormalBuffer[k].xyz, n0), 0.1, 1.0);
        offset += w * (VertexPositionBuffer[k].xyz - p0);
        weights += w;
    }
    float3 p = weights > 0.00001 ? p0 + 0.5 * offset / weights : p0;
    float3 world = GridToWorld(p);
    const float d = SurfaceDistance(world);
    world -= d * SafeNormalise(FieldGradient(world, 0.001));
    p = mul(float4(world, 1.0), WorldToGridTransform).xyz;
    RWVertexPositionBuffer[v] = float4(lerp(p0, p, SmoothingWeight), 1.0);
}

[numthreads(64, 1, 1)]
void CS_GenerateDistanceFieldVertexNormals(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint v;
    if (!PerVertexIndex(group, thread, v))
        return;
    const float3 world = GridToWorld(VertexPositionBuffer[v].xyz);
    RWVertexNormalBuffer[v] = float4(SafeNormalise(FieldGradient(world, DistanceFieldNormalEpsilon)), 0.0);
}

[numthreads(64, 1, 1)]
void CS_GenerateMeshNormals(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint v;
    if (!PerVertexIndex(group, thread, v))
        return;
    const uint triangles = min(VertexIndexCountBuffer[v], MESH_LIST_SLOTS);
    float3 sum = float3(0.0, 0.0, 0.0);
    for (uint i = 0; i < triangles; ++i)
    {
        const uint face = VertexIndexBuffer[v * MESH_LIST_SLOTS + i];
        const uint ia = TriangleCorner(face, 0), ib = TriangleCorner(face, 1), ic = TriangleCorner(face, 2);
        if (ia == ib || ib == ic || ia == ic)
            continue;
        const float3 a = VertexPositionBuffer[ia].xyz, b = VertexPositionBuffer[ib].xyz,
                     c = VertexPositionBuffer[ic].xyz;
        const float area = length(cross(b - a, c - a));
        const float3 unit = SafeNormalise(cross(SafeNormalise(b - a), SafeNormalise(c - a)));
        sum += area * unit;
    }
    RWVertexNormalBuffer[v] = float4(SafeNormalise(sum), 0.0);
}

technique11 GenerateDistanceFieldLevel0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldLevel0())); }
}
technique11 GenerateDistanceFieldLevelN
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldLevelN())); }
}
technique11 GenerateDistanceFieldVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldVertices())); }
}
technique11 GenerateDistanceFieldTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldTriangles())); }
}
technique11 GenerateColoursAndUvs
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateColoursAndUvs())); }
}
technique11 GenerateIndexCount
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateIndexCount())); }
}
technique11 PruneConnectedVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_PruneConnectedVertices())); }
}
technique11 SmoothConnectedVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_SmoothConnectedVertices())); }
}
technique11 SmoothConnectedVerticesHQ
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_SmoothConnectedVerticesHQ())); }
}
technique11 GenerateDistanceFieldVertexNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateDistanceFieldVertexNormals())); }
}
technique11 GenerateMeshNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateMeshNormals())); }
}
