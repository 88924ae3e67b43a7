// The job machinery both lighting effects share. A visible pass runs one
// thread per listed tile (or point group) and appends a job for every tile a
// light, or a batch of lights, reaches; an evaluation pass runs one group per
// job. The job is (listed tile index, mask of the batch's lights that reach
// the tile, 0, 0).
#ifndef HALVENMARK_DEFERRED_LIGHTING_TILES_H
#define HALVENMARK_DEFERRED_LIGHTING_TILES_H

#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "DeferredLightingFunctions.h"

StructuredBuffer<DeferredTileInfo> TileInfos : DEFERREDTILEINFOBUFFER;
ByteAddressBuffer TileInfoCount : DEFERREDTILEINFOCOUNTBUFFER;
AppendStructuredBuffer<uint4> JobsOut : RWLIGHTTILEJOBBUFFER;
StructuredBuffer<uint4> Jobs : LIGHTTILEJOBBUFFER;
RWStructuredBuffer<uint2> LightingOut : RWLIGHTINGMSAABUFFER;
StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;

float3 EyePosition : CAMERAPOSITION;
uint AffectingLightMask : AFFECTINGTILEDLIGHTMASK;
uint FrameAAIndex : FRAMEAAINDEX;
uint LinearSpaceLighting : LINEARSPACELIGHTING;
// One light uploaded raw for the single-light passes, four for the batches.
DeferredLight CurrentDeferredLight : CURRENTDEFERREDLIGHT;
DeferredLight DeferredLightBatch[4] : DEFERREDLIGHTBATCH;
uint NumLightsInBatch : NUMLIGHTSINBATCH;
// Lights a node generated on the GPU (points from vertices or particles,
// rectangles from polygons), with the list's counter in the first element
// of the count buffer. CurrentDeferredLight is the node's own record.
StructuredBuffer<DeferredLight> GpuLights : GPULIGHTBUFFER;
StructuredBuffer<uint> GpuLightCount : GPULIGHTCOUNTBUFFER;

// Sky light.
TextureCube SkyCubeMap : SKYCUBEENVMAP;
float SkyBrightness : SKYBRIGHTNESS;
float SkyDomeVerticalWeight : SKYDOMEVERTICALWEIGHT;
float4x4 WorldToSky : WORLDTOSKY;
uint SkyAffectingObjectMask : SKYAFFECTINGOBJECTMASK;
SamplerState SkySampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

// Which list the visible pass tests.
#define LIGHTS_FROM_BATCH_BUFFER 0
#define LIGHTS_CURRENT 1
#define LIGHTS_SHADOW_BATCH 2
#define LIGHTS_GPU_LIST 3

uint ListedTileCount()
{
    return TileInfoCount.Load(0);
}

// The generated lights that exist: the counter, but never past the buffer.
uint GpuLightListCount()
{
    uint count, stride;
    GpuLights.GetDimensions(count, stride);
    uint listed, countStride;
    GpuLightCount.GetDimensions(listed, countStride);
    return listed > 0 ? min(GpuLightCount[0], count) : 0u;
}

// Whether any generated light reaches the tile.
bool GpuLightsTouchTile(DeferredTileInfo tile)
{
    uint count = GpuLightListCount();
    for (uint i = 0; i < count; ++i)
    {
        float range = max(GpuLights[i].m_attenuationOuter, GpuLights[i].m_attenuationInner);
        float radius = LightReach(range, GpuLights[i].m_lightType, GpuLights[i].m_areaLightScale,
                                  GpuLights[i].m_worldTransform);
        if (SphereTouchesBox(GpuLights[i].m_position, radius, tile.m_worldMinPos, tile.m_worldMaxPos))
            return true;
    }
    return false;
}

// The mask of lights of a list that reach the tile.
uint ReachingLights(DeferredTileInfo tile, uint list)
{
    uint reach = 0;
    if (list == LIGHTS_FROM_BATCH_BUFFER)
    {
        uint count = min(m_numLights, 32u);
        for (uint i = 0; i < count; ++i)
        {
            // Field by field: the whole record is too much to copy for every
            // light of every tile.
            if ((AffectingLightMask & (1u << i)) == 0)
                continue;
            float range = max(m_lights[i].m_attenuationOuter, m_lights[i].m_attenuationInner);
            float radius = LightReach(range, m_lights[i].m_lightType, m_lights[i].m_areaLightScale,
                                      m_lights[i].m_worldTransform);
            if (SphereTouchesBox(m_lights[i].m_position, radius, tile.m_worldMinPos, tile.m_worldMaxPos))
                reach |= 1u << i;
        }
    }
    else if (list == LIGHTS_GPU_LIST)
    {
        if (GpuLightsTouchTile(tile))
            reach = 1;
    }
    else if (list == LIGHTS_CURRENT)
    {
        if (LightTouchesTile(CurrentDeferredLight, tile))
            reach = 1;
    }
    else
    {
        uint count = min(NumLightsInBatch, 4u);
        for (uint i = 0; i < count; ++i)
        {
            if (LightTouchesTile(DeferredLightBatch[i], tile))
                reach |= 1u << i;
        }
    }
    return reach;
}

