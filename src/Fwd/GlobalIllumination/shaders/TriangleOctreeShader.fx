// The build of the triangle octree: a 64^3 voxel grid over the unit cube of
// grid space whose occupied voxels own a brick of 4 x 4 x 4 cells, each cell
// listing the triangles that overlap it.
//
// The voxel counts and the cell lists come from rasterisation: every
// triangle becomes one quad over its bounds, seen along the axis of its
// smallest extent, and each pixel walks its column of voxels (or cells)
// along that axis, testing the triangle against each box. Bricks are handed
// out by a draw over the voxel volume; every cell of a brick reserves as
// many list slots as its voxel has triangles, so no prefix sum is needed.
// The optional compaction packs the lists tight and numbers the occupied
// cells densely.
//
// Layout: brick b sits at texel origin ((b % 256) * 16, (b / 256) * 4) of
// the 4096 x 512 cell textures; cell (x, y, z) of a brick is the texel
// (x0 + x + 4 z, y0 + y).

#include "TriangleOctreeDefs.h"
#include "RaytracePrimitivesShader.h"

static const uint kEmptyBrick = 0xffffffffu;
static const uint kBrickMapWidth = 256;
static const uint kBrickRoom = 32768;
static const uint kCellTextureWidth = 4096;
static const uint kCellIndexCapacity = 0x3000000;
// Below this every component of a triangle's edge cross product counts as
// nothing: the triangle has no area and enters no cell.
static const float kDegenerateCross = 1e-8;

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
uint OctreeLevel : OCTREELEVEL;
uint SceneTriangleCount : SCENETRIANGLECOUNT;

// The gather of geometry buffers straight into grid space, for owners that
// hand the octree object inputs rather than drawing in the capture pass.
uint TriOffset : TRIOFFSET;
uint NumTriangles : NUMTRIANGLES;
uint ObjectIndex : OBJECTINDEX;
uint PositionCount : POSITIONCOUNT;
uint IndexCount : INDEXCOUNT;
uint TriangleCapacity : TRIANGLECAPACITY;
float4x4 ObjWorld : OBJWORLD;
StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<uint> IndexBuffer : INDEXBUFFER;
RWStructuredBuffer<TriangleData> RWTriangleBuffer : RWTRIANGLEBUFFER;

StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
StructuredBuffer<uint> VoxelTriCount : VOXELTRICOUNTBUFFER;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> CellTriangleCountTexture : CELLTRIANGLECOUNTTEXTURE;
StructuredBuffer<uint> CellTriangleIndexBuffer : CELLTRIANGLEINDEXBUFFER;
StructuredBuffer<uint> CounterBuffer : COUNTERBUFFER;
Texture2D ColourBuffer : COLOURBUFFER;
Texture2DArray ColourTextureArray : COLOURTEXTUREARRAY;

// The cell layout is the one every tracer reads: its resources are the ones
// declared above.
#define HALVENMARK_TRIANGLE_OCTREE_RESOURCES_DECLARED
#include "TriangleOctreeIntersection.h"

// Pixel-stage write views take the slots after the one colour target.
RWStructuredBuffer<uint> RWVoxelTriCount : RWVOXELTRICOUNTBUFFER : register(u1);
RWTexture2D<uint> RWCellTriangleOffsetTexture : RWCELLTRIANGLEOFFSETTEXTURE : register(u2);
RWTexture2D<uint> RWCellTriangleCountTexture : RWCELLTRIANGLECOUNTTEXTURE : register(u3);
RWTexture2D<uint> RWBrickReverseMapTexture : RWBRICKREVERSEMAPTEXTURE : register(u4);
RWStructuredBuffer<uint> RWCellTriangleIndexBuffer : RWCELLTRIANGLEINDEXBUFFER : register(u5);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u6);
RWTexture2D<uint> RWCellPixelOffsetTexture : RWCELLPIXELOFFSETTEXTURE : register(u7);
RWTexture2D<uint> RWCellReversePixelOffsetTexture : RWCELLREVERSEPIXELOFFSETTEXTURE;
RWStructuredBuffer<uint> RWDispatchBuffer : RWDISPATCHBUFFER;
RWStructuredBuffer<uint> RWMetricsBuffer : RWMETRICSBUFFER;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// ------------------------------------------------------------ gather
float3 GatherVertex(uint corner)
{
    const uint index = corner < IndexCount ? IndexBuffer[corner] : 0u;
    return index < PositionCount ? PositionBuffer[index].xyz : float3(0.0, 0.0, 0.0);
}

