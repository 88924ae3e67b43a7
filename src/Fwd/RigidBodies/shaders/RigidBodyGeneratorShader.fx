// Collision shapes of GPU rigid bodies: surface points sampled on the faces
// (an n x n grid a face) and the face planes (unit outward normal, distance)
// of the unit cube, the unit sphere, the polygons of objects, and the
// polygons of a fractured object sorted by chunk. Compute kernels run in
// groups of 64 threads.

#include "ShaderSharedStructures.h"

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
uint NumPointsPerFaceSqrt : NUMPOINTSPERFACESQRT;
uint NumPlanes : NUMPLANES;
uint OutputOffset : OUTPUTOFFSET;
uint MaxNumChunks : MAXNUMCHUNKS;
float4x4 ObjectLocalTransform : OBJECTLOCALTRANSFORM;
float4 DebugRenderColour : DEBUGRENDERCOLOUR;

RWStructuredBuffer<float4> RWPointBuffer : RWPOINTBUFFER;
RWStructuredBuffer<float4> RWPlaneBuffer : RWPLANEBUFFER;
StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<uint2> PolygonOffsetCountBuffer : POLYGONOFFSETCOUNTBUFFER;
StructuredBuffer<uint> PolygonIndexBuffer : POLYGONINDEXBUFFER;
StructuredBuffer<uint> VertexChunkIndexBuffer : VERTEXCHUNKINDEXBUFFER;
RWStructuredBuffer<uint> RWChunkPlaneCountBuffer : RWCHUNKPLANECOUNTBUFFER;
StructuredBuffer<uint> ChunkPlaneCountBuffer : CHUNKPLANECOUNTBUFFER;
RWStructuredBuffer<uint> RWChunkPlaneBuffer : RWCHUNKPLANEBUFFER;
StructuredBuffer<uint> ChunkPlaneBuffer : CHUNKPLANEBUFFER;
RWStructuredBuffer<BodyShapeOffsetCount> RWChunkPlaneOffsetCountBuffer : RWCHUNKPLANEOFFSETCOUNTBUFFER;
StructuredBuffer<BodyShapeOffsetCount> ChunkPlaneOffsetCountBuffer : CHUNKPLANEOFFSETCOUNTBUFFER;

static const uint kNoPolygon = 0xFFFFFFFF;

uint PointCapacity()
{
    uint count, stride;
    RWPointBuffer.GetDimensions(count, stride);
    return count;
}

uint PlaneCapacity()
{
    uint count, stride;
    RWPlaneBuffer.GetDimensions(count, stride);
    return count;
}

void WritePoint(uint index, float3 p)
{
    if (index < PointCapacity())
        RWPointBuffer[index] = float4(p, 1.0);
}

void WritePlane(uint index, float4 plane)
{
    if (index < PlaneCapacity())
        RWPlaneBuffer[index] = plane;
}

// The grid coordinates (0..1) of thread t on its face, and the face.
void FaceGrid(uint t, out uint face, out float a, out float b)
{
    uint n = max(NumPointsPerFaceSqrt, 1u);
    float last = float(max(n - 1u, 1u));
    face = t / (n * n);
    a = float(t % n) / last;
    b = float((t / n) % n) / last;
}

float3 CubePoint(uint t)
{
    uint face;
    float a, b;
    FaceGrid(t, face, a, b);
    float u = 2.0 * a - 1.0;
    float v = 2.0 * b - 1.0;
    float s = (face & 1u) ? -1.0 : 1.0;
    uint axis = face / 2u;
    if (axis == 0u)
        return float3(s, u, v);
    if (axis == 1u)
        return float3(u, s, v);
    return float3(u, v, s);
}

// Corner k of polygon f, through the object's local transform when asked.
float3 PolygonCorner(uint2 polygon, uint k, bool transformed)
{
    uint corner = min(k, max(polygon.y, 1u) - 1u);
    float3 p = PositionBuffer[PolygonIndexBuffer[polygon.x + corner]].xyz;
    return transformed ? mul(float4(p, 1.0), ObjectLocalTransform).xyz : p;
}

// The sample of grid cell (a, b) on a polygon: a quad is spanned by its
// grid; a triangle folds the cells past its diagonal back into itself.
float3 PolygonPoint(uint f, float a, float b, bool transformed)
{
    uint2 polygon = PolygonOffsetCountBuffer[f];
    float3 p0 = PolygonCorner(polygon, 0u, transformed);
    float3 p1 = PolygonCorner(polygon, 1u, transformed);
    float3 p2 = PolygonCorner(polygon, 2u, transformed);
    if (polygon.y == 4u)
    {
        float3 p3 = PolygonCorner(polygon, 3u, transformed);
        return lerp(lerp(p0, p1, a), lerp(p3, p2, a), b);
    }
    if (a + b > 1.0)
    {
        a = 1.0 - a;
        b = 1.0 - b;
    }
    return p0 + (p1 - p0) * a + (p2 - p0) * b;
}

float4 PolygonPlane(uint f, bool transformed)
{
    uint2 polygon = PolygonOffsetCountBuffer[f];
    float3 p0 = PolygonCorner(polygon, 0u, transformed);
    float3 p1 = PolygonCorner(polygon, 1u, transformed);
    float3 p2 = PolygonCorner(polygon, 2u, transformed);
    float3 normal = normalize(cross(normalize(p1 - p0), normalize(p2 - p0)));
    return float4(normal, dot(normal, p0));
}

