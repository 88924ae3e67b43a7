// Lighting with ray-traced shadows over the scene's captured triangles: one
// group a listed tile, one thread a pixel. Each light of the batch buffer and
// each directional light is tested for occlusion by a ray from the surface
// towards it. The triangles are tested one after the other; the octree's
// cells only narrow which ones a ray meets, so the answer is the same.
#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "DeferredLightingFunctions.h"
#include "TriangleOctreeDefs.h"

StructuredBuffer<TriangleData> OctreeTriangles : TRIANGLEOCTREETRIANGLES;
uint OctreeTriangleCount : TRIANGLEOCTREETRIANGLECOUNT;
// World space to the grid space the triangles are stored in.
float4x4 WorldToOctreeGrid : TRIANGLEOCTREEWORLDTOGRID;

// Rays start this far off the surface, along the normal, so the surface
// does not shadow itself.
static const float kRayOffset = 1e-3;

bool Occluded(float3 from, float3 to)
{
    float3 origin = mul(float4(from, 1.0), WorldToOctreeGrid).xyz;
    float3 end = mul(float4(to, 1.0), WorldToOctreeGrid).xyz;
    float3 direction = end - origin;
    for (uint i = 0; i < OctreeTriangleCount; ++i)
    {
        TriangleData tri = OctreeTriangles[i];
        float t;
        float2 barycentrics;
        if (RayTriangleIntersect(origin, direction, tri.m_v0, tri.m_v1, tri.m_v2, t, barycentrics) && t < 1.0)
            return true;
    }
    return false;
}

float3 RaytracedLighting(DeferredSurface surface, float3 eye)
{
    float3 from = surface.m_position + surface.m_normal * kRayOffset;
    float3 sum = float3(0, 0, 0);
    uint count = min(m_numLights, kMaxDeferredLights);
    for (uint i = 0; i < count; ++i)
    {
        float3 light = m_lights[i].m_lightType == LIGHT_TYPE_AREA ? EvaluateAreaLight(m_lights[i], surface, eye)
                                                                  : EvaluatePointSpotLight(m_lights[i], surface, eye);
        if (any(light > 0.0) && !Occluded(from, m_lights[i].m_position))
            sum += light;
    }
    uint directional = min(m_numDirectionalLights, kMaxDeferredLights);
    for (uint d = 0; d < directional; ++d)
    {
        float3 light = EvaluateDirectionalLight(m_directionalLights[d], surface, eye);
        float3 far = from - normalize(m_directionalLights[d].m_direction) * 1e4;
        if (any(light > 0.0) && !Occluded(from, far))
            sum += light;
    }
    return sum;
}

#define EVALUATE_EXTRA RaytracedLighting
#include "DeferredLightingScreen.h"

[numthreads(DEFERRED_TILE_PIXELS, 1, 1)]
void RaytraceLightingCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    if (group.x < ListedTileCount())
        LightTileSamples(group.x, thread.x, EVALUATE_EXTRA_KIND, 0);
}

COMPUTE_TECHNIQUE(RaytraceLighting, RaytraceLightingCS)