void AppendVisibleJob(uint listedIndex, uint list)
{
    if (listedIndex >= ListedTileCount())
        return;
    uint reach = ReachingLights(TileInfos[listedIndex], list);
    if (reach != 0)
        JobsOut.Append(uint4(listedIndex, reach, 0, 0));
}

// The visible passes: one thread a listed tile (or group).
[numthreads(64, 1, 1)] void VisibleBatchCS(uint3 id : SV_DispatchThreadID) { AppendVisibleJob(id.x, LIGHTS_FROM_BATCH_BUFFER); }
[numthreads(64, 1, 1)] void VisibleCurrentCS(uint3 id : SV_DispatchThreadID) { AppendVisibleJob(id.x, LIGHTS_CURRENT); }
[numthreads(64, 1, 1)] void VisibleShadowBatchCS(uint3 id : SV_DispatchThreadID) { AppendVisibleJob(id.x, LIGHTS_SHADOW_BATCH); }
[numthreads(64, 1, 1)] void VisibleGpuListCS(uint3 id : SV_DispatchThreadID) { AppendVisibleJob(id.x, LIGHTS_GPU_LIST); }

#define COMPUTE_TECHNIQUE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

// Adds light to one lighting sample.
void AddLighting(uint index, float3 light)
{
    float4 current = UnpackLightingSample(LightingOut[index]);
    LightingOut[index] = PackLightingSample(current + float4(light, 0.0));
}

// What the evaluation adds to a sample.
#define EVALUATE_BATCH_BUFFER 0
#define EVALUATE_BATCH_BUFFER_AREA 1
#define EVALUATE_CURRENT 2
#define EVALUATE_CURRENT_AREA 3
#define EVALUATE_SHADOW_BATCH 4
#define EVALUATE_DIRECTIONAL 5
#define EVALUATE_RIM 6
#define EVALUATE_SKY 7
// An effect may add a kind of its own: it defines EVALUATE_EXTRA as the name
// of a function (surface, eye) before including this header.
#define EVALUATE_EXTRA_KIND 8
#define EVALUATE_GPU_POINT_LIST 10
#define EVALUATE_GPU_AREA_LIST 11
// Generated point lights shadowed by their imperfect maps: an effect that
// has them defines IMPERFECT_SHADOW_LOOKUP as the name of a function (map
// index, light centre, reach, surface) before including this header.
#define EVALUATE_GPU_POINT_LIST_SHADOWED 12

float3 SkyLighting(DeferredSurface surface)
{
    float3 skyNormal = normalize(mul(float4(surface.m_normal, 0.0), WorldToSky).xyz);
    float3 sky = SkyCubeMap.SampleLevel(SkySampler, skyNormal, 0).rgb;
    return EvaluateSkyLightTerm(sky, SkyBrightness, SkyDomeVerticalWeight, surface, skyNormal);
}

float3 RimLighting(DeferredSurface surface)
{
    MaterialProperties material = MaterialParameters[surface.m_materialIndex];
    if ((material.m_flag & MATERIAL_FLAG_RIMLIGHTING) == 0)
        return float3(0, 0, 0);
    float3 colour = (material.m_flag & MATERIAL_FLAG_RIMLIGHTING_USE_MATERIAL_COLOUR) ? surface.m_albedo
                                                                                     : material.m_rimColour.rgb;
    return colour * (material.m_rimLightingIntensity * EvaluateRimTerm(surface, EyePosition, material.m_rimLightingFalloff));
}

// The generated lights of the current node: omni and spot records for a
// point list, rectangles for an area list; the node's object mask keeps
// them all to its objects.
float3 GpuListLighting(DeferredSurface surface, bool areas, bool shadowed)
{
    float3 sum = float3(0, 0, 0);
    if (!LightReachesObject(CurrentDeferredLight.m_affectedObjectsMask, surface))
        return sum;
    uint count = GpuLightListCount();
    for (uint i = 0; i < count; ++i)
    {
        if (areas)
        {
            sum += EvaluateAreaLight(GpuLights[i], surface, EyePosition);
            continue;
        }
        float3 toLight = GpuLights[i].m_position - surface.m_position;
        float range = max(GpuLights[i].m_attenuationOuter, GpuLights[i].m_attenuationInner);
        if (dot(toLight, toLight) > range * range)
            continue;
        float3 lit = EvaluatePointSpotLight(GpuLights[i], surface, EyePosition);
#ifdef IMPERFECT_SHADOW_LOOKUP
        if (shadowed)
            lit *= IMPERFECT_SHADOW_LOOKUP(i, GpuLights[i].m_position, range, surface);
#endif
        sum += lit;
    }
    return sum;
}

