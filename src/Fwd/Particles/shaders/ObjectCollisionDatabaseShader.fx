// The collision database of the objects linked to a node: their triangles
// in world space with centroid velocities, a uniform grid of per-cell
// triangle lists over their bounds, and a closest-point volume with two
// coarser levels. Users read the same grid mapping in their own effects.

#include "CollisionTriangles.h"

// Triangles whose box stays below this on every axis are too small to
// enter the bounds or the grid.
static const float kMinTriangleExtent = 0.0001;
// The bounds grow by this on every side, so a flat object still spans
// cells; a triangle's box grows by the second before it is mapped.
static const float kBoundsPadding = 0.005;
static const float kCellPadding = 0.002;
// Bounds are stored in thousandths of a unit.
static const float kBoundsScale = 1000.0;
static const float kNothingFound = 1000000.0;

uint TriOffset : TRIOFFSET;
uint NumTriangles : NUMTRIANGLES;
uint LevelSize : LEVELSIZE;
float TimeDelta : TIMEDELTA;
float4x4 ObjWorld : OBJWORLD;
float4x4 ObjPrevWorld : OBJPREVWORLD;

StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<uint> IndexBuffer : INDEXBUFFER;
RWStructuredBuffer<CollisionTriangle> RWTriBuffer : RWTRIBUFFER;
StructuredBuffer<CollisionTriangle> TriBuffer : TRIBUFFER;
RWStructuredBuffer<int> RWObjectBoundsBuffer : RWOBJECTBOUNDSBUFFER;
StructuredBuffer<int> ObjectBoundsBuffer : OBJECTBOUNDSBUFFER;
RWTexture3D<uint> RWTriangleCountBuffer : RWTRIANGLECOUNTBUFFER;
Texture3D<uint> TriangleCountBuffer : TRIANGLECOUNTBUFFER;
RWTexture3D<uint2> RWTriangleOffsetCountBuffer : RWTRIANGLEOFFSETCOUNTBUFFER;
Texture3D<uint2> TriangleOffsetCountBuffer : TRIANGLEOFFSETCOUNTBUFFER;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;
RWStructuredBuffer<uint> RWTriangleBuffer : RWTRIANGLEBUFFER;
StructuredBuffer<uint> TriangleIndexBuffer : TRIANGLEINDEXBUFFER;
// The elements the triangle index list holds; entries past it are dropped.
uint TriangleIndexCapacity : TRIANGLEINDEXCAPACITY;
// Elements of the gather inputs, so a stated count never reads past them.
uint PositionCount : POSITIONCOUNT;
uint IndexCount : INDEXCOUNT;
RWTexture3D<float4> RWClosestPointBuffer : RWCLOSESTPOINTBUFFER;
Texture3D<float4> ClosestPointBuffer : CLOSESTPOINTBUFFER;

groupshared int gs_min[3];
groupshared int gs_max[3];

float3 BoundsMin()
{
    return float3(ObjectBoundsBuffer[0], ObjectBoundsBuffer[1], ObjectBoundsBuffer[2]) / kBoundsScale;
}

float3 BoundsMax()
{
    return -float3(ObjectBoundsBuffer[3], ObjectBoundsBuffer[4], ObjectBoundsBuffer[5]) / kBoundsScale;
}

bool HasExtent(float3 lo, float3 hi)
{
    return any(hi - lo > kMinTriangleExtent);
}

float3 ToWorld(float3 p, float4x4 m)
{
    return mul(float4(p, 1.0), m).xyz;
}

float3 Vertex(uint index)
{
    return index < PositionCount ? PositionBuffer[index].xyz : float3(0, 0, 0);
}

uint Corner(uint i)
{
    return i < IndexCount ? IndexBuffer[i] : 0u;
}

