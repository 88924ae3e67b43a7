// Lighting of point lists: the same lights as the tiled evaluation, on a
// list of surface samples (light baking, point-based global illumination)
// instead of a screen. Points are taken in groups of 256, which play the
// part of tiles: "GenerateTileData" lists one record per group, the visible
// passes append a job per group a light reaches, and the evaluations run one
// group per job, one thread a point. A point's light goes to the same index
// of the lighting buffer.
#include "DeferredLightingTiles.h"

StructuredBuffer<DeferredGBufferSample> GBufferSamples : DEFERREDGBUFFER;
StructuredBuffer<uint> GBufferCount : DEFERREDGCOUNTBUFFER;
AppendStructuredBuffer<DeferredTileInfo> TileInfosOut : RWDEFERREDTILEINFOBUFFER;
uint UsePBGIBuffer : USEPBGIBUFFER;
float4 AmbientColour : AMBIENTCOLOUR;

// Point-cache points instead of G-buffer samples: 16-bit grid coordinates
// placed by the cache's grid-to-world matrix, colour and normal 10:10:10.
StructuredBuffer<uint4> PBGIPoints : DEFERREDPBGIGBUFFER;
float4x4 PointGridToWorld : POINTGRIDTOWORLD;

uint PointCount()
{
    return GBufferCount[0];
}

float3 UnpackUnit1010102(uint packed)
{
    return float3(packed & 1023, (packed >> 10) & 1023, (packed >> 20) & 1023) / 1023.0;
}

float3 PBGIPointPosition(uint4 p)
{
    float3 grid = float3(p.x & 0xFFFF, p.x >> 16, p.y & 0xFFFF) * (2.0 / 65535.0) - 1.0;
    return mul(float4(grid, 1.0), PointGridToWorld).xyz;
}

float3 SamplePosition(uint index)
{
    return UsePBGIBuffer != 0 ? PBGIPointPosition(PBGIPoints[index]) : GBufferSamples[index].m_worldPosition;
}

uint SampleMaterialIndex(uint index)
{
    return UsePBGIBuffer != 0 ? (PBGIPoints[index].y >> 16) & 0xFF : GBufferSamples[index].m_materialIndex;
}

// A point lights as a rough diffuse surface of its colour.
DeferredSurface SampleSurface(uint index)
{
    if (UsePBGIBuffer == 0)
        return SurfaceFromGBufferSample(GBufferSamples[index]);
    uint4 p = PBGIPoints[index];
    float3 n = UnpackUnit1010102(p.w) * 2.0 - 1.0;
    float len = length(n);
    n = len > 0.0 ? n / len : float3(0.0, 0.0, 1.0);
    DeferredSurface surface = MakeSurface(PBGIPointPosition(p), float4(UnpackUnit1010102(p.z), 1.0), float4(n, 0.0),
                                          float4(0.0, 0.0, 0.0, 1.0), 0.0);
    surface.m_materialIndex = (p.y >> 16) & 0xFF;
    surface.m_objectId = 0;
    return surface;
}

// ---- the groups' records ------------------------------------------------------

groupshared float3 s_min[DEFERRED_POINTS_PER_GROUP];
groupshared float3 s_max[DEFERRED_POINTS_PER_GROUP];
groupshared uint s_materialFlags;

uint PointMaterialFlags(uint materialIndex)
{
    uint count, stride;
    MaterialParameters.GetDimensions(count, stride);
    return materialIndex < count ? MaterialParameters[materialIndex].m_flag : 0u;
}