float3 ToGrid(float3 local)
{
    const float3 world = mul(float4(local, 1.0), ObjWorld).xyz;
    return mul(float4(world, 1.0), WorldToGridTransform).xyz;
}

// n * 0.5 + 0.5, scaled by 255 and truncated, x in the low byte.
uint PackNormal(float3 n)
{
    const uint3 q = uint3(saturate(n * 0.5 + 0.5) * 255.0);
    return q.x | (q.y << 8) | (q.z << 16);
}

[numthreads(64, 1, 1)]
void GatherTrianglesCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles || TriOffset + id.x >= TriangleCapacity)
        return;
    TriangleData t;
    t.m_v0 = ToGrid(GatherVertex(id.x * 3 + 0));
    t.m_v1 = ToGrid(GatherVertex(id.x * 3 + 1));
    t.m_v2 = ToGrid(GatherVertex(id.x * 3 + 2));
    t.m_uv0 = float2(0.0, 0.0);
    t.m_uv1 = float2(0.0, 0.0);
    t.m_uv2 = float2(0.0, 0.0);
    t.m_materialIndex = 0;
    t.m_objectTriangleIndex = (ObjectIndex << 20) | (id.x & 0xFFFFFu);
    t.m_colour0 = 0xffffffffu;
    t.m_colour1 = 0xffffffffu;
    t.m_colour2 = 0xffffffffu;
    // Geometry buffers carry positions only: the corners take the face normal.
    const float3 face = cross(t.m_v1 - t.m_v0, t.m_v2 - t.m_v0);
    const float area = length(face);
    const uint normal = PackNormal(area > 0.0 ? face / area : float3(0.0, 0.0, 1.0));
    t.m_normal0 = normal;
    t.m_normal1 = normal;
    t.m_normal2 = normal;
    t.m_objectIndex = ObjectIndex;
    RWTriangleBuffer[TriOffset + id.x] = t;
}

// ------------------------------------------------------------ triangle walk
struct EmptyCorner
{
    float4 position : SV_Position;
};

// What both geometry stages emit: the compiler cannot take two stream
// types in one effect, so the slice draw uses the same record.
struct WalkVertex
{
    float4 position : SV_Position;
    nointerpolation float3 v0 : TEXCOORD0;
    nointerpolation float3 v1 : TEXCOORD1;
    nointerpolation float3 v2 : TEXCOORD2;
    // Triangle index, walk axis, first and last voxel of the walk; for a
    // slice, its z in x.
    nointerpolation uint4 walk : TEXCOORD3;
    nointerpolation uint layer : SV_RenderTargetArrayIndex;
};