[numthreads(64, 1, 1)]
void GatherTrianglesCS(uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex)
{
    if (index == 0)
    {
        gs_min[0] = 0x7FFFFFFF; gs_min[1] = 0x7FFFFFFF; gs_min[2] = 0x7FFFFFFF;
        gs_max[0] = -0x7FFFFFFF; gs_max[1] = -0x7FFFFFFF; gs_max[2] = -0x7FFFFFFF;
    }
    GroupMemoryBarrierWithGroupSync();
    if (id.x < NumTriangles)
    {
        float3 l0 = Vertex(Corner(id.x * 3 + 0));
        float3 l1 = Vertex(Corner(id.x * 3 + 1));
        float3 l2 = Vertex(Corner(id.x * 3 + 2));
        CollisionTriangle t;
        t.V0 = ToWorld(l0, ObjWorld);
        t.V1 = ToWorld(l1, ObjWorld);
        t.V2 = ToWorld(l2, ObjWorld);
        float3 middle = (l0 + l1 + l2) / 3.0;
        float3 velocity = (ToWorld(middle, ObjWorld) - ToWorld(middle, ObjPrevWorld)) / TimeDelta;
        if (length(velocity) < kMinTriangleExtent)
            velocity = float3(0.0001, 0, 0);
        t.Velocity = velocity;
        RWTriBuffer[TriOffset + id.x] = t;

        float3 lo = min(t.V0, min(t.V1, t.V2));
        float3 hi = max(t.V0, max(t.V1, t.V2));
        if (HasExtent(lo, hi))
        {
            int3 a = (int3)((lo - kBoundsPadding) * kBoundsScale);
            int3 b = (int3)((hi + kBoundsPadding) * kBoundsScale);
            InterlockedMin(gs_min[0], a.x); InterlockedMin(gs_min[1], a.y); InterlockedMin(gs_min[2], a.z);
            InterlockedMax(gs_max[0], b.x); InterlockedMax(gs_max[1], b.y); InterlockedMax(gs_max[2], b.z);
        }
    }
    GroupMemoryBarrierWithGroupSync();
    if (index == 0 && gs_min[0] != 0x7FFFFFFF)
    {
        InterlockedMin(RWObjectBoundsBuffer[0], gs_min[0]);
        InterlockedMin(RWObjectBoundsBuffer[1], gs_min[1]);
        InterlockedMin(RWObjectBoundsBuffer[2], gs_min[2]);
        InterlockedMin(RWObjectBoundsBuffer[3], -gs_max[0]);
        InterlockedMin(RWObjectBoundsBuffer[4], -gs_max[1]);
        InterlockedMin(RWObjectBoundsBuffer[5], -gs_max[2]);
    }
}

// The inclusive range of cells a triangle's padded box touches; false for
// triangles too small to enter the grid.
bool CellRange(CollisionTriangle t, out int3 first, out int3 last)
{
    float3 lo = min(t.V0, min(t.V1, t.V2));
    float3 hi = max(t.V0, max(t.V1, t.V2));
    first = int3(0, 0, 0);
    last = int3(-1, -1, -1);
    if (!HasExtent(lo, hi))
        return false;
    float3 bmin = BoundsMin();
    float3 extent = max(BoundsMax() - bmin, 1e-6);
    float size = (float)LevelSize;
    int top = (int)LevelSize - 1;
    first = clamp((int3)((lo - kCellPadding - bmin) / extent * size), 0, top);
    last = clamp((int3)((hi + kCellPadding - bmin) / extent * size), 0, top);
    return true;
}

[numthreads(64, 1, 1)]
void CountTrianglesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles)
        return;
    int3 first, last;
    if (!CellRange(TriBuffer[id.x], first, last))
        return;
    for (int z = first.z; z <= last.z; ++z)
        for (int y = first.y; y <= last.y; ++y)
            for (int x = first.x; x <= last.x; ++x)
                InterlockedAdd(RWTriangleCountBuffer[uint3(x, y, z)], 1u);
}

