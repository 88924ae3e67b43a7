// Rays through the triangle octree: a march over the voxel grid of the unit
// cube (grid space), skipping empty voxels, and inside occupied voxels over
// their cells, testing the triangles each cell lists. An effect that binds
// the octree under other names declares them itself and defines
// HALVENMARK_TRIANGLE_OCTREE_RESOURCES_DECLARED before including this.
#ifndef HALVENMARK_TRIANGLE_OCTREE_INTERSECTION_H
#define HALVENMARK_TRIANGLE_OCTREE_INTERSECTION_H

#include "RaytracePrimitivesShader.h"
#include "ShaderRandom.h"
#include "TriangleOctreeDefs.h"

#ifndef HALVENMARK_TRIANGLE_OCTREE_RESOURCES_DECLARED
#define HALVENMARK_TRIANGLE_OCTREE_RESOURCES_DECLARED
StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
StructuredBuffer<uint> CellTriangleIndexBuffer : CELLTRIANGLEINDEXBUFFER;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> CellTriangleCountTexture : CELLTRIANGLECOUNTTEXTURE;
Texture2DArray ColourTextureArray : COLOURTEXTUREARRAY;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
#endif

static const uint kOctreeEmptyBrick = 0xffffffffu;
// Added to each boundary distance so that the march lands inside the next
// voxel or cell (grid units; a cell is at least 1/4096 wide).
static const float kOctreeStepEpsilon = 1e-5;

struct OctreeHit
{
    float m_distance;
    float2 m_barycentrics;
    uint m_triangleIndex;
};

float3 UnpackOctreeNormal(uint packed)
{
    return float3(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu) / 255.0 * 2.0 - 1.0;
}

float4 UnpackOctreeColour(uint packed)
{
    return float4(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu, packed >> 24) / 255.0;
}

// The texel of a cell in the cell textures: the brick's 16 x 4 block holds
// the brick's 4 x 4 x 4 cells with z laid along x in steps of 4. The brick
// origin is x0 | y0 << 16, as the brick index volume holds it.
int2 GetBrickCellTextureLocation(uint brickOrigin, uint3 cellInBrick)
{
    return int2((brickOrigin & 0xffffu) + cellInBrick.x + 4u * cellInBrick.z, (brickOrigin >> 16) + cellInBrick.y);
}

int2 OctreeCellTexel(uint brickOrigin, uint3 cellInBrick)
{
    return GetBrickCellTextureLocation(brickOrigin, cellInBrick);
}

// Where the ray leaves the box it is in (its far slab distance).
float OctreeExitDistance(float3 origin, float3 direction, float3 boxMin, float3 boxMax)
{
    float tNear, tFar;
    RayBoxIntersect(origin, direction, boxMin, boxMax, tNear, tFar);
    return tFar;
}

// The nearest hit among a cell's triangles between tMin and tMax.
bool IntersectOctreeCell(int2 texel, float3 origin, float3 direction, float tMin, float tMax, inout OctreeHit hit)
{
    uint offset = CellTriangleOffsetTexture.Load(int3(texel, 0));
    uint count = CellTriangleCountTexture.Load(int3(texel, 0));
    bool found = false;
    for (uint i = 0; i < count; ++i)
    {
        uint index = CellTriangleIndexBuffer[offset + i];
        TriangleData tri = TriangleBuffer[index];
        float t;
        float2 barycentrics;
        if (RayTriangleIntersect(origin, direction, tri.m_v0, tri.m_v1, tri.m_v2, t, barycentrics) &&
            t >= tMin && t <= tMax && t < hit.m_distance)
        {
            hit.m_distance = t;
            hit.m_barycentrics = barycentrics;
            hit.m_triangleIndex = index;
            found = true;
        }
    }
    return found;
}

