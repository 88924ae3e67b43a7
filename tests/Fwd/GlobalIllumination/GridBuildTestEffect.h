/*
 * Holds the HLSL that turns triangles into per-cell index lists on the GPU, as one string. Counts
 * are blended additively into a float volume, rounded to integers, summed eight children to a
 * parent towards the coarse levels, then walked back down into exclusive offsets. The fill pass
 * adds a slot from a per-cell atomic counter to that offset, so offsets must be finished and the
 * counters zero before it runs. The six directional copies are made last, from the filled lists.
 * Converting captured triangles comes before all this when they are the grid's source.
 */
#pragma once

// A build effect for the ray grid and the scene grid of the kind a project
// supplies: every triangle is drawn as one quad per slice its bounds touch
// (grown by a cell), and each pixel tests its cell's box against the
// triangle exactly, so a (triangle, cell) pair is counted and listed once.
// The histopyramid orders a parent's children x, then y, then z; the
// directional lists repeat each cell's list once per direction; the scene
// grid's captured records become ray-tracing triangles one for one.

namespace Halvenmark::Fwd::RaytracerTesting {

// The vertex shader yields nothing; geometry is fetched by primitive id, so a draw needs three
// vertices per triangle. With 128 vertices at four per slice, one triangle can cover 32 slices,
// padding included. Negating y makes pixel row equal cell y. In the upward pass, cell (3, 0, 1)
// has parent (1, 0, 0) and order 1 + 4 = 5, so it adds children 0 to 4 to the parent's offset.
// Fill entries beyond the buffer are dropped though still counted. Direction d's copy starts at d
// * capacity, so the target needs six times the source's room.
inline constexpr const char kGridBuildTestEffect[] = R"(
#include "ShaderSharedStructures.h"
#include "RaytracePrimitivesShader.h"
#include "TriangleOctreeDefs.h"

StructuredBuffer<RaytracerTriangle> TriangleBuffer : TRIANGLEBUFFER;
Texture3D<float> TriangleCountBuffer : TRIANGLECOUNTBUFFER;
Texture3D<uint> CellCountBuffer : CELLCOUNTBUFFER;
Texture3D<uint> PrevCellCountBuffer : PREVCELLCOUNTBUFFER;
Texture3D<uint> CellOffsetTexture : CELLOFFSETTEXTURE;
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;
RWStructuredBuffer<uint> RWCellOccupyCountBuffer : RWCELLOCCUPYCOUNTBUFFER : register(u1);
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER : register(u2);
StructuredBuffer<TriangleData> CapturedTriangleBuffer : CAPTUREDTRIANGLEBUFFER;
RWStructuredBuffer<RaytracerTriangle> RWTriangleBuffer : RWTRIANGLEBUFFER : register(u3);
uint NumTriangles : NUMTRIANGLES;

float4x4 GridTransform : GRIDTRANSFORM;
uint GridWidth : GRIDWIDTH;
uint GridHeight : GRIDHEIGHT;
uint GridDepth : GRIDDEPTH;

struct EmptyCorner
{
    float4 position : SV_Position;
};

struct CellPixel
{
    float4 position : SV_Position;
    nointerpolation uint triangleIndex : TEXCOORD0;
    nointerpolation uint layer : SV_RenderTargetArrayIndex;
};

EmptyCorner ZeroVS(uint id : SV_VertexID)
{
    EmptyCorner o;
    o.position = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

float3 GridPoint(float3 p)
{
    return mul(float4(p, 1.0), GridTransform).xyz;
}

void GridCorners(uint t, out float3 a, out float3 b, out float3 c)
{
    const RaytracerTriangle r = TriangleBuffer[t];
    a = GridPoint(r.m_vertex);
    b = GridPoint(r.m_vertex + r.m_edge0);
    c = GridPoint(r.m_vertex + r.m_edge1);
}

[maxvertexcount(128)]
void TriangleSlicesGS(triangle EmptyCorner input[3], uint primitive : SV_PrimitiveID,
                      inout TriangleStream<CellPixel> stream)
{
    if (TriangleBuffer[primitive].m_materialIndex == 0xFFFFFFFF)
        return;
    float3 a, b, c;
    GridCorners(primitive, a, b, c);
    const float3 n = cross(b - a, c - a);
    if (all(abs(n) <= 1e-12))
        return;
    const float3 size = float3(GridWidth, GridHeight, GridDepth);
    const float3 lo = min(a, min(b, c)) * size;
    const float3 hi = max(a, max(b, c)) * size;
    const int first = max(0, int(floor(lo.z)) - 1);
    const int last = min(int(GridDepth) - 1, int(floor(hi.z)) + 1);
    const float2 plo = (floor(lo.xy) - 1.0) / size.xy * 2.0 - 1.0;
    const float2 phi = (floor(hi.xy) + 2.0) / size.xy * 2.0 - 1.0;
    CellPixel o;
    o.triangleIndex = primitive;
    for (int z = first; z <= last; ++z)
    {
        o.layer = uint(z);
        o.position = float4(plo.x, -plo.y, 0.5, 1.0);
        stream.Append(o);
        o.position = float4(phi.x, -plo.y, 0.5, 1.0);
        stream.Append(o);
        o.position = float4(plo.x, -phi.y, 0.5, 1.0);
        stream.Append(o);
        o.position = float4(phi.x, -phi.y, 0.5, 1.0);
        stream.Append(o);
        stream.RestartStrip();
    }
}

int3 PixelCell(CellPixel i)
{
    return int3(int(i.position.x), int(i.position.y), int(i.layer));
}

bool Overlaps(CellPixel i)
{
    float3 a, b, c;
    GridCorners(i.triangleIndex, a, b, c);
    const float3 size = float3(GridWidth, GridHeight, GridDepth);
    return TriangleBoxOverlap((float3(PixelCell(i)) + 0.5) / size, 0.5 / size, a, b, c);
}

float4 CountPS(CellPixel i) : SV_Target
{
    if (!Overlaps(i))
        discard;
    return float4(1.0, 0.0, 0.0, 0.0);
}

float4 FillPS(CellPixel i) : SV_Target
{
    if (Overlaps(i))
    {
        const int3 cell = PixelCell(i);
        const uint index = uint(cell.x) + GridWidth * (uint(cell.y) + GridHeight * uint(cell.z));
        uint slot;
        InterlockedAdd(RWCellOccupyCountBuffer[index], 1u, slot);
        const uint entry = CellOffsetTexture.Load(int4(cell, 0)) + slot;
        uint capacity, stride;
        RWCellIndexBuffer.GetDimensions(capacity, stride);
        if (entry < capacity)
            RWCellIndexBuffer[entry] = i.triangleIndex;
    }
    return float4(0.0, 0.0, 0.0, 0.0);
}

struct SliceCorner
{
    float4 position : SV_Position;
    nointerpolation uint slice : TEXCOORD0;
};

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
void SliceGS(triangle SliceCorner input[3], inout TriangleStream<CellPixel> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        CellPixel o;
        o.position = input[k].position;
        o.triangleIndex = 0;
        o.layer = input[k].slice;
        stream.Append(o);
    }
}

uint CellCountsPS(CellPixel i) : SV_Target
{
    return uint(TriangleCountBuffer.Load(int4(PixelCell(i), 0)) + 0.5);
}

int3 ChildOffset(uint k)
{
    return int3(int(k & 1), int((k >> 1) & 1), int((k >> 2) & 1));
}

uint CountDownPS(CellPixel i) : SV_Target
{
    const int3 cell = PixelCell(i);
    uint sum = 0;
    for (uint k = 0; k < 8; ++k)
        sum += CellCountBuffer.Load(int4(cell * 2 + ChildOffset(k), 0));
    return sum;
}

uint CountUpPS(CellPixel i) : SV_Target
{
    const int3 cell = PixelCell(i);
    const int3 parent = cell >> 1;
    const int3 within = cell - parent * 2;
    const uint order = uint(within.x + within.y * 2 + within.z * 4);
    uint offset = PrevCellCountBuffer.Load(int4(parent, 0));
    for (uint k = 0; k < order; ++k)
        offset += CellCountBuffer.Load(int4(parent * 2 + ChildOffset(k), 0));
    return offset;
}

[numthreads(4, 4, 4)]
void OptimiseCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= GridWidth || id.y >= GridHeight || id.z >= GridDepth)
        return;
    const uint cell = id.x + GridWidth * (id.y + GridHeight * id.z);
    const uint count = CellCountBuffer.Load(int4(id, 0));
    const uint offset = CellOffsetTexture.Load(int4(id, 0));
    uint capacity, stride, room;
    CellIndexBuffer.GetDimensions(capacity, stride);
    RWCellIndexBuffer.GetDimensions(room, stride);
    for (uint d = 0; d < 6; ++d)
    {
        RWCellOccupyCountBuffer[cell * 6 + d] = count;
        for (uint k = 0; k < count && offset + k < capacity; ++k)
        {
            const uint entry = d * capacity + offset + k;
            if (entry < room)
                RWCellIndexBuffer[entry] = CellIndexBuffer[offset + k];
        }
    }
}