[numthreads(4, 4, 4)]
void GenerateOffsetsCS(uint3 cell : SV_DispatchThreadID)
{
    uint count = TriangleCountBuffer[cell];
    uint2 entry = uint2(0, 0);
    if (count > 0)
    {
        uint first;
        InterlockedAdd(RWCounterBuffer[0], count, first);
        // A list that runs past the end of the index list keeps only the
        // entries that fit, so lookups never read beyond it.
        uint fits = first < TriangleIndexCapacity ? TriangleIndexCapacity - first : 0u;
        entry = uint2(first, min(count, fits));
    }
    RWTriangleOffsetCountBuffer[cell] = entry;
}

[numthreads(64, 1, 1)]
void AssignTrianglesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles)
        return;
    int3 first, last;
    if (!CellRange(TriBuffer[id.x], first, last))
        return;
    for (int z = first.z; z <= last.z; ++z)
        for (int y = first.y; y <= last.y; ++y)
            for (int x = first.x; x <= last.x; ++x)
            {
                uint3 cell = uint3(x, y, z);
                uint slot;
                InterlockedAdd(RWTriangleCountBuffer[cell], 1u, slot);
                uint entry = TriangleOffsetCountBuffer[cell].x + slot;
                if (entry < TriangleIndexCapacity)
                    RWTriangleBuffer[entry] = id.x;
            }
}

float3 CellCentre(uint3 cell, uint size)
{
    float3 bmin = BoundsMin();
    return bmin + ((float3)cell + 0.5) * (BoundsMax() - bmin) / (float)size;
}

[numthreads(4, 4, 4)]
void FindClosestPointsCS(uint3 cell : SV_DispatchThreadID)
{
    float3 centre = CellCentre(cell, LevelSize);
    float best = 3.4e38;
    float4 result = float4(kNothingFound, kNothingFound, kNothingFound, 0.0);
    int top = (int)LevelSize - 1;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                int3 c = (int3)cell + int3(dx, dy, dz);
                if (any(c < 0) || any(c > top))
                    continue;
                uint2 entry = TriangleOffsetCountBuffer[uint3(c)];
                for (uint k = 0; k < entry.y; ++k)
                {
                    uint slot = entry.x + k;
                    if (slot >= TriangleIndexCapacity)
                        break;
                    uint listed = TriangleIndexBuffer[slot];
                    if (listed >= NumTriangles)
                        continue;
                    CollisionTriangle t = TriBuffer[listed];
                    float3 q = ClosestPointOnTriangle(centre, t.V0, t.V1, t.V2);
                    float3 d = q - centre;
                    float distance = dot(d, d);
                    if (distance < best)
                    {
                        best = distance;
                        result = float4(q, (float)listed);
                    }
                }
            }
    RWClosestPointBuffer[cell] = result;
}

[numthreads(4, 4, 4)]
void DownsampleClosestPointsCS(uint3 cell : SV_DispatchThreadID)
{
    float3 centre = CellCentre(cell, LevelSize);
    int fineTop = (int)LevelSize * 2 - 1;
    float best = 3.4e38;
    float4 result = float4(kNothingFound, kNothingFound, kNothingFound, 0.0);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                int3 c = clamp((int3)cell * 2 + int3(dx, dy, dz), 0, fineTop);
                float4 offered = ClosestPointBuffer[uint3(c)];
                if (offered.x >= kNothingFound)
                    continue;
                float3 d = offered.xyz - centre;
                float distance = dot(d, d);
                if (distance < best)
                {
                    best = distance;
                    result = offered;
                }
            }
    RWClosestPointBuffer[cell] = result;
}

technique11 GatherTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GatherTrianglesCS())); }
}

technique11 CountTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CountTrianglesCS())); }
}

technique11 GenerateOffsets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateOffsetsCS())); }
}

technique11 AssignTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AssignTrianglesCS())); }
}

technique11 FindClosestPoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, FindClosestPointsCS())); }
}

technique11 DownsampleClosestPoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, DownsampleClosestPointsCS())); }
}