[numthreads(64, 1, 1)] void GenerateCubePointBufferCS(uint3 id : SV_DispatchThreadID)
{
    uint n = NumPointsPerFaceSqrt;
    if (id.x >= 6u * n * n)
        return;
    WritePoint(OutputOffset + id.x, CubePoint(id.x));
}

[numthreads(64, 1, 1)] void GenerateSpherePointBufferCS(uint3 id : SV_DispatchThreadID)
{
    uint n = NumPointsPerFaceSqrt;
    if (id.x >= 6u * n * n)
        return;
    WritePoint(OutputOffset + id.x, normalize(CubePoint(id.x)));
}

[numthreads(64, 1, 1)] void GenerateObjectPointBufferCS(uint3 id : SV_DispatchThreadID)
{
    uint face;
    float a, b;
    FaceGrid(id.x, face, a, b);
    if (face >= NumPlanes)
        return;
    WritePoint(OutputOffset + id.x, PolygonPoint(face, a, b, true));
}

[numthreads(64, 1, 1)] void GenerateCubePlaneBufferCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= 6u)
        return;
    float3 normal = float3(0.0, 0.0, 0.0);
    normal[id.x / 2u] = (id.x & 1u) ? -1.0 : 1.0;
    WritePlane(OutputOffset + id.x, float4(normal, 1.0));
}

[numthreads(64, 1, 1)] void GenerateObjectPlaneBufferCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumPlanes)
        return;
    WritePlane(OutputOffset + id.x, PolygonPlane(id.x, true));
}

// The chunk of a polygon: that of its first corner.
uint PolygonChunk(uint p)
{
    return VertexChunkIndexBuffer[PolygonIndexBuffer[PolygonOffsetCountBuffer[p].x]];
}

// Polygons whose chunk lies past the tables are left out of every chunk
// pass, so the 256-entry tables are never written past their end.
[numthreads(64, 1, 1)] void CountChunkPolysCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumPlanes)
        return;
    uint chunk = PolygonChunk(id.x);
    if (chunk >= MaxNumChunks)
        return;
    uint previous;
    InterlockedAdd(RWChunkPlaneCountBuffer[chunk], 1u, previous);
}

[numthreads(1, 1, 1)] void AllocateChunkPolysCS()
{
    uint n = NumPointsPerFaceSqrt;
    uint running = 0u;
    for (uint c = 0u; c < MaxNumChunks; ++c)
    {
        uint count = ChunkPlaneCountBuffer[c];
        BodyShapeOffsetCount entry;
        entry.m_pointOffset = n * n * running;
        entry.m_pointCount = n * n * count;
        entry.m_planeOffset = running;
        entry.m_planeCount = count;
        RWChunkPlaneOffsetCountBuffer[c] = entry;
        running += count;
    }
}

[numthreads(64, 1, 1)] void AssignChunkPolysCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumPlanes)
        return;
    uint chunk = PolygonChunk(id.x);
    if (chunk >= MaxNumChunks)
        return;
    uint slot;
    InterlockedAdd(RWChunkPlaneCountBuffer[chunk], 1u, slot);
    RWChunkPlaneBuffer[ChunkPlaneOffsetCountBuffer[chunk].m_planeOffset + slot] = id.x;
}

[numthreads(64, 1, 1)] void GenerateChunkedObjectPointBufferCS(uint3 id : SV_DispatchThreadID)
{
    uint face;
    float a, b;
    FaceGrid(id.x, face, a, b);
    if (face >= NumPlanes)
        return;
    uint polygon = ChunkPlaneBuffer[face];
    if (polygon >= NumPlanes)
        return;
    WritePoint(id.x, PolygonPoint(polygon, a, b, false));
}

[numthreads(64, 1, 1)] void GenerateChunkedObjectPlaneBufferCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumPlanes)
        return;
    uint polygon = ChunkPlaneBuffer[id.x];
    if (polygon >= NumPlanes)
        return;
    WritePlane(id.x, PolygonPlane(polygon, false));
}

// ---------------------------------------------------------------- debug drawing

struct RigidBodyArrowVertex
{
    float4 m_position : SV_Position;
};

RigidBodyArrowVertex RenderArrowVS(uint vertex : SV_VertexID)
{
    RigidBodyArrowVertex output;
    float3 p = vertex == 0u ? float3(0.0, 0.0, 0.0) : float3(0.0, 0.0, 1.0);
    output.m_position = mul(float4(p, 1.0), WorldViewProjection);
    return output;
}

float4 RenderArrowPS(RigidBodyArrowVertex input) : SV_Target
{
    return DebugRenderColour;
}

#define RIGID_BODY_GENERATOR_COMPUTE(name) \
    technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, name##CS())); } }

RIGID_BODY_GENERATOR_COMPUTE(GenerateCubePointBuffer)
RIGID_BODY_GENERATOR_COMPUTE(GenerateSpherePointBuffer)
RIGID_BODY_GENERATOR_COMPUTE(GenerateObjectPointBuffer)
RIGID_BODY_GENERATOR_COMPUTE(GenerateChunkedObjectPointBuffer)
RIGID_BODY_GENERATOR_COMPUTE(GenerateCubePlaneBuffer)
RIGID_BODY_GENERATOR_COMPUTE(GenerateObjectPlaneBuffer)
RIGID_BODY_GENERATOR_COMPUTE(GenerateChunkedObjectPlaneBuffer)
RIGID_BODY_GENERATOR_COMPUTE(CountChunkPolys)
RIGID_BODY_GENERATOR_COMPUTE(AllocateChunkPolys)
RIGID_BODY_GENERATOR_COMPUTE(AssignChunkPolys)

technique11 RenderArrow
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderArrowVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderArrowPS()));
    }
}