// The bounds of a group's points, reduced in shared memory; an empty group
// lists nothing.
[numthreads(DEFERRED_POINTS_PER_GROUP, 1, 1)]
void GenerateTileDataCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint first = group.x * DEFERRED_POINTS_PER_GROUP;
    uint count = PointCount();
    uint index = first + thread.x;
    float3 p = index < count ? SamplePosition(index) : float3(0, 0, 0);
    s_min[thread.x] = index < count ? p : float3(3.4e38, 3.4e38, 3.4e38);
    s_max[thread.x] = index < count ? p : float3(-3.4e38, -3.4e38, -3.4e38);
    if (thread.x == 0)
        s_materialFlags = 0u;
    GroupMemoryBarrierWithGroupSync();
    if (index < count)
        InterlockedOr(s_materialFlags, PointMaterialFlags(SampleMaterialIndex(index)));
    for (uint stride = DEFERRED_POINTS_PER_GROUP / 2; stride > 0; stride >>= 1)
    {
        if (thread.x < stride)
        {
            s_min[thread.x] = min(s_min[thread.x], s_min[thread.x + stride]);
            s_max[thread.x] = max(s_max[thread.x], s_max[thread.x + stride]);
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (thread.x == 0 && first < count)
    {
        DeferredTileInfo tile;
        tile.m_worldMinPos = s_min[0];
        tile.m_worldMaxPos = s_max[0];
        tile.m_minDepth = 0.0;
        tile.m_maxDepth = 1.0;
        tile.m_tilePixelPosition = uint2(group.x, 0);
        tile.m_samplesOffset = first;
        tile.m_samplesCount = min(count - first, (uint)DEFERRED_POINTS_PER_GROUP);
        tile.m_materialFlags = s_materialFlags;
        tile.m_pad = 0;
        TileInfosOut.Append(tile);
    }
}

// ---- lighting the points ------------------------------------------------------

#define EVALUATE_AMBIENT 9

float3 PointLighting(DeferredSurface surface, uint kind, uint reach)
{
    if (kind == EVALUATE_AMBIENT)
        return AmbientColour.rgb * surface.m_albedo;
    return EvaluateSurface(surface, kind, reach);
}

void LightPoint(uint index, uint kind, uint reach)
{
    if (index >= PointCount())
        return;
    DeferredSurface surface = SampleSurface(index);
    AddLighting(index, PointLighting(surface, kind, reach));
}

// One thread a point of a listed group.
void LightGroupPoint(uint listedIndex, uint thread, uint kind, uint reach)
{
    DeferredTileInfo tile = TileInfos[listedIndex];
    if (thread < tile.m_samplesCount)
        LightPoint(tile.m_samplesOffset + thread, kind, reach);
}


#define JOB_KERNEL(name, kind) \
    [numthreads(DEFERRED_POINTS_PER_GROUP, 1, 1)] void name(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) \
    { \
        uint4 job = Jobs[group.x]; \
        LightGroupPoint(job.x, thread.x, kind, job.y); \
    }

// Over every listed group: one thread group a listed group.
#define GROUP_KERNEL(name, kind) \
    [numthreads(DEFERRED_POINTS_PER_GROUP, 1, 1)] void name(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) \
    { \
        if (group.x < ListedTileCount()) \
            LightGroupPoint(group.x, thread.x, kind, 0); \
    }

JOB_KERNEL(BatchCS, EVALUATE_BATCH_BUFFER)
JOB_KERNEL(BatchAreaCS, EVALUATE_BATCH_BUFFER_AREA)
JOB_KERNEL(CurrentCS, EVALUATE_CURRENT)
JOB_KERNEL(CurrentAreaCS, EVALUATE_CURRENT_AREA)
JOB_KERNEL(ShadowBatchCS, EVALUATE_SHADOW_BATCH)
JOB_KERNEL(GpuPointListCS, EVALUATE_GPU_POINT_LIST)
JOB_KERNEL(GpuAreaListCS, EVALUATE_GPU_AREA_LIST)
GROUP_KERNEL(DirectionalCS, EVALUATE_DIRECTIONAL)
GROUP_KERNEL(AmbientCS, EVALUATE_AMBIENT)

// The sky passes run over the point count directly, 256 points a group.
[numthreads(DEFERRED_POINTS_PER_GROUP, 1, 1)]
void SkyCS(uint3 id : SV_DispatchThreadID)
{
    LightPoint(id.x, EVALUATE_SKY, 0);
}


COMPUTE_TECHNIQUE(GenerateTileData, GenerateTileDataCS)
COMPUTE_TECHNIQUE(EvaluateUnshadowedAmbientLights, AmbientCS)
COMPUTE_TECHNIQUE(EvaluateVisibleLightsPerTile, VisibleBatchCS)
COMPUTE_TECHNIQUE(GenerateLighting, BatchCS)
COMPUTE_TECHNIQUE(GenerateLightingAreaLights, BatchAreaCS)
COMPUTE_TECHNIQUE(EvaluateUnshadowedDirectionalLights, DirectionalCS)
COMPUTE_TECHNIQUE(EvaluateSkyLighting, SkyCS)
COMPUTE_TECHNIQUE(EvaluateSkyLightingPointCache, SkyCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForLight, VisibleCurrentCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForShadowSpotLight, VisibleCurrentCS)
COMPUTE_TECHNIQUE(EvaluatePointLightPBLTiles, CurrentCS)
COMPUTE_TECHNIQUE(EvaluateSpotLightPBLTiles, CurrentCS)
COMPUTE_TECHNIQUE(EvaluateAreaLightPBLTiles, CurrentAreaCS)
COMPUTE_TECHNIQUE(EvaluateVisibleLightBatchTiles, VisibleShadowBatchCS)
COMPUTE_TECHNIQUE(EvaluateLightBatchPBL, ShadowBatchCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForMultiPointLight, VisibleGpuListCS)
COMPUTE_TECHNIQUE(EvaluateMultiPointLightTiles, GpuPointListCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForMeshAreaLight, VisibleGpuListCS)
COMPUTE_TECHNIQUE(EvaluateMeshAreaLightTiles, GpuAreaListCS)
