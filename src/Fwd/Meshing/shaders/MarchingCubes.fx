// The isosurface mesher: vertices and triangles of a distance volume by
// marching cubes or surface nets, their post passes (connectivity,
// smoothing, edge collapse, subdivision, morphing, normals, colours), the
// capture of one mesh into another and the scene-triangle records.
//
// Counts never leave the GPU. Every buffer is told its capacity; an append
// past it still counts but writes nothing, and the one-group argument passes
// clamp each count to its capacity before they turn it into arguments, so
// that no pass reads or draws past what a buffer holds. Per-element passes
// are dispatched in groups of 64 with more groups than one axis takes folded
// into y; each finds its element from the clamped count the same way.

#define GROUP_SIZE 64
#define MAX_GROUPS_PER_AXIS 65535
#define NO_VERTEX 0xFFFFFFFF
#define MAX_TRIANGLES_PER_VERTEX 12
#define CONNECTION_STRIDE 16
#define MAX_CONNECTIONS 15

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
int MaterialIndex : MATERIALINDEX;
int ObjectIndex : OBJECTINDEX;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float PotentialTarget : POTENTIALTARGET;
float NormalSmoothing : NORMALSMOOTHING;
float SmoothingWeight : SMOOTHINGWEIGHT;
int UsePotentials : USEPOTENTIALS;
float CollapseEdgeNoiseScale : COLLAPSEEDGENOISESCALE;
int NumOctreeLevels : NUMOCTREELEVELS;
int OctreeBaseLevelSize : OCTREEBASELEVELSIZE;
uint TriangleCountScale : TRIANGLECOUNTSCALE;
float4x4 LocalToSdfTransform : LOCALTOSDFTRANSFORM;
float4x4 SdfToLocalTransform : SDFTOLOCALTRANSFORM;
float SdfBlendAmount : SDFBLENDAMOUNT;
float3 SdfBoundsCentre : SDFBOUNDSCENTRE;
float3 SdfBoundsSize : SDFBOUNDSSIZE;
float3 EdgeLengthWeightDirection : EDGELENGTHWEIGHTDIRECTION;
float MaxEdgeLength : MAXEDGELENGTH;
uint SceneTriangleIndexOffset : SCENETRIANGLEINDEXOFFSET;

// The element counts of the buffers the passes write.
uint VertexCapacity : VERTEXCAPACITY;
uint TriangleCapacity : TRIANGLECAPACITY;
uint VertexIndexCapacity : VERTEXINDEXCAPACITY;
uint EdgeIndexCapacity : EDGEINDEXCAPACITY;
uint SubdividedTriangleCapacity : SUBDIVIDEDTRIANGLECAPACITY;
uint DestinationVertexCapacity : DESTINATIONVERTEXCAPACITY;
uint DestinationTriangleCapacity : DESTINATIONTRIANGLECAPACITY;
uint SceneTriangleCapacity : SCENETRIANGLECAPACITY;
// Bit 0: the source has normals; bit 1: colours. Absent ones capture as 0.
uint CaptureAttributes : CAPTUREATTRIBUTES;

Texture3D<float> PotentialTexture : POTENTIALTEXTURE;
Texture3D<float4> GridColourTexture : GRIDCOLOURTARGET;
Texture3D<float> SDFTexture : SDFTEXTURE;
Texture2D<uint4> MarchingCubesLookupTexture : MARCHINGCUBESLOOKUPTEXTURE;
Texture2D<uint> TriangleLookupTexture : TRIANGLECOUNTLOOKUPTEXTURE;
Texture2D<uint4> EdgeLookupTexture : EDGELOOKUPTEXTURE;
Texture2D<uint> SurfaceNetCubeTable : SURFACENETCUBELOOKUPTABLE;
Texture2D<uint> SurfaceNetEdgeTable : SURFACENETEDGELOOKUPTABLE;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

ByteAddressBuffer AppendCountBuffer : APPENDCOUNTBUFFER;
ByteAddressBuffer TriangleCountBuffer : TRIANGLECOUNTBUFFER;
// Writable resources share registers across passes that never meet.
RWByteAddressBuffer RWTriangleCountBuffer : RWTRIANGLECOUNTBUFFER : register(u4);
StructuredBuffer<uint> VertexCountBuffer : VERTEXCOUNTBUFFER;
RWStructuredBuffer<uint> RWVertexCountBuffer : RWVERTEXCOUNTBUFFER : register(u1);
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u0);
RWStructuredBuffer<uint> RWIndexDrawCallBuffer : RWINDEXDRAWCALLBUFFER : register(u3);
RWStructuredBuffer<uint> RWVertexDrawCallBuffer : RWVERTEXDRAWCALLBUFFER : register(u2);

StructuredBuffer<float4> VertexPositionBuffer : VERTEXPOSITIONBUFFER;
RWStructuredBuffer<float4> RWVertexPositionBuffer : RWVERTEXPOSITIONBUFFER : register(u0);
StructuredBuffer<float4> VertexNormalBuffer : VERTEXNORMALBUFFER;
RWStructuredBuffer<float4> RWVertexNormalBuffer : RWVERTEXNORMALBUFFER : register(u0);
StructuredBuffer<uint> VertexColourBuffer : VERTEXCOLOURBUFFER;
RWStructuredBuffer<uint> RWVertexColourBuffer : RWVERTEXCOLOURBUFFER : register(u0);
StructuredBuffer<uint> VertexIndexBuffer : VERTEXINDEXBUFFER;
RWStructuredBuffer<uint> RWVertexIndexBuffer : RWVERTEXINDEXBUFFER : register(u1);
StructuredBuffer<uint2> GridLookupBuffer : GRIDLOOKUPBUFFER;
RWStructuredBuffer<uint2> RWGridLookupBuffer : RWGRIDLOOKUPBUFFER : register(u2);
StructuredBuffer<uint3> TriangleBuffer : INDEXBUFFER;
RWStructuredBuffer<uint3> RWTriangleBuffer : RWTRIANGLEBUFFER : register(u0);
RWStructuredBuffer<uint3> RWSubdividedTriangleBuffer : RWSUBDIVIDEDTRIANGLEBUFFER : register(u0);
RWByteAddressBuffer RWIndexBuffer : RWINDEXBUFFER : register(u0);

