// Mirror surfaces with cut-away volumes through the hitTriangle octree. One
// primary ray per 4 x 4 pixels, more rays where neighbouring results differ
// (a hit beside a miss, or normals more than a little apart), the rest
// interpolated; then three mirror bounces multiply the colours met, and a
// ray that leaves the scene takes the sky behind it. A ray counts how deep
// it is inside solids and inside cut objects: inside a cut a solid's
// surface is passed, and a cut object shows only its inside walls where it
// lies within a solid.

#include "OctreeRaytracerCommon.h"

static const float kNormalSimilarity = 0.95;

bool IsCut(TriangleData tri)
{
    return ((CutObjectIdMask >> (tri.m_objectIndex & 31u)) & 1u) != 0u;
}

// The visible surface along the ray, passing surfaces by the cut rules.
bool MarchCSG(float3 o, float3 d, uint ignore, out RayHit hit)
{
    hit.m_bary = float2(0.0, 0.0);
    hit.m_triangleIndex = kEmpty;
    hit.m_location = kEmpty;
    int cutDepth = 0;
    int solidDepth = 0;
    float t = 0.0;
    for (uint step = 0u; step < kMarchSteps; ++step)
    {
        if (!InsideUnitCube(o + d * t))
            return false;
        uint offset, count;
        float cellStep;
        MarchCell(o, d, t, offset, count, cellStep);
        float best = kNoHit;
        uint bestIndex = kEmpty;
        float2 bestBary = float2(0.0, 0.0);
        for (uint i = 0u; i < count; ++i)
        {
            uint index = CellTriangleIndexBuffer[offset + i];
            if (index == ignore)
                continue;
            float th;
            float2 bary;
            if (IntersectTriangle(o, d, TriangleBuffer[index], th, bary) && th >= t - 0.0001 && th <= t + cellStep &&
                th < best)
            {
                best = th;
                bestIndex = index;
                bestBary = bary;
            }
        }
        if (bestIndex == kEmpty)
        {
            t += cellStep + kMarchAdvance;
            continue;
        }
        TriangleData tri = TriangleBuffer[bestIndex];
        bool front = dot(d, FaceNormal(tri)) <= 0.0;
        bool cut = IsCut(tri);
        if ((front && !cut && cutDepth <= 0) || (!front && cut && solidDepth > 0))
        {
            hit.m_bary = bestBary;
            hit.m_triangleIndex = bestIndex;
            return true;
        }
        if (cut)
            cutDepth += front ? 1 : -1;
        else
            solidDepth += front ? 1 : -1;
        ignore = bestIndex;
        t = best;
    }
    return false;
}

// The eye ray of a pixel, in grid space, from where it enters the cube.
bool EyeRay(uint2 pixel, out Ray ray)
{
    float2 ndc = float2(pixel) * InvViewportSize * 2.0 - 1.0;
    float3 view = normalize(float3(float2(ndc.x, -ndc.y) * InverseProjectionScale, 1.0));
    float3 world = mul(float4(view, 0.0), ViewInverse).xyz;
    ray.m_direction = ToGridDirection(world);
    float3 eye = ToGridPoint(CameraPosition);
    ray.m_location = PackPixel(pixel);
    ray.m_triangleIndex = kEmpty;
    float tNear, tFar;
    bool meets = UnitCubeSlab(eye, ray.m_direction, tNear, tFar);
    ray.m_position = eye + ray.m_direction * max(tNear, 0.0);
    return meets;
}

[numthreads(8, 8, 1)]
void GeneratePrimaryRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideOutput(id.xy) || (id.x % RaySubdivisionSize) != 0u || (id.y % RaySubdivisionSize) != 0u)
        return;
    Ray ray;
    if (EyeRay(id.xy, ray))
        RWRayBuffer.Append(ray);
}

[numthreads(64, 1, 1)]
void TraceRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= RayCount())
        return;
    Ray ray = RayBuffer[id.x];
    RayHit hit;
    MarchCSG(ray.m_position, ray.m_direction, ray.m_triangleIndex, hit);
    hit.m_location = ray.m_location;
    RWRayOutputBuffer[PixelIndex(UnpackPixel(ray.m_location))] = hit;
}