// The geometry stage fetches the corners itself.
EmptyCorner ZeroVS(uint id : SV_VertexID)
{
    EmptyCorner o;
    o.position = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

// The axis along which the triangle's bounds are thinnest: the quad over
// the other two covers the fewest pixels and each column walks the least.
uint WalkAxis(float3 extent)
{
    if (extent.x < extent.y)
        return extent.z < extent.x ? 2u : 0u;
    return extent.z < extent.y ? 2u : 1u;
}

// The target's (p, q) axes for a walk axis: (z, y) along x, (x, z) along y,
// (x, y) along z.
float2 PlaneOf(float3 p, uint axis)
{
    if (axis == 0)
        return p.zy;
    if (axis == 1)
        return p.xz;
    return p.xy;
}

float AlongAxis(float3 p, uint axis)
{
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

int3 VoxelOfColumn(int2 pixel, int w, uint axis)
{
    if (axis == 0)
        return int3(w, pixel.y, pixel.x);
    if (axis == 1)
        return int3(pixel.x, w, pixel.y);
    return int3(pixel.x, pixel.y, w);
}

[maxvertexcount(4)]
void TriangleWalkGS(triangle EmptyCorner input[3], uint primitive : SV_PrimitiveID,
                    inout TriangleStream<WalkVertex> stream)
{
    // A capture may count more triangles than its buffer held.
    if (primitive >= TriangleCapacity)
        return;
    const TriangleData t = TriangleBuffer[primitive];
    const float3 n = cross(t.m_v1 - t.m_v0, t.m_v2 - t.m_v0);
    if (all(abs(n) <= kDegenerateCross))
        return;
    const float3 lo = min(t.m_v0, min(t.m_v1, t.m_v2));
    const float3 hi = max(t.m_v0, max(t.m_v1, t.m_v2));
    const uint axis = WalkAxis(hi - lo);
    const float size = float(VoxelResolution.z);
    // One voxel either side, so that a triangle on a voxel face along the
    // walk axis enters the voxels on both sides.
    const int first = max(0, int(floor(AlongAxis(lo, axis) * size)) - 1);
    const int last = min(int(floor(AlongAxis(hi, axis) * size)) + 1, int(VoxelResolution.z) - 1);
    if (last < first)
        return;
    // Clip space of the plane, grown by one voxel so that every pixel whose
    // column the bounds touch has its centre inside the quad.
    const float grow = 2.0 / size;
    const float2 plo = PlaneOf(lo, axis) * 2.0 - 1.0 - grow;
    const float2 phi = PlaneOf(hi, axis) * 2.0 - 1.0 + grow;
    WalkVertex o;
    o.v0 = t.m_v0;
    o.v1 = t.m_v1;
    o.v2 = t.m_v2;
    o.walk = uint4(primitive, axis, uint(first), uint(last));
    o.layer = 0;
    // Grid q grows down the target: row 0 is q = 0.
    o.position = float4(plo.x, -plo.y, 0.5, 1.0);
    stream.Append(o);
    o.position = float4(phi.x, -plo.y, 0.5, 1.0);
    stream.Append(o);
    o.position = float4(plo.x, -phi.y, 0.5, 1.0);
    stream.Append(o);
    o.position = float4(phi.x, -phi.y, 0.5, 1.0);
    stream.Append(o);
}

// Whether the triangle overlaps voxel (or cell) v of a grid of `size` per axis.
bool OverlapsBox(WalkVertex i, int3 v, float size)
{
    const float half = 0.5 / size;
    return TriangleBoxOverlap((float3(v) + 0.5) / size, float3(half, half, half), i.v0, i.v1, i.v2);
}

float4 CountVoxelsPS(WalkVertex i) : SV_Target
{
    const int2 pixel = int2(i.position.xy);
    const float size = float(VoxelResolution.z);
    for (int w = int(i.walk.z); w <= int(i.walk.w); ++w)
    {
        const int3 v = VoxelOfColumn(pixel, w, i.walk.y);
        if (any(v < 0) || any(v >= int3(VoxelResolution)) || !OverlapsBox(i, v, size))
            continue;
        uint previous;
        InterlockedAdd(RWVoxelTriCount[v.x + v.y * VoxelResolution.x + v.z * VoxelResolution.x * VoxelResolution.y],
                       1u, previous);
    }
    return float4(0.0, 0.0, 0.0, 0.0);
}

float4 ListCellsPS(WalkVertex i) : SV_Target
{
    const int2 pixel = int2(i.position.xy);
    const float size = float(VoxelResolution.z);
    for (int w = int(i.walk.z); w <= int(i.walk.w); ++w)
    {
        const int3 v = VoxelOfColumn(pixel, w, i.walk.y);
        if (any(v < 0) || any(v >= int3(VoxelResolution)) || !OverlapsBox(i, v, size))
            continue;
        // A voxel left without a brick (none had room) lists nothing: its
        // texel would alias the first brick's cells.
        const uint brick = BrickIndexTexture.Load(int4(uint3(v) / BrickSize, 0));
        if (brick == kEmptyBrick)
            continue;
        const uint2 texel = uint2(GetBrickCellTextureLocation(brick, uint3(v) & (BrickSize - 1)));
        uint slot;
        InterlockedAdd(RWCellTriangleCountTexture[texel], 1u, slot);
        const uint entry = CellTriangleOffsetTexture.Load(int3(texel, 0)) + slot;
        if (entry < kCellIndexCapacity)
            RWCellTriangleIndexBuffer[entry] = i.walk.x;
    }
    return float4(0.0, 0.0, 0.0, 0.0);
}

// ------------------------------------------------------------ brick allocation
struct SliceCorner
{
    float4 position : SV_Position;
    nointerpolation uint slice : TEXCOORD0;
};

// Six corners a voxel slice: two triangles over the whole slice.
SliceCorner SliceVS(uint id : SV_VertexID)
{
    const float2 corners[6] = {float2(-1, 1), float2(-1, -1), float2(1, 1), float2(1, 1), float2(-1, -1),
                               float2(1, -1)};
    SliceCorner o;
    o.position = float4(corners[id % 6], 0.5, 1.0);
    o.slice = id / 6;
    return o;
}

[maxvertexcount(3)]
void SliceGS(triangle SliceCorner input[3], inout TriangleStream<WalkVertex> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        WalkVertex o;
        o.position = input[k].position;
        o.v0 = float3(0.0, 0.0, 0.0);
        o.v1 = float3(0.0, 0.0, 0.0);
        o.v2 = float3(0.0, 0.0, 0.0);
        o.walk = uint4(input[k].slice, 0, 0, 0);
        o.layer = input[k].slice;
        stream.Append(o);
    }
}

uint AllocateBricksPS(WalkVertex i) : SV_Target
{
    const uint3 v = uint3(uint2(i.position.xy), i.walk.x);
    const uint c = VoxelTriCount[v.x + v.y * VoxelResolution.x + v.z * VoxelResolution.x * VoxelResolution.y];
    if (c == 0)
        return kEmptyBrick;
    uint b;
    InterlockedAdd(RWCounterBuffer[1], 1u, b);
    // Bricks past the cell textures' room stay empty; the count goes on, so
    // the metrics see every occupied voxel.
    if (b >= kBrickRoom)
        return kEmptyBrick;
    uint base;
    InterlockedAdd(RWCounterBuffer[0], 64u * c, base);
    const uint2 brick = uint2(b % kBrickMapWidth, b / kBrickMapWidth);
    RWBrickReverseMapTexture[brick] = v.x | (v.y << 8) | (v.z << 16) | 0xff000000u;
    const uint2 origin = brick * uint2(16, 4);
    for (uint r = 0; r < 4; ++r)
        for (uint k = 0; k < 16; ++k)
            RWCellTriangleOffsetTexture[origin + uint2(k, r)] = base + (16u * r + k) * c;
    return origin.x | (origin.y << 16);
}

// One group per brick that has room; the full count stays in the counter.
[numthreads(1, 1, 1)]
void GenerateBrickCellDispatchCallCS()
{
    RWDispatchBuffer[0] = min(CounterBuffer[1], kBrickRoom);
    RWDispatchBuffer[1] = 1;
    RWDispatchBuffer[2] = 1;
}

// ------------------------------------------------------------ compaction
groupshared uint g_brickSum;
groupshared uint g_brickBase;

[numthreads(16, 4, 1)]
void CompactTriangleAllocationCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint b = group.x;
    const uint2 t = uint2((b % kBrickMapWidth) * 16 + thread.x, (b / kBrickMapWidth) * 4 + thread.y);
    const uint o = CellTriangleOffsetTexture.Load(int3(t, 0));
    const uint n = CellTriangleCountTexture.Load(int3(t, 0));
    if (thread.x == 0 && thread.y == 0)
        g_brickSum = 0;
    GroupMemoryBarrierWithGroupSync();
    uint local = 0;
    uint c = 0;
    if (n > 0)
    {
        InterlockedAdd(g_brickSum, n, local);
        InterlockedAdd(RWCounterBuffer[1], 1u, c);
    }
    GroupMemoryBarrierWithGroupSync();
    if (thread.x == 0 && thread.y == 0)
    {
        uint base;
        InterlockedAdd(RWCounterBuffer[0], g_brickSum, base);
        g_brickBase = base;
    }
    GroupMemoryBarrierWithGroupSync();
    const uint start = g_brickBase + local;
    RWCellTriangleOffsetTexture[t] = start;
    RWCellPixelOffsetTexture[t] = n > 0 ? ((c % kCellTextureWidth) | ((c / kCellTextureWidth) << 16)) : kEmptyBrick;
    if (n > 0)
        RWCellReversePixelOffsetTexture[uint2(c % kCellTextureWidth, c / kCellTextureWidth)] = t.x | (t.y << 16);
    for (uint k = 0; k < n; ++k)
        if (start + k < kCellIndexCapacity && o + k < kCellIndexCapacity)
            RWCellTriangleIndexBuffer[start + k] = CellTriangleIndexBuffer[o + k];
}