float3 NormalisedOrZero(float3 v)
{
    const float length2 = dot(v, v);
    return length2 > 0.0 ? v * rsqrt(length2) : v;
}

[numthreads(64, 1, 1)]
void ConvertCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles)
        return;
    const TriangleData t = CapturedTriangleBuffer[id.x];
    RaytracerTriangle r;
    r.m_vertex = t.m_v0;
    r.m_edge0 = t.m_v1 - t.m_v0;
    r.m_edge1 = t.m_v2 - t.m_v0;
    r.m_normal = NormalisedOrZero(cross(NormalisedOrZero(r.m_edge0), NormalisedOrZero(r.m_edge1)));
    r.m_uvs[0] = t.m_uv0;
    r.m_uvs[1] = t.m_uv1;
    r.m_uvs[2] = t.m_uv2;
    r.m_materialIndex = t.m_materialIndex;
    r.m_bvhLeafIndex = 0xFFFFFFFF;
    RWTriangleBuffer[id.x] = r;
}

BlendState AddCounts { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; BlendOp[0] = ADD;
                       SrcBlendAlpha[0] = ONE; DestBlendAlpha[0] = ONE; BlendOpAlpha[0] = ADD; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState NoColourWrites { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

#define GRID_PASS(vs, gs, ps, blend) \
    SetVertexShader(CompileShader(vs_5_0, vs())); \
    SetGeometryShader(CompileShader(gs_5_0, gs())); \
    SetPixelShader(CompileShader(ps_5_0, ps())); \
    SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
    SetDepthStencilState(NoDepth, 0); \
    SetRasterizerState(NoCull)

technique11 RenderTriangleCounts { pass P0 { GRID_PASS(ZeroVS, TriangleSlicesGS, CountPS, AddCounts); } }
technique11 FillCellIndices { pass P0 { GRID_PASS(ZeroVS, TriangleSlicesGS, FillPS, NoColourWrites); } }
technique11 RenderHistopyramidCellCounts { pass P0 { GRID_PASS(SliceVS, SliceGS, CellCountsPS, NoBlend); } }
technique11 HistopyramidCountDown { pass P0 { GRID_PASS(SliceVS, SliceGS, CountDownPS, NoBlend); } }
technique11 HistopyramidCountUp { pass P0 { GRID_PASS(SliceVS, SliceGS, CountUpPS, NoBlend); } }
technique11 ConvertCapturedTriangles { pass P0 { SetComputeShader(CompileShader(cs_5_0, ConvertCS())); } }
technique11 OptimiseTriangleCells { pass P0 { SetComputeShader(CompileShader(cs_5_0, OptimiseCS())); } }
)";

} // namespace Halvenmark::Fwd::RaytracerTesting