StructuredBuffer<uint> TrianglesPerVertexBuffer : TRIANGLESPERVERTEXBUFFER;
RWStructuredBuffer<uint> RWTrianglesPerVertexBuffer : RWTRIANGLESPERVERTEXBUFFER : register(u0);
StructuredBuffer<uint> TriangleIndicesPerVertexBuffer : TRIANGLEINDICESPERVERTEXBUFFER;
RWStructuredBuffer<uint> RWTriangleIndicesPerVertexBuffer : RWTRIANGLEINDICESPERVERTEXBUFFER : register(u1);
StructuredBuffer<uint> ConnectedVerticesBuffer : CONNECTEDVERTICESBUFFER;
RWStructuredBuffer<uint> RWConnectedVerticesBuffer : RWCONNECTEDVERTICESBUFFER : register(u0);
StructuredBuffer<uint> EdgeIndexBuffer : EDGEINDEXBUFFER;
RWStructuredBuffer<uint> RWEdgeIndexBuffer : RWEDGEINDEXBUFFER : register(u1);

RWStructuredBuffer<float4> RWDestinationPositionBuffer : RWDESTINATIONPOSITIONBUFFER : register(u0);
RWStructuredBuffer<float4> RWDestinationNormalBuffer : RWDESTINATIONNORMALBUFFER : register(u1);
RWStructuredBuffer<uint> RWDestinationColourBuffer : RWDESTINATIONCOLOURBUFFER : register(u2);
RWByteAddressBuffer RWDestinationIndexBuffer : RWDESTINATIONINDEXBUFFER : register(u0);
RWStructuredBuffer<uint> RWDestinationVertexCountBuffer : RWDESTINATIONVERTEXCOUNTBUFFER : register(u0);
RWByteAddressBuffer RWDestinationTriangleCountBuffer : RWDESTINATIONTRIANGLECOUNTBUFFER : register(u1);
StructuredBuffer<uint> DestinationVertexCountBuffer : DESTINATIONVERTEXCOUNTBUFFER;
ByteAddressBuffer DestinationTriangleCountBuffer : DESTINATIONTRIANGLECOUNTBUFFER;

// The frame's scene-triangle records, 96 bytes each.
struct SceneTriangleRecord
{
    uint4 words[6];
};
RWStructuredBuffer<SceneTriangleRecord> RWSceneTriangleBuffer : RWSCENETRIANGLEBUFFER : register(u0);
RWStructuredBuffer<uint> RWSurfaceNetMaskBuffer : RWSURFACENETMASKBUFFER : register(u0);

// ---------------------------------------------------------------------------
// Counts and arguments.