// ------------------------------------------------------------ metrics
[numthreads(1, 1, 1)]
void GenerateMetricsCS()
{
    RWMetricsBuffer[0] = SceneTriangleCount;
    RWMetricsBuffer[1] = CounterBuffer[0];
    RWMetricsBuffer[2] = CounterBuffer[1];
}

// ------------------------------------------------------------ material textures
struct QuadIn
{
    float3 position : POSITION;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut CopyQuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = float2(i.position.x * 0.5 + 0.5, 1.0 - (i.position.y * 0.5 + 0.5));
    return o;
}

float4 CopySceneTexturePS(QuadOut i) : SV_Target
{
    return ColourBuffer.SampleLevel(LinearClampSampler, i.uv, 0.0);
}

BlendState NoBlend { BlendEnable[0] = FALSE; };
// The walks work only through their write views; their target is scratch.
// A draw that writes its target's every channel unblended may be taken as
// covering whatever was drawn before it wherever it covers whole screen
// tiles, and a rasteriser may then drop the earlier triangles there, with
// their list writes. Writing no channel keeps every triangle's walk.
BlendState NoColourWrites { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

#define OCTREE_DRAW_STATES \
    SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
    SetDepthStencilState(NoDepth, 0); \
    SetRasterizerState(NoCull)

#define OCTREE_WALK_STATES \
    SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF); \
    SetDepthStencilState(NoDepth, 0); \
    SetRasterizerState(NoCull)

technique11 GatherTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GatherTrianglesCS())); }
}

technique11 RenderFilledCellGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ZeroVS()));
        SetGeometryShader(CompileShader(gs_5_0, TriangleWalkGS()));
        SetPixelShader(CompileShader(ps_5_0, CountVoxelsPS()));
        OCTREE_WALK_STATES;
    }
}

technique11 AllocateBricksTexture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, AllocateBricksPS()));
        OCTREE_DRAW_STATES;
    }
}

technique11 GenerateBrickCellDispatchCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateBrickCellDispatchCallCS())); }
}

technique11 RenderBrickMapGeometryTexture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ZeroVS()));
        SetGeometryShader(CompileShader(gs_5_0, TriangleWalkGS()));
        SetPixelShader(CompileShader(ps_5_0, ListCellsPS()));
        OCTREE_WALK_STATES;
    }
}

technique11 CompactTriangleAllocation
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CompactTriangleAllocationCS())); }
}

technique11 GenerateMetrics
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateMetricsCS())); }
}

technique11 CopySceneTexture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, CopyQuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopySceneTexturePS()));
        OCTREE_DRAW_STATES;
    }
}