// A corner of a refinement cell: whether it was traced, hit, and its face
// normal.
bool Corner(int2 p, out bool hit, out float3 normal)
{
    hit = false;
    normal = float3(0.0, 0.0, 0.0);
    if (p.x < 0 || p.y < 0 || !InsideOutput(uint2(p)))
        return false;
    RayHit r = RWRayOutputBuffer[PixelIndex(uint2(p))];
    if (r.m_location == kEmpty)
        return false;
    hit = r.m_triangleIndex != kEmpty;
    if (hit)
        normal = FaceNormal(TriangleBuffer[r.m_triangleIndex]);
    return true;
}

// Pixels on a cell's row or column, or at its centre, at level S.
bool RefinedAtLevel(uint2 p, uint S, out uint kind)
{
    uint halfSize = S / 2u;
    kind = 0u;
    if ((p.x % halfSize) != 0u || (p.y % halfSize) != 0u)
        return false;
    bool row = (p.y % S) == 0u;
    bool column = (p.x % S) == 0u;
    if (row && column)
        return false;
    kind = row ? 0u : column ? 1u : 2u;
    return true;
}

[numthreads(8, 8, 1)]
void GenerateAdditionalPrimaryRaysCS(uint3 id : SV_DispatchThreadID)
{
    uint S = RaySubdivisionSize;
    uint kind;
    if (!InsideOutput(id.xy) || !RefinedAtLevel(id.xy, S, kind))
        return;
    if (RWRayOutputBuffer[PixelIndex(id.xy)].m_location != kEmpty)
        return;
    int2 c0 = int2(id.xy - id.xy % S);
    int2 corners[4];
    corners[0] = c0;
    corners[1] = c0 + int2(S, 0);
    corners[2] = c0 + int2(0, S);
    corners[3] = c0 + int2(S, S);
    uint used[4];
    uint usedCount = 2u;
    used[0] = 0u;
    used[1] = kind == 0u ? 1u : 2u;
    used[2] = 0u;
    used[3] = 0u;
    if (kind == 2u)
    {
        used[1] = 1u;
        used[2] = 2u;
        used[3] = 3u;
        usedCount = 4u;
    }
    bool anyHit = false, anyMiss = false, apart = false;
    float3 normals[4];
    bool hits[4];
    bool traced[4];
    for (uint i = 0u; i < usedCount; ++i)
    {
        traced[i] = Corner(corners[used[i]], hits[i], normals[i]);
        if (!traced[i])
            continue;
        anyHit = anyHit || hits[i];
        anyMiss = anyMiss || !hits[i];
    }
    for (uint a = 0u; a < usedCount; ++a)
        for (uint b = a + 1u; b < usedCount; ++b)
            if (traced[a] && traced[b] && hits[a] && hits[b] && dot(normals[a], normals[b]) < kNormalSimilarity)
                apart = true;
    if (!((anyHit && anyMiss) || apart))
        return;
    Ray ray;
    if (EyeRay(id.xy, ray))
        RWRayBuffer.Append(ray);
}

[numthreads(8, 8, 1)]
void GenerateFirstBounceRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideOutput(id.xy))
        return;
    RayHit r = RayOutputBuffer[PixelIndex(id.xy)];
    if (r.m_location == kEmpty || r.m_triangleIndex == kEmpty)
        return;
    TriangleData tri = TriangleBuffer[r.m_triangleIndex];
    float3 p = HitPoint(tri, r.m_bary);
    float3 d = normalize(p - ToGridPoint(CameraPosition));
    float3 n = InterpolatedNormal(tri, r.m_bary);
    if (dot(n, d) > 0.0)
        n = -n;
    RWOutputBuffer[PixelIndex(id.xy)] = float4(1.0, 1.0, 1.0, 1.0);
    Ray ray;
    ray.m_position = p;
    ray.m_direction = reflect(d, n);
    ray.m_location = r.m_location;
    ray.m_triangleIndex = r.m_triangleIndex;
    RWRayBuffer.Append(ray);
}

