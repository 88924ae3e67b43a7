// See-through shells through the hitTriangle octree: from each pixel's opaque
// surface the view ray goes on through the objects, refracting a little at
// every surface (ratio 0.9) and gathering the surface colours front to
// back, weighted by how edge-on each surface is seen.

#include "OctreeRaytracerCommon.h"

static const float kBackground = 0.999999;
static const uint kPrimarySteps = 8;
static const uint kMaxHits = 12;
static const float kOpaque = 0.99;
static const float kRefraction = 0.9;
static const uint kColourSlices = 16;

// The nearest hitTriangle of the march's cells at t >= 0 along the ray, other
// than the two ignored; `facing` keeps only those facing the ray.
bool MarchNearest(float3 o, float3 d, uint ignoreA, uint ignoreB, bool facing, uint maxSteps, out float tHit,
                  out float2 baryHit, out uint triangleHit)
{
    tHit = kNoHit;
    baryHit = float2(0.0, 0.0);
    triangleHit = kEmpty;
    float t = 0.0;
    for (uint step = 0u; step < maxSteps; ++step)
    {
        if (!InsideUnitCube(o + d * t))
            return false;
        uint offset, count;
        float cellStep;
        MarchCell(o, d, t, offset, count, cellStep);
        for (uint i = 0u; i < count; ++i)
        {
            uint index = CellTriangleIndexBuffer[offset + i];
            if (index == ignoreA || index == ignoreB)
                continue;
            TriangleData tri = TriangleBuffer[index];
            if (facing && dot(FaceNormal(tri), d) >= 0.0)
                continue;
            float th;
            float2 bary;
            if (IntersectTriangle(o, d, tri, th, bary) && th >= 0.0 && th < tHit)
            {
                tHit = th;
                baryHit = bary;
                triangleHit = index;
            }
        }
        if (triangleHit != kEmpty)
            return true;
        t += cellStep + kMarchAdvance;
    }
    return false;
}

[numthreads(8, 8, 1)]
void GeneratePrimaryRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideOutput(id.xy))
        return;
    float depth = DepthBuffer.Load(int3(id.xy, 0));
    if (!(depth < kBackground))
        return;
    float viewDepth = CameraBackProjectProperties.y / (depth - CameraBackProjectProperties.x);
    float2 ndc = float2(id.xy) * InvViewportSize * 2.0 - 1.0;
    float3 view = float3(float2(ndc.x, -ndc.y) * InverseProjectionScale * viewDepth, viewDepth);
    float3 world = mul(float4(view, 1.0), ViewInverse).xyz;
    float3 d = ToGridDirection(world - CameraPosition);
    float3 start = ToGridPoint(world) - 0.01 * d;
    float t;
    float2 bary;
    uint hitTriangle;
    if (!MarchNearest(start, d, kEmpty, kEmpty, true, kPrimarySteps, t, bary, hitTriangle))
        return;
    Ray ray;
    ray.m_position = start + d * (t - 0.1);
    ray.m_direction = d;
    ray.m_location = PackPixel(id.xy);
    ray.m_triangleIndex = kEmpty;
    RWRayBuffer.Append(ray);
}

float4 SurfaceColour(uint triangleIndex, float2 bary)
{
    TriangleData tri = TriangleBuffer[triangleIndex];
    MaterialProperties m = MaterialOf(triangleIndex);
    float4 textureColour = float4(1.0, 1.0, 1.0, 1.0);
    if (m.m_textureIndex < kColourSlices)
    {
        float2 uv = tri.m_uv0 + (tri.m_uv1 - tri.m_uv0) * bary.x + (tri.m_uv2 - tri.m_uv0) * bary.y;
        textureColour = ColourTextureArray.SampleLevel(LinearWrapSampler, float3(uv, m.m_textureIndex), 0.0);
    }
    float4 c0 = UnpackByteColour(tri.m_colour0);
    float4 vertex = c0 + (UnpackByteColour(tri.m_colour1) - c0) * bary.x + (UnpackByteColour(tri.m_colour2) - c0) * bary.y;
    return textureColour * vertex * m.m_colour;
}

[numthreads(64, 1, 1)]
void TraceRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= RayCount())
        return;
    Ray ray = RayBuffer[id.x];
    float3 o = ray.m_position;
    float3 d = ray.m_direction;
    float4 colour = float4(0.0, 0.0, 0.0, 0.0);
    uint last = kEmpty, before = kEmpty;
    for (uint hits = 0u; hits < kMaxHits && colour.a <= kOpaque; ++hits)
    {
        float t;
        float2 bary;
        uint hitTriangle;
        if (!MarchNearest(o, d, last, before, false, kMarchSteps, t, bary, hitTriangle))
            break;
        TriangleData tri = TriangleBuffer[hitTriangle];
        float4 c = SurfaceColour(hitTriangle, bary);
        float3 n = FaceNormal(tri);
        float facing = 1.0 - abs(dot(d, n));
        float f = facing * facing * c.a * 0.5;
        colour.rgb += c.rgb * f * (1.0 - colour.a);
        colour.a += f * (1.0 - colour.a);
        if (dot(d, n) > 0.0)
            n = -n;
        float cosine = dot(d, n);
        float k = 1.0 - kRefraction * kRefraction * (1.0 - cosine * cosine);
        d = normalize(kRefraction * d - (kRefraction * cosine + sqrt(max(k, 0.0))) * n);
        o = HitPoint(tri, bary);
        before = last;
        last = hitTriangle;
    }
    RWOutputBuffer[PixelIndex(UnpackPixel(ray.m_location))] = colour;
}

technique11 GeneratePrimaryRays { pass p0 { SetComputeShader(CompileShader(cs_5_0, GeneratePrimaryRaysCS())); } }
technique11 TraceRays { pass p0 { SetComputeShader(CompileShader(cs_5_0, TraceRaysCS())); } }