// The tile shadow factor of a light that casts shadows (1 where an effect
// reads no tile shadow buffer).
float LightShadowFactor(DeferredLight light)
{
#ifdef TILE_SHADOW_LOOKUP
    if (light.m_shadowAmount <= 0.0)
        return 1.0;
    float s = TILE_SHADOW_LOOKUP((light.m_flags >> LIGHTFLAGS_SHADOWCHANNELSHIFT) & 31u);
    if ((light.m_flags & LIGHTFLAGS_INVERT_SHADOWS) != 0)
        s = 1.0 - s;
    return lerp(1.0, s, saturate(light.m_shadowAmount));
#else
    return 1.0;
#endif
}

float3 EvaluateSurface(DeferredSurface surface, uint kind, uint reach)
{
    float3 sum = float3(0, 0, 0);
    if (kind == EVALUATE_BATCH_BUFFER || kind == EVALUATE_BATCH_BUFFER_AREA)
    {
        uint mask = reach & AffectingLightMask;
        while (mask != 0)
        {
            uint i = firstbitlow(mask);
            mask &= mask - 1;
            if (!LightReachesObject(m_lights[i].m_affectedObjectsMask, surface))
                continue;
            if (kind == EVALUATE_BATCH_BUFFER)
            {
                // Most samples of a reached tile lie beyond the light's range:
                // they are passed over before the record is read whole.
                float3 toLight = m_lights[i].m_position - surface.m_position;
                float range = max(m_lights[i].m_attenuationOuter, m_lights[i].m_attenuationInner);
                if (dot(toLight, toLight) <= range * range)
                    sum += EvaluatePointSpotLight(m_lights[i], surface, EyePosition);
            }
            else
                sum += EvaluateAreaLight(m_lights[i], surface, EyePosition);
        }
    }
    else if ((kind == EVALUATE_CURRENT || kind == EVALUATE_CURRENT_AREA) &&
             !LightReachesObject(CurrentDeferredLight.m_affectedObjectsMask, surface))
        sum = float3(0, 0, 0);
    else if (kind == EVALUATE_CURRENT)
        sum = EvaluatePointSpotLight(CurrentDeferredLight, surface, EyePosition) * LightShadowFactor(CurrentDeferredLight);
    else if (kind == EVALUATE_CURRENT_AREA)
        sum = EvaluateAreaLight(CurrentDeferredLight, surface, EyePosition) * LightShadowFactor(CurrentDeferredLight);
    else if (kind == EVALUATE_SHADOW_BATCH)
    {
        uint mask = reach;
        while (mask != 0)
        {
            uint i = firstbitlow(mask);
            mask &= mask - 1;
            if (!LightReachesObject(DeferredLightBatch[i].m_affectedObjectsMask, surface))
                continue;
            float shadow = LightShadowFactor(DeferredLightBatch[i]);
            if (DeferredLightBatch[i].m_lightType == LIGHT_TYPE_AREA)
                sum += EvaluateAreaLight(DeferredLightBatch[i], surface, EyePosition) * shadow;
            else
                sum += EvaluatePointSpotLight(DeferredLightBatch[i], surface, EyePosition) * shadow;
        }
    }
    else if (kind == EVALUATE_DIRECTIONAL)
    {
        uint count = min(m_numDirectionalLights, kMaxDeferredLights);
        for (uint i = 0; i < count; ++i)
        {
            if (LightReachesObject(m_directionalLights[i].m_affectedObjectsMask, surface))
                sum += EvaluateDirectionalLight(m_directionalLights[i], surface, EyePosition);
        }
    }
    else if (kind == EVALUATE_RIM)
        sum = RimLighting(surface);
    else if (kind == EVALUATE_GPU_POINT_LIST || kind == EVALUATE_GPU_AREA_LIST ||
             kind == EVALUATE_GPU_POINT_LIST_SHADOWED)
        sum = GpuListLighting(surface, kind == EVALUATE_GPU_AREA_LIST, kind == EVALUATE_GPU_POINT_LIST_SHADOWED);
    else if (kind == EVALUATE_SKY && LightReachesObject(SkyAffectingObjectMask, surface))
        sum = SkyLighting(surface);
#ifdef EVALUATE_EXTRA
    else if (kind == EVALUATE_EXTRA_KIND)
        sum = EVALUATE_EXTRA(surface, EyePosition);
#endif
    return sum;
}

#endif
