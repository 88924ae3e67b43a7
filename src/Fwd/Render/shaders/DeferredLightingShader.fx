// Tiled light evaluation of render layers, and light scattering. Every
// evaluation adds into the layer's lighting buffer, one packed sample per
// multisample of every pixel of every listed tile.
#include "DeferredLightingScreen.h"

// ---- visible passes: one thread a listed tile ---------------------------------


// Rim lighting reaches the tiles whose materials ask for it.
[numthreads(64, 1, 1)] void AnalyseRimCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x < ListedTileCount() && (TileInfos[id.x].m_materialFlags & MATERIAL_FLAG_RIMLIGHTING))
        JobsOut.Append(uint4(id.x, 1, 0, 0));
}

// ---- evaluation passes: one group a job --------------------------------------

#define JOB_KERNEL(name, kind) \
    [numthreads(DEFERRED_TILE_PIXELS, 1, 1)] void name(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) \
    { \
        uint4 job = Jobs[group.x]; \
        LightTileSamples(job.x, thread.x, kind, job.y); \
    }

// Passes over every listed tile: one group a tile.
#define TILE_KERNEL(name, kind) \
    [numthreads(DEFERRED_TILE_PIXELS, 1, 1)] void name(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) \
    { \
        if (group.x < ListedTileCount()) \
            LightTileSamples(group.x, thread.x, kind, 0); \
    }

JOB_KERNEL(BatchCS, EVALUATE_BATCH_BUFFER)
JOB_KERNEL(BatchAreaCS, EVALUATE_BATCH_BUFFER_AREA)
JOB_KERNEL(CurrentCS, EVALUATE_CURRENT)
JOB_KERNEL(CurrentAreaCS, EVALUATE_CURRENT_AREA)
JOB_KERNEL(ShadowBatchCS, EVALUATE_SHADOW_BATCH)
JOB_KERNEL(RimCS, EVALUATE_RIM)
JOB_KERNEL(GpuPointListCS, EVALUATE_GPU_POINT_LIST)
JOB_KERNEL(GpuAreaListCS, EVALUATE_GPU_AREA_LIST)
TILE_KERNEL(DirectionalCS, EVALUATE_DIRECTIONAL)
TILE_KERNEL(SkyCS, EVALUATE_SKY)


COMPUTE_TECHNIQUE(EvaluateVisibleLightsPerTile, VisibleBatchCS)
COMPUTE_TECHNIQUE(GenerateLighting, BatchCS)
COMPUTE_TECHNIQUE(GenerateLightingAreaLights, BatchAreaCS)
COMPUTE_TECHNIQUE(EvaluateUnshadowedDirectionalLights, DirectionalCS)
COMPUTE_TECHNIQUE(EvaluateSkyLight, SkyCS)
COMPUTE_TECHNIQUE(EvaluateSkyLightPointCache, SkyCS)
COMPUTE_TECHNIQUE(AnalyseRimLightingTiles, AnalyseRimCS)
COMPUTE_TECHNIQUE(GenerateRimLighting, RimCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForLight, VisibleCurrentCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForShadowSpotLight, VisibleCurrentCS)
COMPUTE_TECHNIQUE(EvaluatePointLightPBLTiles, CurrentCS)
COMPUTE_TECHNIQUE(EvaluateSpotLightPBLTiles, CurrentCS)
COMPUTE_TECHNIQUE(EvaluateAreaLightPBLTiles, CurrentAreaCS)
COMPUTE_TECHNIQUE(EvaluateVisibleLightBatchTiles, VisibleShadowBatchCS)
COMPUTE_TECHNIQUE(EvaluateLightBatchPBL, ShadowBatchCS)
// Until tile shadows exist for generated lights, the shadowed form lights
// them unshadowed.
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForMultiPointLight, VisibleGpuListCS)
COMPUTE_TECHNIQUE(EvaluateMultiPointLightTiles, GpuPointListCS)
COMPUTE_TECHNIQUE(EvaluateMultiPointLightTilesShadowed, GpuPointListCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForMeshAreaLight, VisibleGpuListCS)
COMPUTE_TECHNIQUE(EvaluateMeshAreaLightTiles, GpuAreaListCS)

// ---- light scattering ---------------------------------------------------------
// Light that the air between the eye and the surface scatters towards the
// eye, added onto the composite. For each omni or spot light of the batch:
// the light of a point source falling as 1 / d^2 integrated along the view
// ray, (atan(t1 / h) - atan(t0 / h)) / h with h the light's distance from
// the ray and t0, t1 the ends of the ray measured from the point nearest
// the light, times the light's colour and scattering amount and faded by
// its attenuation at that nearest point.

struct ScatterIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ScatterOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ScatterOut ScatterVS(ScatterIn i)
{
    ScatterOut o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

float3 ScatterAlongRay(DeferredLight light, float3 eye, float3 dir, float rayLength)
{
    float3 toLight = light.m_position - eye;
    float along = dot(toLight, dir);
    float3 nearest = eye + dir * clamp(along, 0.0, rayLength);
    float h = max(length(light.m_position - (eye + dir * along)), 1e-3);
    float t0 = -along;
    float t1 = rayLength - along;
    float integral = (atan(t1 / h) - atan(t0 / h)) / h;
    float fade = LightAttenuation(light, length(light.m_position - nearest));
    return light.m_colour.rgb * (light.m_scatterAmount * integral * fade);
}

float4 ScatterPS(ScatterOut i) : SV_Target
{
    uint2 pixel = uint2(i.position.xy);
    float depth = SampleCount() <= 1 ? DepthBuffer.Load(int3(pixel, 0)) : DepthBufferMS.Load(int2(pixel), 0);
    float3 end = ReconstructWorldPosition(PixelCentreUV(pixel, InvLayerSize), min(depth, 0.999999), ViewProjectionInverse);
    float3 ray = end - EyePosition;
    float rayLength = length(ray);
    float3 dir = rayLength > 0.0 ? ray / rayLength : float3(0, 0, 1);
    float3 sum = float3(0, 0, 0);
    uint count = min(m_numLights, 32u);
    for (uint l = 0; l < count; ++l)
        sum += ScatterAlongRay(m_lights[l], EyePosition, dir, rayLength);
    return float4(sum, 0.0);
}

// Adds the colour and leaves the target's alpha as it is.
BlendState AddColourKeepAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = ZERO; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

technique11 RenderScattering
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ScatterVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ScatterPS()));
        SetBlendState(AddColourKeepAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

#include "DeferredLightingTransparency.h"