float4 Environment(float3 from, float3 d)
{
    float3 g = UnitCubeExit(from, d) * 2.0 - 1.0;
    float len = length(g);
    return SkyboxCubeMap.SampleLevel(LinearClampSampler, len > 0.0 ? g / len : d, 0.0);
}

[numthreads(64, 1, 1)]
void TraceReflectionRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= RayCount())
        return;
    Ray ray = RayBuffer[id.x];
    uint index = PixelIndex(UnpackPixel(ray.m_location));
    RayHit hit;
    bool found = MarchCSG(ray.m_position, ray.m_direction, ray.m_triangleIndex, hit);
    float4 output = RWOutputBuffer[index];
    float3 from = ray.m_position;
    float3 d = ray.m_direction;
    bool cut = false;
    if (found)
    {
        TriangleData tri = TriangleBuffer[hit.m_triangleIndex];
        output *= MaterialOf(hit.m_triangleIndex).m_colour;
        from = HitPoint(tri, hit.m_bary);
        float3 n = InterpolatedNormal(tri, hit.m_bary);
        if (dot(n, d) > 0.0)
            n = -n;
        d = reflect(d, n);
        cut = IsCut(tri);
    }
    if ((!found || IsLastBounce != 0u) && !cut)
        output *= Environment(from, d);
    RWOutputBuffer[index] = output;
    if (found && IsLastBounce == 0u && !cut)
    {
        Ray next;
        next.m_position = from;
        next.m_direction = d;
        next.m_location = ray.m_location;
        next.m_triangleIndex = hit.m_triangleIndex;
        RWRayBuffer.Append(next);
    }
}

[numthreads(8, 8, 1)]
void InterpolateRayResultsCS(uint3 id : SV_DispatchThreadID)
{
    uint S = RaySubdivisionSize;
    uint kind;
    if (!InsideOutput(id.xy) || !RefinedAtLevel(id.xy, S, kind))
        return;
    uint self = PixelIndex(id.xy);
    RayHit mine = RWRayOutputBuffer[self];
    if (mine.m_location != kEmpty)
        return;
    int2 c0 = int2(id.xy - id.xy % S);
    int2 corners[4];
    corners[0] = c0;
    corners[1] = c0 + int2(S, 0);
    corners[2] = c0 + int2(0, S);
    corners[3] = c0 + int2(S, S);
    uint usedCount = kind == 2u ? 4u : 2u;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float weights = 0.0;
    uint smallest = kEmpty;
    for (uint i = 0u; i < usedCount; ++i)
    {
        int2 c = corners[kind == 1u && i == 1u ? 2u : i];
        if (!InsideOutput(uint2(max(c, 0))) || c.x < 0 || c.y < 0)
            continue;
        uint at = PixelIndex(uint2(c));
        uint hitTriangle = RWRayOutputBuffer[at].m_triangleIndex;
        float w = kind == 2u ? 1.0 : (hitTriangle != kEmpty ? 1.0 : 0.0);
        sum += w * RWOutputBuffer[at];
        weights += w;
        smallest = min(smallest, hitTriangle);
    }
    RWOutputBuffer[self] = sum / max(weights, 1e-6);
    mine.m_triangleIndex = smallest;
    RWRayOutputBuffer[self] = mine;
}

technique11 GeneratePrimaryRays { pass p0 { SetComputeShader(CompileShader(cs_5_0, GeneratePrimaryRaysCS())); } }
technique11 TraceRays { pass p0 { SetComputeShader(CompileShader(cs_5_0, TraceRaysCS())); } }
technique11 GenerateAdditionalPrimaryRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateAdditionalPrimaryRaysCS())); }
}
technique11 GenerateFirstBounceRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateFirstBounceRaysCS())); }
}
technique11 TraceReflectionRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, TraceReflectionRaysCS())); }
}
technique11 InterpolateRayResults
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, InterpolateRayResultsCS())); }
}