// origin and direction in grid space, direction of unit length; hits
// nearer than maxDistance only. maxSteps bounds the voxels and cells
// visited.
bool TraceTriangleOctree(float3 origin, float3 direction, float maxDistance, uint maxSteps, out OctreeHit hit)
{
    hit.m_distance = maxDistance;
    hit.m_barycentrics = float2(0.0, 0.0);
    hit.m_triangleIndex = 0xffffffffu;
    float tNear, tFar;
    if (!RayBoxIntersect(origin, direction, float3(0.0, 0.0, 0.0), float3(1.0, 1.0, 1.0), tNear, tFar))
        return false;
    float3 voxels = float3(VoxelResolution);
    float3 cells = voxels * float(BrickSize);
    float t = max(tNear, 0.0);
    tFar = min(tFar, maxDistance);
    for (uint step = 0; step < maxSteps && t < tFar; ++step)
    {
        float3 p = origin + direction * t;
        uint3 voxel = uint3(clamp(floor(p * voxels), 0.0, voxels - 1.0));
        uint brick = BrickIndexTexture.Load(int4(voxel, 0));
        if (brick == kOctreeEmptyBrick)
        {
            t = OctreeExitDistance(origin, direction, float3(voxel) / voxels, float3(voxel + 1u) / voxels) +
                kOctreeStepEpsilon;
            continue;
        }
        uint3 cell = uint3(clamp(floor(p * cells), 0.0, cells - 1.0));
        float cellExit = OctreeExitDistance(origin, direction, float3(cell) / cells, float3(cell + 1u) / cells);
        int2 texel = OctreeCellTexel(brick, cell % BrickSize);
        // Hits beyond the cell belong to a later cell, which lists the
        // triangle too and finds it there.
        if (IntersectOctreeCell(texel, origin, direction, t - kOctreeStepEpsilon, cellExit + kOctreeStepEpsilon, hit))
            return true;
        t = cellExit + kOctreeStepEpsilon;
    }
    return false;
}

float3 OctreeHitPosition(TriangleData tri, float2 barycentrics)
{
    return tri.m_v0 + (tri.m_v1 - tri.m_v0) * barycentrics.x +
           (tri.m_v2 - tri.m_v0) * barycentrics.y;
}

float3 OctreeInterpolate(float3 a, float3 b, float3 c, float2 barycentrics)
{
    return a + (b - a) * barycentrics.x + (c - a) * barycentrics.y;
}

float3 OctreeHitNormal(TriangleData tri, float2 barycentrics)
{
    return normalize(OctreeInterpolate(UnpackOctreeNormal(tri.m_normal0), UnpackOctreeNormal(tri.m_normal1),
                                       UnpackOctreeNormal(tri.m_normal2), barycentrics));
}

float3 OctreeGeometricNormal(TriangleData tri)
{
    return normalize(cross(tri.m_v1 - tri.m_v0, tri.m_v2 - tri.m_v0));
}

float2 OctreeHitTexCoord(TriangleData tri, float2 barycentrics)
{
    return tri.m_uv0 + (tri.m_uv1 - tri.m_uv0) * barycentrics.x +
           (tri.m_uv2 - tri.m_uv0) * barycentrics.y;
}

float4 OctreeHitVertexColour(TriangleData tri, float2 barycentrics)
{
    float4 c0 = UnpackOctreeColour(tri.m_colour0);
    return c0 + (UnpackOctreeColour(tri.m_colour1) - c0) * barycentrics.x +
           (UnpackOctreeColour(tri.m_colour2) - c0) * barycentrics.y;
}

float4 OctreeHitTextureColour(TriangleData tri, float2 barycentrics, uint slice, SamplerState linearWrap)
{
    return ColourTextureArray.SampleLevel(linearWrap, float3(OctreeHitTexCoord(tri, barycentrics), slice), 0.0);
}

// A world-space ray through the octree; the hit comes back in world space.
bool TraceTriangleOctreeWorld(float3 origin, float3 direction, float maxDistance, uint maxSteps, out OctreeHit hit,
                              out float3 position, out float3 normal)
{
    float3 gridOrigin = mul(float4(origin, 1.0), WorldToGridTransform).xyz;
    float3 gridDirection = mul(float4(direction, 0.0), WorldToGridTransform).xyz;
    float scale = length(gridDirection);
    position = origin;
    normal = float3(0.0, 0.0, 1.0);
    if (scale <= 0.0 || !TraceTriangleOctree(gridOrigin, gridDirection / scale, maxDistance * scale, maxSteps, hit))
        return false;
    TriangleData tri = TriangleBuffer[hit.m_triangleIndex];
    position = mul(float4(OctreeHitPosition(tri, hit.m_barycentrics), 1.0), GridToWorldTransform).xyz;
    normal = normalize(mul(float4(OctreeHitNormal(tri, hit.m_barycentrics), 0.0), GridToWorldTransform).xyz);
    hit.m_distance /= scale;
    return true;
}

// A cosine-weighted direction about normal for gathering rays; seed picks
// the sample.
float3 OctreeHemisphereDirection(float3 normal, uint seed)
{
    float3 local = HemisphereSample(float2(HashFloat(seed * 2u), HashFloat(seed * 2u + 1u)));
    float3 tangent = normalize(cross(abs(normal.x) < 0.9 ? float3(1.0, 0.0, 0.0) : float3(0.0, 1.0, 0.0), normal));
    float3 bitangent = cross(normal, tangent);
    return tangent * local.x + bitangent * local.y + normal * local.z;
}

#endif