uint FoldedGroupsX(uint n)
{
    uint groups = (n + GROUP_SIZE - 1) / GROUP_SIZE;
    while (groups > MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

uint3 FoldedDispatch(uint n)
{
    uint groups = (n + GROUP_SIZE - 1) / GROUP_SIZE;
    uint rows = 1;
    while (groups > MAX_GROUPS_PER_AXIS)
    {
        groups = (groups + 1) / 2;
        rows *= 2;
    }
    return uint3(groups, rows, 1);
}

void WriteDispatch(uint n)
{
    const uint3 groups = FoldedDispatch(n);
    RWDrawCallBuffer[0] = groups.x;
    RWDrawCallBuffer[1] = groups.y;
    RWDrawCallBuffer[2] = groups.z;
}

void WriteVertexDispatch(uint n)
{
    const uint3 groups = FoldedDispatch(n);
    RWVertexDrawCallBuffer[0] = groups.x;
    RWVertexDrawCallBuffer[1] = groups.y;
    RWVertexDrawCallBuffer[2] = groups.z;
}

// The element of a thread of a pass dispatched over n elements.
uint ElementIndex(uint3 group, uint local, uint n)
{
    return (group.y * FoldedGroupsX(n) + group.x) * GROUP_SIZE + local;
}

uint VertexCount()
{
    return min(VertexCountBuffer[0], VertexCapacity);
}

uint TriangleCount()
{
    return min(TriangleCountBuffer.Load(0) * TriangleCountScale, TriangleCapacity);
}

[numthreads(1, 1, 1)]
void CSGenerateAppendDispatchCall()
{
    const uint n = min(AppendCountBuffer.Load(0), VertexCapacity);
    RWVertexCountBuffer[0] = n;
    WriteDispatch(n);
}

void WriteIndexDraw(uint triangles)
{
    RWIndexDrawCallBuffer[0] = 3 * triangles;
    RWIndexDrawCallBuffer[1] = 1;
    RWIndexDrawCallBuffer[2] = 0;
    RWIndexDrawCallBuffer[3] = 0;
    RWIndexDrawCallBuffer[4] = 0;
}

// The append counter is kept clamped, so that every later reader of the
// triangle count sees only triangles that were stored.
[numthreads(1, 1, 1)]
void CSGenerateIndexDataDispatchCall()
{
    const uint scale = max(TriangleCountScale, 1u);
    const uint count = min(RWTriangleCountBuffer.Load(0), TriangleCapacity / scale);
    RWTriangleCountBuffer.Store(0, count);
    WriteDispatch(count * scale);
    WriteIndexDraw(count * scale);
}

[numthreads(1, 1, 1)]
void CSGenerateSubdividedIndexDataDispatchCall()
{
    const uint triangles = min(4 * TriangleCountBuffer.Load(0) * TriangleCountScale, SubdividedTriangleCapacity);
    const uint vertices = min(RWVertexCountBuffer[0] + AppendCountBuffer.Load(0), VertexCapacity);
    WriteDispatch(triangles);
    WriteVertexDispatch(vertices);
    WriteIndexDraw(triangles);
    RWVertexCountBuffer[0] = vertices;
}

// ---------------------------------------------------------------------------
// The distance volume.

int3 GridExtent()
{
    uint w, h, d;
    PotentialTexture.GetDimensions(w, h, d);
    return int3(w, h, d);
}

// A texel outside the volume reads 0. The kernels ask for the volume's
// extent once and hand it to every read.
float Potential(int3 q, int3 extent)
{
    if (any(q < 0) || any(q >= extent))
        return 0.0;
    return PotentialTexture.Load(int4(q, 0));
}

float Potential(int3 q)
{
    return Potential(q, GridExtent());
}

bool IsInside(int3 q)
{
    return Potential(q) < PotentialTarget;
}

uint LinearCell(int3 c, int3 extent)
{
    return uint(c.x + extent.x * (c.y + extent.y * c.z));
}

uint LinearCell(int3 c)
{
    return LinearCell(c, GridExtent());
}

// Stores a vertex at the next free place; NO_VERTEX when the buffer is full.
uint AppendVertex(float4 p, uint capacity)
{
    const uint index = RWVertexPositionBuffer.IncrementCounter();
    if (index >= capacity)
        return NO_VERTEX;
    RWVertexPositionBuffer[index] = p;
    return index;
}

uint AppendVertex(float4 p)
{
    return AppendVertex(p, VertexCapacity);
}

void AppendTriangle(uint3 t, uint capacity)
{
    const uint index = RWTriangleBuffer.IncrementCounter();
    if (index < capacity)
        RWTriangleBuffer[index] = t;
}

void AppendTriangle(uint3 t)
{
    AppendTriangle(t, TriangleCapacity);
}

// ---------------------------------------------------------------------------
// Marching cubes.

// The per-cell passes read their parameters once, before any branch: read
// where only some threads of a batch run, as after an append, each costs
// the driver far more than the arithmetic around it.
//
// A crossing whose slot would fall outside the vertex-index buffer is
// skipped before it takes a vertex; the mesher's dispatch covers only cells
// of the grid, whose three slots the buffer always holds.
[numthreads(4, 4, 4)]
void CSGenerateVerticesCounter(uint3 id : SV_DispatchThreadID)
{
    const int3 c = int3(id);
    const int3 extent = GridExtent();
    const float target = PotentialTarget;
    const float3 cellSize = InvGridSize;
    const uint vertexCapacity = VertexCapacity;
    const uint slotCapacity = VertexIndexCapacity;
    const float p0 = Potential(c, extent);
    const bool inside0 = p0 < target;
    const uint firstSlot = 3 * LinearCell(c, extent);
    for (uint a = 0; a < 3; ++a)
    {
        // The step is made from the index: a table indexed by the loop
        // counter becomes a per-thread array that the driver copies and
        // reads through scratch memory on every step.
        const int3 step = int3(a == 0, a == 1, a == 2);
        const float p1 = Potential(c + step, extent);
        if ((p1 < target) == inside0 || firstSlot + a >= slotCapacity)
            continue;
        const float t = (target - p0) / (p1 - p0);
        const float3 position = (float3(c) + t * float3(step)) * cellSize;
        RWVertexIndexBuffer[firstSlot + a] = AppendVertex(float4(position, 1.0), vertexCapacity);
    }
}

static const int3 kCornerOffsets[8] = {int3(0, 0, 0), int3(1, 0, 0), int3(1, 1, 0), int3(0, 1, 0),
                                       int3(0, 0, 1), int3(1, 0, 1), int3(1, 1, 1), int3(0, 1, 1)};

// The vertex on edge texel `texel` of a case: the edge's cell and axis.
uint EdgeVertex(int3 c, int3 extent, uint slotCapacity, uint caseIndex, uint texel)
{
    const uint4 edge = EdgeLookupTexture.Load(int3(texel, caseIndex, 0));
    const uint slot = 3 * LinearCell(c + int3(edge.xyz), extent) + edge.w;
    return slot < slotCapacity ? VertexIndexBuffer[slot] : NO_VERTEX;
}

[numthreads(4, 4, 4)]
void CSGenerateAppendIndexBuffer(uint3 id : SV_DispatchThreadID)
{
    const int3 c = int3(id);
    const int3 extent = GridExtent();
    const float target = PotentialTarget;
    const uint vertexCapacity = VertexCapacity;
    const uint triangleCapacity = TriangleCapacity;
    const uint slotCapacity = VertexIndexCapacity;
    uint caseIndex = 0;
    for (uint k = 0; k < 8; ++k)
        if (Potential(c + kCornerOffsets[k], extent) < target)
            caseIndex |= 1u << k;
    const uint triangles = TriangleLookupTexture.Load(int3(caseIndex, 0, 0));
    for (uint t = 0; t < triangles; ++t)
    {
        const uint v0 = EdgeVertex(c, extent, slotCapacity, caseIndex, 3 * t);
        const uint v1 = EdgeVertex(c, extent, slotCapacity, caseIndex, 3 * t + 1);
        const uint v2 = EdgeVertex(c, extent, slotCapacity, caseIndex, 3 * t + 2);
        // A triangle whose vertex found no room is dropped with it.
        if (v0 < vertexCapacity && v1 < vertexCapacity && v2 < vertexCapacity)
            AppendTriangle(uint3(v2, v1, v0), triangleCapacity);
    }
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSCopyToIndexBuffer(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = TriangleCount();
    const uint t = ElementIndex(group, local, n);
    if (t >= n)
        return;
    RWIndexBuffer.Store3(12 * t, TriangleBuffer[t]);
}

// ---------------------------------------------------------------------------
// Surface nets.

uint SurfaceNetMask(int3 c)
{
    uint m = 0;
    for (uint k = 0; k < 8; ++k)
        if (IsInside(c + int3(k & 1, (k >> 1) & 1, (k >> 2) & 1)))
            m |= 1u << k;
    return m;
}

int3 CornerOf(uint k)
{
    return int3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
}

[numthreads(4, 4, 4)]
void CSGenerateSurfaceNetVertices(uint3 id : SV_DispatchThreadID)
{
    const int3 c = int3(id);
    const uint m = SurfaceNetMask(c);
    if (m == 0 || m == 255)
        return;
    const uint edges = SurfaceNetEdgeTable.Load(int3(m, 0, 0));
    float3 sum = float3(0, 0, 0);
    uint n = 0;
    for (uint e = 0; e < 12; ++e)
    {
        if (((edges >> e) & 1u) == 0)
            continue;
        const uint j0 = SurfaceNetCubeTable.Load(int3(2 * e, 0, 0));
        const uint j1 = SurfaceNetCubeTable.Load(int3(2 * e + 1, 0, 0));
        const float d0 = Potential(c + CornerOf(j0)) - PotentialTarget;
        const float d1 = Potential(c + CornerOf(j1)) - PotentialTarget;
        ++n;
        if (abs(d0 - d1) <= 1e-6)
            continue;
        const float s = d0 / (d0 - d1);
        const uint axisBit = j0 ^ j1;
        float3 crossing = float3(CornerOf(j0));
        if (axisBit == 1)
            crossing.x = s;
        else if (axisBit == 2)
            crossing.y = s;
        else
            crossing.z = s;
        sum += crossing;
    }
    const uint vertex = AppendVertex(float4((float3(c) + sum / float(n)) * InvGridSize, float(m)));
    if (vertex == NO_VERTEX)
        return;
    RWVertexIndexBuffer[LinearCell(c)] = vertex;
    RWGridLookupBuffer[vertex] = uint2(uint(c.x) | (uint(c.y) << 16), uint(c.z) | ((m & 127u) << 16));
}

int3 LookupCell(uint2 entry)
{
    return int3(entry.x & 0xFFFF, entry.x >> 16, entry.y & 0xFFFF);
}

bool InGrid(int3 q)
{
    return all(q >= 0) && q.x < GridWidth && q.y < GridHeight && q.z < GridDepth;
}

// The vertex of a cell of the grid, NO_VERTEX for none.
uint CellVertex(int3 q)
{
    if (!InGrid(q))
        return NO_VERTEX;
    const uint slot = uint(q.x + GridWidth * (q.y + GridHeight * q.z));
    return slot < VertexIndexCapacity ? VertexIndexBuffer[slot] : NO_VERTEX;
}

static const int3 kSixNeighbours[6] = {int3(1, 0, 0), int3(-1, 0, 0), int3(0, 1, 0),
                                       int3(0, -1, 0), int3(0, 0, 1), int3(0, 0, -1)};

[numthreads(GROUP_SIZE, 1, 1)]
void CSSmoothSurfaceNetVertices(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint i = ElementIndex(group, local, n);
    if (i >= n)
        return;
    const int3 c = LookupCell(GridLookupBuffer[i]);
    const float4 p = VertexPositionBuffer[i];
    float3 sum = float3(0, 0, 0);
    uint found = 0;
    for (uint k = 0; k < 6; ++k)
    {
        const uint v = CellVertex(c + kSixNeighbours[k]);
        if (v >= VertexCapacity)
            continue;
        sum += VertexPositionBuffer[v].xyz;
        ++found;
    }
    float4 result = p;
    if (found > 0)
        result.xyz = p.xyz + 0.75 * (sum / float(found) - p.xyz);
    RWVertexPositionBuffer[i] = result;
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateSurfaceNetIndices(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint i = ElementIndex(group, local, n);
    if (i >= n)
        return;
    const uint2 entry = GridLookupBuffer[i];
    const int3 c = LookupCell(entry);
    if (c.x <= 0 || c.y <= 0 || c.z <= 0)
        return;
    const uint m = (entry.y >> 16) & 127u;
    const uint edges = SurfaceNetEdgeTable.Load(int3(m, 0, 0));
    const bool inside = (m & 1u) != 0;
    for (uint axis = 0; axis < 3; ++axis)
    {
        if (((edges >> axis) & 1u) == 0)
            continue;
        int3 b, a, cc;
        if (axis == 0)
        {
            b = c + int3(0, -1, -1);
            a = inside ? c + int3(0, 0, -1) : c + int3(0, -1, 0);
            cc = inside ? c + int3(0, -1, 0) : c + int3(0, 0, -1);
        }
        else if (axis == 1)
        {
            b = c + int3(-1, 0, -1);
            a = inside ? c + int3(-1, 0, 0) : c + int3(0, 0, -1);
            cc = inside ? c + int3(0, 0, -1) : c + int3(-1, 0, 0);
        }
        else
        {
            b = c + int3(-1, -1, 0);
            a = inside ? c + int3(0, -1, 0) : c + int3(-1, 0, 0);
            cc = inside ? c + int3(-1, 0, 0) : c + int3(0, -1, 0);
        }
        const uint vb = CellVertex(b);
        const uint va = CellVertex(a);
        const uint vc = CellVertex(cc);
        if (va >= VertexCapacity || vb >= VertexCapacity || vc >= VertexCapacity)
            continue;
        AppendTriangle(uint3(vb, va, i));
        AppendTriangle(uint3(vc, vb, i));
    }
}

[numthreads(4, 4, 4)]
void CSGenerateSurfaceNetMasks(uint3 id : SV_DispatchThreadID)
{
    const int3 c = int3(id);
    const uint slot = LinearCell(c);
    if (slot < VertexIndexCapacity)
        RWSurfaceNetMaskBuffer[slot] = SurfaceNetMask(c);
}

// ---------------------------------------------------------------------------
// Surface nets on the sparse octree: the same rules with each corner's value
// the distance of the deepest record its cell's descent reaches.

StructuredBuffer<uint4> OctreeBuffer : OCTREEBUFFER;
StructuredBuffer<uint4> LevelIndexOffsetBuffer : LEVELINDEXOFFSETBUFFER;
uint OctreeCapacity : OCTREECAPACITY;

struct OctreeDescent
{
    uint record;
    bool complete; // reached the last level
};

OctreeDescent Descend(int3 q)
{
    OctreeDescent result;
    result.record = 0;
    result.complete = false;
    const uint levels = uint(NumOctreeLevels);
    const uint base = uint(OctreeBaseLevelSize);
    const uint3 top = uint3(q) >> levels;
    uint record = top.x + base * (top.y + base * top.z);
    if (record >= OctreeCapacity)
        return result;
    for (uint level = 1; level <= levels; ++level)
    {
        const uint first = OctreeBuffer[record].w;
        const uint bit = levels - level;
        const uint octant = ((uint(q.x) >> bit) & 1u) | (((uint(q.y) >> bit) & 1u) << 1) | (((uint(q.z) >> bit) & 1u) << 2);
        if (first == NO_VERTEX || first + octant >= OctreeCapacity)
        {
            result.record = record;
            return result;
        }
        record = first + octant;
    }
    result.record = record;
    result.complete = true;
    return result;
}

// Outside the grid a corner reads 0, as a texel outside the volume does.
float OctreePotential(int3 q)
{
    if (!InGrid(q))
        return 0.0;
    return asfloat(OctreeBuffer[Descend(q).record].z);
}

uint OctreeMask(int3 c)
{
    uint m = 0;
    for (uint k = 0; k < 8; ++k)
        if (OctreePotential(c + CornerOf(k)) < PotentialTarget)
            m |= 1u << k;
    return m;
}

uint OctreeCellVertex(int3 q)
{
    if (!InGrid(q))
        return NO_VERTEX;
    const OctreeDescent descent = Descend(q);
    if (!descent.complete || descent.record >= VertexIndexCapacity)
        return NO_VERTEX;
    return VertexIndexBuffer[descent.record];
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateSurfaceNetVerticesOctree(uint3 id : SV_DispatchThreadID)
{
    const uint4 level = LevelIndexOffsetBuffer[0];
    if (id.x >= level.y)
        return;
    const uint record = level.x + id.x;
    if (record >= OctreeCapacity)
        return;
    const uint4 cellRecord = OctreeBuffer[record];
    const int3 c = int3(cellRecord.x & 0xFFFF, cellRecord.x >> 16, cellRecord.y);
    const uint m = OctreeMask(c);
    if (m == 0 || m == 255)
        return;
    const uint edges = SurfaceNetEdgeTable.Load(int3(m, 0, 0));
    float3 sum = float3(0, 0, 0);
    uint n = 0;
    for (uint e = 0; e < 12; ++e)
    {
        if (((edges >> e) & 1u) == 0)
            continue;
        const uint j0 = SurfaceNetCubeTable.Load(int3(2 * e, 0, 0));
        const uint j1 = SurfaceNetCubeTable.Load(int3(2 * e + 1, 0, 0));
        const float d0 = OctreePotential(c + CornerOf(j0)) - PotentialTarget;
        const float d1 = OctreePotential(c + CornerOf(j1)) - PotentialTarget;
        ++n;
        if (abs(d0 - d1) <= 1e-6)
            continue;
        const float s = d0 / (d0 - d1);
        const uint axisBit = j0 ^ j1;
        float3 crossing = float3(CornerOf(j0));
        if (axisBit == 1)
            crossing.x = s;
        else if (axisBit == 2)
            crossing.y = s;
        else
            crossing.z = s;
        sum += crossing;
    }
    const uint vertex = AppendVertex(float4((float3(c) + sum / float(n)) * InvGridSize, float(m)));
    if (vertex == NO_VERTEX)
        return;
    if (record < VertexIndexCapacity)
        RWVertexIndexBuffer[record] = vertex;
    RWGridLookupBuffer[vertex] = uint2(uint(c.x) | (uint(c.y) << 16), uint(c.z) | ((m & 127u) << 16));
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSSmoothSurfaceNetVerticesOctree(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint i = ElementIndex(group, local, n);
    if (i >= n)
        return;
    const int3 c = LookupCell(GridLookupBuffer[i]);
    const float4 p = VertexPositionBuffer[i];
    float3 sum = float3(0, 0, 0);
    uint found = 0;
    for (uint k = 0; k < 6; ++k)
    {
        const uint v = OctreeCellVertex(c + kSixNeighbours[k]);
        if (v >= VertexCapacity)
            continue;
        sum += VertexPositionBuffer[v].xyz;
        ++found;
    }
    float4 result = p;
    if (found > 0)
        result.xyz = p.xyz + 0.75 * (sum / float(found) - p.xyz);
    RWVertexPositionBuffer[i] = result;
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateSurfaceNetIndicesOctree(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint i = ElementIndex(group, local, n);
    if (i >= n)
        return;
    const uint2 entry = GridLookupBuffer[i];
    const int3 c = LookupCell(entry);
    if (c.x <= 0 || c.y <= 0 || c.z <= 0)
        return;
    const uint m = (entry.y >> 16) & 127u;
    const uint edges = SurfaceNetEdgeTable.Load(int3(m, 0, 0));
    const bool inside = (m & 1u) != 0;
    for (uint axis = 0; axis < 3; ++axis)
    {
        if (((edges >> axis) & 1u) == 0)
            continue;
        int3 b, a, cc;
        if (axis == 0)
        {
            b = c + int3(0, -1, -1);
            a = inside ? c + int3(0, 0, -1) : c + int3(0, -1, 0);
            cc = inside ? c + int3(0, -1, 0) : c + int3(0, 0, -1);
        }
        else if (axis == 1)
        {
            b = c + int3(-1, 0, -1);
            a = inside ? c + int3(-1, 0, 0) : c + int3(0, 0, -1);
            cc = inside ? c + int3(0, 0, -1) : c + int3(-1, 0, 0);
        }
        else
        {
            b = c + int3(-1, -1, 0);
            a = inside ? c + int3(0, -1, 0) : c + int3(-1, 0, 0);
            cc = inside ? c + int3(-1, 0, 0) : c + int3(0, -1, 0);
        }
        const uint vb = OctreeCellVertex(b);
        const uint va = OctreeCellVertex(a);
        const uint vc = OctreeCellVertex(cc);
        if (va >= VertexCapacity || vb >= VertexCapacity || vc >= VertexCapacity)
            continue;
        AppendTriangle(uint3(vb, va, i));
        AppendTriangle(uint3(vc, vb, i));
    }
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateVertexColoursOctree(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint i = ElementIndex(group, local, n);
    if (i >= n)
        return;
    const OctreeDescent descent = Descend(LookupCell(GridLookupBuffer[i]));
    RWVertexColourBuffer[i] = descent.complete ? OctreeBuffer[descent.record].w : 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------
// Colours.

uint PackColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateVertexColours(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint i = ElementIndex(group, local, n);
    if (i >= n)
        return;
    const float3 p = VertexPositionBuffer[i].xyz;
    RWVertexColourBuffer[i] = PackColour(GridColourTexture.SampleLevel(LinearClampSampler, p, 0.0));
}

// ---------------------------------------------------------------------------
// Connectivity.

uint3 TriangleAt(uint t)
{
    return TriangleBuffer[t];
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSCountTrianglesPerVertex(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = TriangleCount();
    const uint t = ElementIndex(group, local, n);
    if (t >= n)
        return;
    const uint3 tri = TriangleAt(t);
    for (uint k = 0; k < 3; ++k)
    {
        const uint v = tri[k];
        if (v >= VertexCapacity)
            continue;
        uint previous;
        InterlockedAdd(RWTrianglesPerVertexBuffer[v], 1u, previous);
        if (previous < MAX_TRIANGLES_PER_VERTEX)
            RWTriangleIndicesPerVertexBuffer[v * MAX_TRIANGLES_PER_VERTEX + previous] = t;
    }
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateConnectedEdges(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    const uint listed = min(TrianglesPerVertexBuffer[v], MAX_TRIANGLES_PER_VERTEX);
    uint neighbours[MAX_CONNECTIONS];
    uint count = 0;
    for (uint i = 0; i < listed; ++i)
    {
        const uint3 tri = TriangleAt(TriangleIndicesPerVertexBuffer[v * MAX_TRIANGLES_PER_VERTEX + i]);
        for (uint k = 0; k < 3; ++k)
        {
            const uint u = tri[k];
            if (u == v)
                continue;
            bool known = false;
            for (uint j = 0; j < count; ++j)
                known = known || neighbours[j] == u;
            if (!known && count < MAX_CONNECTIONS)
            {
                neighbours[count] = u;
                ++count;
            }
        }
    }
    const uint base = v * CONNECTION_STRIDE;
    RWConnectedVerticesBuffer[base] = count;
    for (uint j = 0; j < count; ++j)
        RWConnectedVerticesBuffer[base + 1 + j] = neighbours[j];
}

uint ConnectionCount(uint v)
{
    return min(ConnectedVerticesBuffer[v * CONNECTION_STRIDE], MAX_CONNECTIONS);
}

uint Connection(uint v, uint j)
{
    return ConnectedVerticesBuffer[v * CONNECTION_STRIDE + 1 + j];
}

// ---------------------------------------------------------------------------
// Smoothing and edge collapse.

[numthreads(GROUP_SIZE, 1, 1)]
void CSSmoothVertices(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    const float3 p = VertexPositionBuffer[v].xyz;
    const uint count = ConnectionCount(v);
    float3 sum = 2.0 * p;
    for (uint j = 0; j < count; ++j)
        sum += VertexPositionBuffer[min(Connection(v, j), VertexCapacity - 1)].xyz;
    const float3 mean = sum / (2.0 + float(count));
    RWVertexPositionBuffer[v] = float4(p + SmoothingWeight * (mean - p), 1.0);
}

int LatticeHash(int n)
{
    const int m = (n << 13) ^ n;
    return (m * (m * m * 15731 + 789221) + 1376312589) & 0x7FFFFFFF;
}

float LatticeValue(int n)
{
    return 1.0 - float(LatticeHash(n)) / 1073741824.0;
}

float CollapseNoise(float3 q)
{
    const float3 i = floor(q);
    const float3 f = q - i;
    const float3 s = f * f * (3.0 - 2.0 * f);
    const int n = int(i.x) + 57 * int(i.y) + 113 * int(i.z);
    const float x00 = lerp(LatticeValue(n), LatticeValue(n + 1), s.x);
    const float x10 = lerp(LatticeValue(n + 57), LatticeValue(n + 58), s.x);
    const float x01 = lerp(LatticeValue(n + 113), LatticeValue(n + 114), s.x);
    const float x11 = lerp(LatticeValue(n + 170), LatticeValue(n + 171), s.x);
    return lerp(lerp(x00, x10, s.y), lerp(x01, x11, s.y), s.z);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSWeightCollapseVertices(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    float4 p = RWVertexPositionBuffer[v];
    const float w = saturate(2.0 * CollapseNoise(p.xyz * CollapseEdgeNoiseScale) - 1.0);
    p.w = w * w;
    RWVertexPositionBuffer[v] = p;
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSCollapseEdges(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    float4 choice = VertexPositionBuffer[v];
    const uint count = ConnectionCount(v);
    for (uint k = 0; k < count; ++k)
    {
        const float4 qk = VertexPositionBuffer[min(Connection(v, k), VertexCapacity - 1)];
        if (!(qk.w > 0.0 && qk.w > choice.w))
            continue;
        bool admissible = true;
        for (uint j = 0; j < count; ++j)
        {
            if (j == k)
                continue;
            const float3 qj = VertexPositionBuffer[min(Connection(v, j), VertexCapacity - 1)].xyz;
            const float3 delta = qj - qk.xyz;
            const float length = sqrt(dot(delta, delta));
            const float3 d = length > 0.0 ? delta / length : float3(0, 0, 0);
            const float limit = MaxEdgeLength * saturate(abs(d.x * EdgeLengthWeightDirection.x) +
                                                         abs(d.y * EdgeLengthWeightDirection.y) +
                                                         abs(d.z * EdgeLengthWeightDirection.z));
            admissible = admissible && length <= limit;
        }
        if (admissible)
            choice = qk;
    }
    RWVertexPositionBuffer[v] = choice;
}

// ---------------------------------------------------------------------------
// Normals.

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateVertexNormals(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    const uint listed = min(TrianglesPerVertexBuffer[v], MAX_TRIANGLES_PER_VERTEX);
    float3 sum = float3(0, 0, 0);
    for (uint i = 0; i < listed; ++i)
    {
        const uint3 tri = min(TriangleAt(TriangleIndicesPerVertexBuffer[v * MAX_TRIANGLES_PER_VERTEX + i]),
                              VertexCapacity - 1);
        const float3 a = VertexPositionBuffer[tri.x].xyz;
        const float3 b = VertexPositionBuffer[tri.y].xyz;
        const float3 c = VertexPositionBuffer[tri.z].xyz;
        const float3 face = cross(b - a, c - a);
        if (abs(face.x) + abs(face.y) + abs(face.z) > 1e-7)
            sum += normalize(cross(normalize(b - a), normalize(c - a)));
    }
    // A vertex of degenerate faces only keeps a zero normal.
    const float lengthSquared = dot(sum, sum);
    RWVertexNormalBuffer[v] = float4(lengthSquared > 0.0 ? sum * rsqrt(lengthSquared) : sum, 0.0);
}

// ---------------------------------------------------------------------------
// Subdivision.

[numthreads(GROUP_SIZE, 1, 1)]
void CSSubdivideCopyVertices(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    RWVertexPositionBuffer[v] = VertexPositionBuffer[v];
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSSubdivideEdges(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    const uint count = ConnectionCount(v);
    const float3 p = VertexPositionBuffer[v].xyz;
    for (uint j = 0; j < count; ++j)
    {
        const uint u = Connection(v, j);
        uint midpoint = 0;
        if (v < u && u < n)
        {
            // The new vertices follow the old ones; one past the buffer is
            // dropped and its edge reads as vertex 0, like a missing edge.
            const uint index = n + RWVertexPositionBuffer.IncrementCounter();
            if (index < VertexCapacity)
            {
                RWVertexPositionBuffer[index] = float4(0.5 * (p + VertexPositionBuffer[u].xyz), 1.0);
                midpoint = index;
            }
        }
        const uint slot = v * CONNECTION_STRIDE + 1 + j;
        if (slot < EdgeIndexCapacity)
            RWEdgeIndexBuffer[slot] = midpoint;
    }
}

uint Midpoint(uint a, uint b)
{
    const uint lower = min(a, b);
    const uint higher = max(a, b);
    const uint count = ConnectionCount(lower);
    for (uint j = 0; j < count; ++j)
        if (Connection(lower, j) == higher)
        {
            const uint slot = lower * CONNECTION_STRIDE + 1 + j;
            return slot < EdgeIndexCapacity ? EdgeIndexBuffer[slot] : 0;
        }
    return 0;
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSSubdivideTriangles(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = TriangleCount();
    const uint t = ElementIndex(group, local, n);
    if (t >= n)
        return;
    const uint3 tri = TriangleAt(t);
    const uint mab = Midpoint(tri.x, tri.y);
    const uint mbc = Midpoint(tri.y, tri.z);
    const uint mca = Midpoint(tri.z, tri.x);
    const uint3 pieces[4] = {uint3(mca, tri.x, mab), uint3(mab, tri.y, mbc), uint3(mbc, tri.z, mca),
                             uint3(mab, mbc, mca)};
    for (uint k = 0; k < 4; ++k)
        if (4 * t + k < SubdividedTriangleCapacity)
            RWSubdividedTriangleBuffer[4 * t + k] = pieces[k];
}

// ---------------------------------------------------------------------------
// Morphing toward an object's distance field.

float SampleSdf(float3 u)
{
    return SDFTexture.SampleLevel(LinearClampSampler, float3(u.x, 1.0 - u.y, u.z), 0.0);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSMorphToSdf(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    const float4 p = RWVertexPositionBuffer[v];
    const float3 u = saturate(mul(float4(p.xyz, 1.0), LocalToSdfTransform).xyz);
    const float h = 1.0 / 64.0;
    const float3 gradient = float3(SampleSdf(u + float3(h, 0, 0)) - SampleSdf(u - float3(h, 0, 0)),
                                   SampleSdf(u + float3(0, h, 0)) - SampleSdf(u - float3(0, h, 0)),
                                   SampleSdf(u + float3(0, 0, h)) - SampleSdf(u - float3(0, 0, h)));
    const float gradientLength = length(gradient);
    const float3 direction = gradientLength > 0.0 ? -gradient / gradientLength : float3(0, 0, 0);
    float3 q = u;
    for (uint i = 0; i < 20; ++i)
        q += 0.5 * SampleSdf(q) * direction;
    const float3 r = mul(float4(q, 1.0), SdfToLocalTransform).xyz;
    // A fixed fifth of the way each pass, whatever the blend amount.
    RWVertexPositionBuffer[v] = float4(p.xyz + 0.2 * (r - p.xyz), p.w);
}

// ---------------------------------------------------------------------------
// Capture of one mesh into another.

[numthreads(GROUP_SIZE, 1, 1)]
void CSCaptureVertices(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = VertexCount();
    const uint v = ElementIndex(group, local, n);
    if (v >= n)
        return;
    const uint d = DestinationVertexCountBuffer[0] + v;
    if (d >= DestinationVertexCapacity)
        return;
    RWDestinationPositionBuffer[d] = VertexPositionBuffer[v];
    RWDestinationNormalBuffer[d] = (CaptureAttributes & 1u) != 0 ? VertexNormalBuffer[v] : float4(0, 0, 0, 0);
    RWDestinationColourBuffer[d] = (CaptureAttributes & 2u) != 0 ? VertexColourBuffer[v] : 0;
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSCaptureTriangles(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = TriangleCount();
    const uint t = ElementIndex(group, local, n);
    if (t >= n)
        return;
    const uint d = DestinationTriangleCountBuffer.Load(0) + t;
    const uint3 tri = TriangleAt(t) + DestinationVertexCountBuffer[0];
    // Triangles past the destination, or over vertices it had no room for,
    // are dropped.
    if (d >= DestinationTriangleCapacity || any(tri >= DestinationVertexCapacity))
        return;
    RWDestinationIndexBuffer.Store3(12 * d, tri);
}

[numthreads(1, 1, 1)]
void CSUpdateCapturedGeometryCounts()
{
    const uint vertices = RWDestinationVertexCountBuffer[0] + VertexCount();
    const uint triangles = RWDestinationTriangleCountBuffer.Load(0) + TriangleCount();
    RWDestinationVertexCountBuffer[0] = min(vertices, DestinationVertexCapacity);
    RWDestinationTriangleCountBuffer.Store(0, min(triangles, DestinationTriangleCapacity));
}

// ---------------------------------------------------------------------------
// Scene-triangle records of the triangle-capture pass: 96 bytes each.

uint PackNormal(float3 n)
{
    const uint3 b = uint3((n * 0.5 + 0.5) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSCopyTriangleOctreeGeometry(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint n = TriangleCount();
    const uint t = ElementIndex(group, local, n);
    if (t >= n)
        return;
    const uint record = t + SceneTriangleIndexOffset;
    if (record >= SceneTriangleCapacity)
        return;
    const uint3 tri = min(TriangleAt(t), VertexCapacity - 1);
    float3 p[3];
    float3 normals[3];
    uint colours[3];
    for (uint k = 0; k < 3; ++k)
    {
        p[k] = mul(float4(VertexPositionBuffer[tri[k]].xyz, 1.0), WorldViewProjection).xyz;
        const float3 vertexNormal = NormalSmoothing > 0.0001 ? VertexNormalBuffer[tri[k]].xyz : float3(0, 1, 0);
        normals[k] = normalize(mul(float4(vertexNormal, 0.0), WorldViewProjection).xyz);
        colours[k] = VertexColourBuffer[tri[k]];
    }
    const float3 face = normalize(cross(normalize(p[1] - p[0]), normalize(p[2] - p[0])));
    uint packed[3];
    for (uint j = 0; j < 3; ++j)
        packed[j] = PackNormal(normalize(face + NormalSmoothing * (normals[j] - face)));
    SceneTriangleRecord r;
    r.words[0] = asuint(float4(p[0], p[1].x));
    r.words[1] = asuint(float4(p[1].yz, p[2].xy));
    r.words[2] = uint4(asuint(p[2].z), 0, 0, 0);
    r.words[3] = uint4(0, 0, 0, uint(MaterialIndex));
    r.words[4] = uint4(t, colours[0], colours[1], colours[2]);
    r.words[5] = uint4(packed[0], packed[1], packed[2], uint(ObjectIndex));
    RWSceneTriangleBuffer[record] = r;
}

#define COMPUTE_TECHNIQUE(name) \
    technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); } }

COMPUTE_TECHNIQUE(GenerateAppendDispatchCall)
COMPUTE_TECHNIQUE(CopyToIndexBuffer)
COMPUTE_TECHNIQUE(GenerateIndexDataDispatchCall)
COMPUTE_TECHNIQUE(GenerateSubdividedIndexDataDispatchCall)
COMPUTE_TECHNIQUE(GenerateVerticesCounter)
COMPUTE_TECHNIQUE(GenerateAppendIndexBuffer)
COMPUTE_TECHNIQUE(SmoothVertices)
COMPUTE_TECHNIQUE(CollapseEdges)
COMPUTE_TECHNIQUE(WeightCollapseVertices)
COMPUTE_TECHNIQUE(GenerateVertexNormals)
COMPUTE_TECHNIQUE(CountTrianglesPerVertex)
COMPUTE_TECHNIQUE(GenerateConnectedEdges)
COMPUTE_TECHNIQUE(SubdivideEdges)
COMPUTE_TECHNIQUE(SubdivideCopyVertices)
COMPUTE_TECHNIQUE(SubdivideTriangles)
COMPUTE_TECHNIQUE(GenerateSurfaceNetVertices)
COMPUTE_TECHNIQUE(GenerateSurfaceNetIndices)
COMPUTE_TECHNIQUE(SmoothSurfaceNetVertices)
COMPUTE_TECHNIQUE(GenerateVertexColours)
COMPUTE_TECHNIQUE(CaptureVertices)
COMPUTE_TECHNIQUE(CaptureTriangles)
COMPUTE_TECHNIQUE(UpdateCapturedGeometryCounts)
COMPUTE_TECHNIQUE(MorphToSdf)
COMPUTE_TECHNIQUE(CopyTriangleOctreeGeometry)
COMPUTE_TECHNIQUE(GenerateSurfaceNetMasks)
COMPUTE_TECHNIQUE(GenerateSurfaceNetVerticesOctree)
COMPUTE_TECHNIQUE(SmoothSurfaceNetVerticesOctree)
COMPUTE_TECHNIQUE(GenerateSurfaceNetIndicesOctree)
COMPUTE_TECHNIQUE(GenerateVertexColoursOctree)
