// Tiled light evaluation of render layers, and light scattering. Every
// evaluation adds into the layer's lighting buffer, one packed sample per
// multisample of every pixel of every listed tile.
// The tile shadow buffer of the batch being lit: byte k of a pixel is the
// shadow factor of the batch's k-th shadowed light.
Texture2D<float4> TileShadowIn : TILESHADOWBUFFER;
uint TileShadowsBound : TILESHADOWBUFFERVALID;
static uint2 g_shadowPixel;

float TileShadowLookup(uint shift)
{
    if (TileShadowsBound == 0)
        return 1.0;
    float4 factors = TileShadowIn.Load(int3(g_shadowPixel, 0));
    uint channel = shift / 8u;
    return channel == 0 ? factors.x : channel == 1 ? factors.y : channel == 2 ? factors.z : factors.w;
}
#define TILE_SHADOW_LOOKUP TileShadowLookup

// Generated point lights are shadowed by the maps a light list splatted
// from its point cache: map i belongs to the list's light i; lights past
// the atlas's slices are lit unshadowed.
#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "DeferredLightingFunctions.h"
#include "DeferredLightingImperfectShadows.h"
Texture2DArray<float> LightListAtlas : IMPERFECTSHADOWMAPATLAS;

// 1 where the receiver is no farther than the nearest point of its 3 x 3
// texels (with the bias), else 0.
float LightListImperfectShadow(uint slice, float3 centre, float reach, DeferredSurface surface)
{
    uint w, h, slices;
    LightListAtlas.GetDimensions(w, h, slices);
    if (slice >= slices || w == 0)
        return 1.0;
    float3 d = surface.m_position + surface.m_normal * IMPERFECT_SHADOW_NORMAL_OFFSET - centre;
    float r = length(d);
    if (!(r > 0.0) || r >= reach)
        return 1.0;
    int2 t = ImperfectTexel(d / r, w);
    float nearest = 1.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            nearest = min(nearest, LightListAtlas.Load(int4(clamp(t + int2(x, y), 0, int(w) - 1), slice, 0)));
    return r / reach <= nearest + IMPERFECT_SHADOW_DEPTH_BIAS ? 1.0 : 0.0;
}
#define IMPERFECT_SHADOW_LOOKUP LightListImperfectShadow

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
JOB_KERNEL(GpuPointListShadowedCS, EVALUATE_GPU_POINT_LIST_SHADOWED)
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
COMPUTE_TECHNIQUE(EvaluatePointLightPBLTiles, CurrentCS)
COMPUTE_TECHNIQUE(EvaluateSpotLightPBLTiles, CurrentCS)
COMPUTE_TECHNIQUE(EvaluateAreaLightPBLTiles, CurrentAreaCS)
COMPUTE_TECHNIQUE(EvaluateVisibleLightBatchTiles, VisibleShadowBatchCS)
COMPUTE_TECHNIQUE(EvaluateLightBatchPBL, ShadowBatchCS)
COMPUTE_TECHNIQUE(EvaluateVisibleTilesForMultiPointLight, VisibleGpuListCS)
COMPUTE_TECHNIQUE(EvaluateMultiPointLightTiles, GpuPointListCS)
COMPUTE_TECHNIQUE(EvaluateMultiPointLightTilesShadowed, GpuPointListShadowedCS)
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
// ---- shadow tiles -----------------------------------------------------------
// A shadowed light's maps turned into one byte per pixel of the tile shadow
// buffer: one group a job, one thread a pixel of the tile (its first
// sample), the factor (1 in open light) or-ed into the light's byte.

Texture2D<float> TileShadowMap : SHADOWMAPBUFFER;
Texture2D<float4> TileVarianceMap : VARIANCESHADOWMAPBUFFER;
TextureCube<float> TilePointShadowCube : POINTSHADOWMAPBUFFER;
TextureCube<float4> TileVariancePointCube : VARIANCEPOINTSHADOWMAPBUFFER;
Texture3D<float> TileDeepVolume : DEEPOPAQUESHADOWVOLUMETEXTURE;
RWTexture2D<uint> TileShadowOut : RWTILESHADOWBUFFER;
RWTexture2D<float> TileShadowDepthOut : RWTILESHADOWDEPTHBUFFER;
Texture2D<float> TileShadowDepthIn : TILESHADOWDEPTHBUFFER;
float ShadowIntScale : SHADOWINTSCALE;
uint ShadowIntShift : SHADOWINTSHIFT;
float ShadowNormalBias : SHADOWNORMALBIAS;
float ShadowZBias : SHADOWZBIAS;
float2 EvsmExponents : EVSMEXPONENTS;
float PointShadowFar : POINTSHADOWFARPLANE;

static const float2 ShadowFilterSampleOffsets[5] = {float2(0, 0), float2(1, 0), float2(-1, 0), float2(0, 1), float2(0, -1)};
static const float ShadowFilterSampleWeights[5] = {4.0, 1.0, 1.0, 1.0, 1.0};
static const float BlurShadowBufferWeights[7] = {1.0 / 22.0, 2.0 / 22.0, 4.0 / 22.0, 8.0 / 22.0,
                                                 4.0 / 22.0, 2.0 / 22.0, 1.0 / 22.0};
SamplerState ShadowPointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState ShadowLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

#define SHADOW_TILES_PCF 0
#define SHADOW_TILES_VARIANCE 1
#define SHADOW_TILES_POINT 2
#define SHADOW_TILES_POINT_VARIANCE 3
#define SHADOW_TILES_DEEP_VOLUME 4
#define SHADOW_TILES_RAYTRACED 5
#define SHADOW_TILES_IMPERFECT 6

// Receivers nearer than this (in map depth) to the stored occluder count
// as lit, so a surface does not shadow itself.
#define SHADOW_DEPTH_EPSILON 0.00002

// Where the light's shadow matrix puts a world position: map uv and depth;
// false outside the map (lit).
bool ShadowMapCoordinates(float3 position, out float3 uvz)
{
    float4 t = mul(float4(position, 1.0), CurrentDeferredLight.m_shadowTransform);
    uvz = t.xyz / max(t.w, 1e-6);
    return t.w > 0.0 && all(uvz.xy >= 0.0) && all(uvz.xy <= 1.0);
}

float PcfShadow(float3 position)
{
    float3 uvz;
    if (!ShadowMapCoordinates(position, uvz))
        return 1.0;
    uint w, h;
    TileShadowMap.GetDimensions(w, h);
    float2 texel = uvz.xy * float2(w, h);
    float spread = max(CurrentDeferredLight.m_shadowBluriness, 1.0);
    float lit = 0.0;
    for (int k = 0; k < 5; ++k)
    {
        int2 q = clamp(int2(texel + ShadowFilterSampleOffsets[k] * spread), int2(0, 0), int2(w, h) - 1);
        float occluder = TileShadowMap.Load(int3(q, 0));
        lit += uvz.z - SHADOW_DEPTH_EPSILON <= occluder ? ShadowFilterSampleWeights[k] : 0.0;
    }
    return lit / 8.0;
}

#include "DeferredLightingVarianceShadows.h"

float VarianceShadow(float3 position)
{
    float3 uvz;
    if (!ShadowMapCoordinates(position, uvz))
        return 1.0;
    float4 moments = TileVarianceMap.SampleLevel(ShadowLinearClamp, uvz.xy, CurrentDeferredLight.m_shadowBluriness);
    return EvsmShadow(moments,
                      EvsmDistance(position - CurrentDeferredLight.m_position, CurrentDeferredLight.m_backProjectProperties.w),
                      EvsmExponents);
}

// Omni depth cubes hold the face's perspective depth: back to the distance
// along the face axis and compared there.
float PointShadow(float3 position)
{
    float3 l = position - CurrentDeferredLight.m_position;
    float major = max(abs(l.x), max(abs(l.y), abs(l.z)));
    float n = 0.002;
    float f = PointShadowFar;
    float a = f / (f - n);
    float depth = TilePointShadowCube.SampleLevel(ShadowPointClamp, l, 0);
    float occluder = -n * a / min(depth - a, -1e-7);
    return major * 0.99 - 0.002 <= occluder ? 1.0 : 0.0;
}

float PointVarianceShadow(float3 position)
{
    float3 l = position - CurrentDeferredLight.m_position;
    float4 moments = TileVariancePointCube.SampleLevel(ShadowLinearClamp, l, CurrentDeferredLight.m_shadowBluriness);
    return EvsmShadow(moments, EvsmDistance(l, PointShadowFar), EvsmExponents);
}

float DeepVolumeShadow(float3 position)
{
    float3 uvz;
    if (!ShadowMapCoordinates(position, uvz))
        return 1.0;
    return TileDeepVolume.SampleLevel(ShadowLinearClamp, float3(uvz.xy, saturate(uvz.z)), 0);
}

// Raytraced spot shadows. The light's per-texel triangle lists name the
// scene triangles seen from the light; a receiver's ray to the light is
// tested against the lists of its texel and the eight around it, since a
// triangle is listed only at the texels whose centres it covers.
#include "RaytracePrimitivesShader.h"
#include "TriangleOctreeDefs.h"

Texture2D<uint> RaytracedListHeads : TRIANGLELISTTEXTURE;
StructuredBuffer<uint2> RaytracedListNodes : TRIANGLELISTBUFFER;
StructuredBuffer<TriangleData> RaytracedTriangles : TRIANGLEBUFFER;
float4x4 RaytracedGridToWorld : GRIDTOWORLDTRANSFORM;
// The view-projection the lists were drawn with.
float4x4 RaytracedListViewProjection : RAYTRACEDSHADOWVIEWPROJECTION;

#define RAYTRACED_LIST_END 0xFFFFFFFFu
// A list longer than this is cut: the receiver stays lit past it.
#define RAYTRACED_MAX_LIST_NODES 256
// Hits this near either end of the ray are the receiver itself or the
// light's own surface.
#define RAYTRACED_RAY_EPSILON 0.0005

bool RaytracedListOccludes(uint head, float3 origin, float3 toLight, uint nodeCount, uint triangleCount)
{
    uint node = head;
    for (uint k = 0; k < RAYTRACED_MAX_LIST_NODES && node != RAYTRACED_LIST_END && node < nodeCount; ++k)
    {
        uint2 link = RaytracedListNodes[node];
        node = link.y;
        if (link.x >= triangleCount)
            continue;
        TriangleData t = RaytracedTriangles[link.x];
        float3 v0 = mul(float4(t.m_v0, 1.0), RaytracedGridToWorld).xyz;
        float3 v1 = mul(float4(t.m_v1, 1.0), RaytracedGridToWorld).xyz;
        float3 v2 = mul(float4(t.m_v2, 1.0), RaytracedGridToWorld).xyz;
        float hit;
        float2 barycentrics;
        if (RayTriangleIntersect(origin, toLight, v0, v1, v2, hit, barycentrics) && hit > RAYTRACED_RAY_EPSILON &&
            hit < 1.0 - RAYTRACED_RAY_EPSILON)
            return true;
    }
    return false;
}

float RaytracedShadow(float3 position)
{
    float4 clip = mul(float4(position, 1.0), RaytracedListViewProjection);
    if (clip.w <= 0.0)
        return 1.0;
    float2 ndc = clip.xy / clip.w;
    if (any(abs(ndc) > 1.0))
        return 1.0;
    uint width, height;
    RaytracedListHeads.GetDimensions(width, height);
    uint nodeCount, nodeStride, triangleCount, triangleStride;
    RaytracedListNodes.GetDimensions(nodeCount, nodeStride);
    RaytracedTriangles.GetDimensions(triangleCount, triangleStride);
    int2 texel = int2(float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * float2(width, height));
    float3 toLight = CurrentDeferredLight.m_position - position;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
        {
            int2 p = texel + int2(x, y);
            if (any(p < 0) || p.x >= int(width) || p.y >= int(height))
                continue;
            if (RaytracedListOccludes(RaytracedListHeads.Load(int3(p, 0)), position, toLight, nodeCount, triangleCount))
                return 0.0;
        }
    return 1.0;
}

// Point-based area shadows: the fraction of the light's sample maps (an
// s x s choice of its g x g grid of samples) that see the receiver.
Texture2DArray<float> AreaLightAtlas : AREALIGHTIMPERFECTSHADOWMAPATLAS;
StructuredBuffer<ImperfectShadowFrame> AreaSampleFrames : AREALIGHTSAMPLETRANSFORMBUFFER;
uint AreaMapCount : NUMAREALIGHTSHADOWMAPS;
uint AreaGridSize : AREALIGHTSHADOWGRIDSIZE;
uint AreaMapIndexOffset : AREALIGHTSHADOWMAPINDEXOFFSET;
uint AreaSamplingGridSize : AREALIGHTSAMPLINGGRIDSIZE;
// The edge of the maps inside the atlas's slices (at most the slice's).
uint AreaMapSize : AREALIGHTSHADOWMAPSIZE;
float AreaReach : AREALIGHTATTENUATIONDISTANCE;

float AreaMapLit(uint slice, float3 d, uint size)
{
    float r = length(d);
    float reach = max(AreaReach, 1e-4);
    if (!(r > 0.0) || r >= reach)
        return 1.0;
    int2 t = ImperfectTexel(d / r, size);
    float nearest = 1.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            nearest = min(nearest, AreaLightAtlas.Load(int4(clamp(t + int2(x, y), 0, int(size) - 1), slice, 0)));
    return r / reach <= nearest + IMPERFECT_SHADOW_DEPTH_BIAS ? 1.0 : 0.0;
}

float AreaImperfectShadow(float3 position)
{
    uint w, h, slices;
    AreaLightAtlas.GetDimensions(w, h, slices);
    uint frames, stride;
    AreaSampleFrames.GetDimensions(frames, stride);
    uint count = min(min(AreaMapCount, slices), frames);
    if (w == 0 || count == 0)
        return 1.0;
    uint size = clamp(AreaMapSize, 1u, w);
    uint g = max(AreaGridSize, 1u);
    uint s = clamp(AreaSamplingGridSize, 1u, g);
    float lit = 0.0;
    float taken = 0.0;
    for (uint b = 0; b < s; ++b)
        for (uint a = 0; a < s; ++a)
        {
            uint j = AreaMapIndexOffset + uint((float(b) + 0.5) * float(g) / float(s)) * g +
                     uint((float(a) + 0.5) * float(g) / float(s));
            if (j >= count)
                continue;
            lit += AreaMapLit(j, ImperfectToFrame(AreaSampleFrames[j], position), size);
            taken += 1.0;
        }
    return taken > 0.0 ? lit / taken : 1.0;
}

// ---- tiles a PCF spot light's min-max map settles ----
// The visible pass of a shadowed spot light classes each tile it reaches by
// the light's min-max map: a tile whose receivers all lie in front of the
// nearest occluder under their filter taps is lit, one whose receivers all
// lie behind the farthest occluder is shadowed, and the per-pixel filter
// runs only on the rest. The classes are conservative (every bound is
// widened for the normal bias and for rounding), so each pixel gets the
// factor the filter would have given it.
Texture2D<float2> TileShadowMinMax : SHADOWMINMAXDEPTHBUFFER;
// Set while the light is filtered by "EvaluateSpotLightShadowTiles" over a
// single-sample map whose min-max map is bound.
uint ShadowTileClasses : SHADOWTILECLASSES;

#define SHADOW_TILE_EVALUATE 0u
#define SHADOW_TILE_LIT 1u
#define SHADOW_TILE_SHADOWED 2u
// The map texels a side one min-max texel spans (the pyramid's 16 x 16 fold).
#define SHADOW_MINMAX_BLOCK 16
// A tile whose taps spread over more min-max texels than this is filtered.
#define SHADOW_MINMAX_MAX_BLOCKS 16
// Room for rounding between a pixel's own projection and its tile's bound.
#define SHADOW_TILE_UV_MARGIN 1e-5
#define SHADOW_TILE_DEPTH_MARGIN 4e-6

uint ClassifyShadowTile(DeferredTileInfo tile)
{
    if (ShadowTileClasses == 0)
        return SHADOW_TILE_EVALUATE;
    uint w, h, edgeX, edgeY;
    TileShadowMap.GetDimensions(w, h);
    TileShadowMinMax.GetDimensions(edgeX, edgeY);
    if (w == 0 || h == 0 || edgeX == 0 || edgeY == 0)
        return SHADOW_TILE_EVALUATE;
    // The receivers sit inside the tile's box; the bias moves them at most
    // its length along their unit normals.
    float3 pad = ShadowNormalBias * 1.001 + 1e-5 * (abs(tile.m_worldMinPos) + abs(tile.m_worldMaxPos)) + 1e-6;
    float3 lo = tile.m_worldMinPos - pad;
    float3 hi = tile.m_worldMaxPos + pad;
    float2 uvLo = float2(3.4e38, 3.4e38);
    float2 uvHi = -uvLo;
    float zLo = 3.4e38;
    float zHi = -3.4e38;
    [unroll] for (uint c = 0; c < 8; ++c)
    {
        float3 corner = float3((c & 1) != 0 ? hi.x : lo.x, (c & 2) != 0 ? hi.y : lo.y, (c & 4) != 0 ? hi.z : lo.z);
        float4 t = mul(float4(corner, 1.0), CurrentDeferredLight.m_shadowTransform);
        // Behind the light's plane, or with a bound that is not a number:
        // the pixels decide for themselves.
        if (!(t.w > 1e-6))
            return SHADOW_TILE_EVALUATE;
        float3 uvz = t.xyz / t.w;
        uvLo = min(uvLo, uvz.xy);
        uvHi = max(uvHi, uvz.xy);
        zLo = min(zLo, uvz.z);
        zHi = max(zHi, uvz.z);
    }
    if (!(all(uvLo == uvLo) && all(uvHi == uvHi) && zLo == zLo && zHi == zHi))
        return SHADOW_TILE_EVALUATE;
    // The whole tile outside the map: every pixel is lit.
    if (any(uvHi < -SHADOW_TILE_UV_MARGIN) || any(uvLo > 1.0 + SHADOW_TILE_UV_MARGIN))
        return SHADOW_TILE_LIT;
    bool inside = all(uvLo > SHADOW_TILE_UV_MARGIN) && all(uvHi < 1.0 - SHADOW_TILE_UV_MARGIN);
    // The texels the five taps of any pixel inside the map can read.
    float spread = max(CurrentDeferredLight.m_shadowBluriness, 1.0);
    float2 size = float2(w, h);
    int2 first = clamp(int2(floor(saturate(uvLo) * size - spread)) - 1, int2(0, 0), int2(w, h) - 1);
    int2 last = clamp(int2(floor(saturate(uvHi) * size + spread)) + 1, int2(0, 0), int2(w, h) - 1);
    int2 blockFirst = first / SHADOW_MINMAX_BLOCK;
    int2 blockLast = last / SHADOW_MINMAX_BLOCK;
    int2 blocks = blockLast - blockFirst + 1;
    // Texels past the last whole block are in no min-max texel.
    if (any(blockLast >= int2(edgeX, edgeY)) || blocks.x * blocks.y > SHADOW_MINMAX_MAX_BLOCKS)
        return SHADOW_TILE_EVALUATE;
    float nearest = 3.4e38;
    float farthest = -3.4e38;
    for (int y = blockFirst.y; y <= blockLast.y; ++y)
        for (int x = blockFirst.x; x <= blockLast.x; ++x)
        {
            float2 range = TileShadowMinMax.Load(int3(x, y, 0));
            nearest = min(nearest, range.x);
            farthest = max(farthest, range.y);
        }
    if (zHi + SHADOW_TILE_DEPTH_MARGIN - SHADOW_DEPTH_EPSILON <= nearest)
        return SHADOW_TILE_LIT;
    if (inside && zLo - SHADOW_TILE_DEPTH_MARGIN - SHADOW_DEPTH_EPSILON > farthest)
        return SHADOW_TILE_SHADOWED;
    return SHADOW_TILE_EVALUATE;
}

// The visible pass of a shadowed spot light: the light's tiles, each with
// its class in the job's third word.
[numthreads(64, 1, 1)] void VisibleShadowSpotCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ListedTileCount())
        return;
    DeferredTileInfo tile = TileInfos[id.x];
    if (LightTouchesTile(CurrentDeferredLight, tile))
        JobsOut.Append(uint4(id.x, 1u, ClassifyShadowTile(tile), 0u));
}

float ShadowFactor(uint kind, DeferredSurface surface)
{
    float3 position = surface.m_position + surface.m_normal * ShadowNormalBias;
    if (kind == SHADOW_TILES_VARIANCE)
        return VarianceShadow(position);
    if (kind == SHADOW_TILES_POINT)
        return PointShadow(position);
    if (kind == SHADOW_TILES_POINT_VARIANCE)
        return PointVarianceShadow(position);
    if (kind == SHADOW_TILES_DEEP_VOLUME)
        return DeepVolumeShadow(position);
    if (kind == SHADOW_TILES_RAYTRACED)
        return RaytracedShadow(position);
    if (kind == SHADOW_TILES_IMPERFECT)
        return AreaImperfectShadow(position);
    return PcfShadow(position);
}

// False, with nothing written, where the pixel has no surface.
bool ShadowTileAt(uint2 pixel, uint kind, uint tileClass)
{
    uint w, h;
    TileShadowOut.GetDimensions(w, h);
    // A shadow factor needs the receiver's position and normal only: the
    // rest of the G-buffer is not read.
    float3 position;
    if (pixel.x >= w || pixel.y >= h || !ReadSamplePosition(pixel, 0, position))
        return false;
    float factor = tileClass == SHADOW_TILE_LIT ? 1.0 : 0.0;
    if (tileClass == SHADOW_TILE_EVALUATE)
    {
        float4 normal = SampleCount() <= 1 ? NormalBuffer.Load(int3(pixel, 0)) : NormalBufferMS.Load(int2(pixel), 0);
        DeferredSurface surface = MakeSurface(position, float4(0, 0, 0, 0), normal, float4(0, 0, 0, 0), 0.0);
        factor = saturate(ShadowFactor(kind, surface));
    }
    uint value = min(uint(factor * ShadowIntScale + 0.5), 255u) << ShadowIntShift;
    // The batch's first light finds its pixels cleared and is the only one
    // writing them: a plain store. The later lights add their bytes.
    if (ShadowIntShift == 0u)
        TileShadowOut[pixel] = value;
    else if (value != 0u)
        InterlockedOr(TileShadowOut[pixel], value);
    TileShadowDepthOut[pixel] = length(position - EyePosition);
    return true;
}

void ShadowTilePixel(uint listedIndex, uint thread, uint kind, uint tileClass)
{
    DeferredTileInfo tile = TileInfos[listedIndex];
    ShadowTileAt(tile.m_tilePixelPosition + uint2(thread % DEFERRED_TILE_SIZE, thread / DEFERRED_TILE_SIZE), kind,
                 tileClass);
}

#define SHADOW_TILE_KERNEL(name, kind) \
    [numthreads(DEFERRED_TILE_PIXELS, 1, 1)] void name(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) \
    { \
        ShadowTilePixel(Jobs[group.x].x, thread.x, kind, SHADOW_TILE_EVALUATE); \
    }

// A PCF spot light's jobs carry their tile's class; every other visible
// pass leaves it 0, evaluate.
[numthreads(DEFERRED_TILE_PIXELS, 1, 1)] void SpotShadowTilesCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint4 job = Jobs[group.x];
    ShadowTilePixel(job.x, thread.x, SHADOW_TILES_PCF, job.z);
}
SHADOW_TILE_KERNEL(SpotVarianceShadowTilesCS, SHADOW_TILES_VARIANCE)
SHADOW_TILE_KERNEL(PointShadowTilesCS, SHADOW_TILES_POINT)
SHADOW_TILE_KERNEL(PointVarianceShadowTilesCS, SHADOW_TILES_POINT_VARIANCE)
SHADOW_TILE_KERNEL(DeepVolumeShadowTilesCS, SHADOW_TILES_DEEP_VOLUME)
SHADOW_TILE_KERNEL(RaytracedSpotShadowTilesCS, SHADOW_TILES_RAYTRACED)
SHADOW_TILE_KERNEL(ImperfectAreaShadowTilesCS, SHADOW_TILES_IMPERFECT)

// ---- the per-pixel form of a spot light's evaluation ----
// The same pixels and the same bytes as the job dispatch, drawn as one
// full-screen pass: the rasteriser hands its screen bins to its threads as
// they come free, where a dispatch splits its groups among them up front.
// The visible pass lists the jobs as before and also marks every listed
// tile in a map of the screen's tiles: 0 for no job (as are the tiles no
// list holds, cleared beforehand), else the job's class plus one.
RWTexture2D<uint> ShadowTileJobMapOut : RWSHADOWTILEJOBMAP;
Texture2D<uint> ShadowTileJobMap : SHADOWTILEJOBMAP;

[numthreads(64, 1, 1)] void MapVisibleShadowSpotCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ListedTileCount())
        return;
    DeferredTileInfo tile = TileInfos[id.x];
    uint entry = 0;
    if (LightTouchesTile(CurrentDeferredLight, tile))
    {
        uint tileClass = ClassifyShadowTile(tile);
        JobsOut.Append(uint4(id.x, 1u, tileClass, 0u));
        entry = tileClass + 1u;
    }
    ShadowTileJobMapOut[tile.m_tilePixelPosition / DEFERRED_TILE_SIZE] = entry;
}

// Set for the first light of a batch whose pass covers the whole buffer:
// it writes the cleared values itself where it finds no job or no surface,
// in place of two clears of the buffer and its depth beforehand.
uint ShadowTileWritesAll : SHADOWTILEWRITESALL;
// The depth texels' clear value (beyond the 16-bit float range).
#define SHADOW_TILE_DEPTH_CLEAR 1000000.0

void ShadowTileMappedPixel(float4 position, uint kind)
{
    uint2 pixel = uint2(position.xy);
    uint entry = ShadowTileJobMap.Load(int3(pixel / DEFERRED_TILE_SIZE, 0));
    bool written = false;
    if (entry != 0u)
        written = ShadowTileAt(pixel, kind, entry - 1u);
    if (!written && ShadowTileWritesAll != 0u)
    {
        TileShadowOut[pixel] = 0u;
        TileShadowDepthOut[pixel] = SHADOW_TILE_DEPTH_CLEAR;
    }
}

void SpotShadowTilesPS(ScatterOut i) { ShadowTileMappedPixel(i.position, SHADOW_TILES_PCF); }
void SpotVarianceShadowTilesPS(ScatterOut i) { ShadowTileMappedPixel(i.position, SHADOW_TILES_VARIANCE); }
void RaytracedSpotShadowTilesPS(ScatterOut i) { ShadowTileMappedPixel(i.position, SHADOW_TILES_RAYTRACED); }

#define SHADOW_TILE_PIXEL_TECHNIQUE(name, ps) \
    technique11 name \
    { \
        pass P0 \
        { \
            SetVertexShader(CompileShader(vs_5_0, ScatterVS())); \
            SetGeometryShader(NULL); \
            SetPixelShader(CompileShader(ps_5_0, ps())); \
            SetDepthStencilState(NoDepth, 0); \
            SetRasterizerState(NoCull); \
        } \
    }

COMPUTE_TECHNIQUE(MapVisibleTilesForShadowSpotLight, MapVisibleShadowSpotCS)
SHADOW_TILE_PIXEL_TECHNIQUE(EvaluateSpotLightShadowTilesPerPixel, SpotShadowTilesPS)
SHADOW_TILE_PIXEL_TECHNIQUE(EvaluateSpotLightVarianceShadowTilesPerPixel, SpotVarianceShadowTilesPS)
SHADOW_TILE_PIXEL_TECHNIQUE(EvaluateSpotLightRaytracedShadowTilesPerPixel, RaytracedSpotShadowTilesPS)

COMPUTE_TECHNIQUE(EvaluateVisibleTilesForShadowSpotLight, VisibleShadowSpotCS)
COMPUTE_TECHNIQUE(EvaluateSpotLightShadowTiles, SpotShadowTilesCS)
COMPUTE_TECHNIQUE(EvaluateSpotLightVarianceShadowTiles, SpotVarianceShadowTilesCS)
COMPUTE_TECHNIQUE(EvaluatePointLightShadowTiles, PointShadowTilesCS)
COMPUTE_TECHNIQUE(EvaluatePointLightVarianceShadowTiles, PointVarianceShadowTilesCS)
COMPUTE_TECHNIQUE(EvaluateAreaLightShadowTiles, SpotShadowTilesCS)
COMPUTE_TECHNIQUE(EvaluateAreaLightDeepVolumeShadowTiles, DeepVolumeShadowTilesCS)
COMPUTE_TECHNIQUE(EvaluateSpotLightRaytracedShadowTiles, RaytracedSpotShadowTilesCS)
COMPUTE_TECHNIQUE(EvaluateAreaLightShadowTiles2, ImperfectAreaShadowTilesCS)

// The separable blur of the tile shadow buffer: neighbours much nearer or
// farther from the eye than the pixel (another surface) are left out.
float4 BlurTileShadow(int2 p, int2 step)
{
    uint w, h;
    TileShadowIn.GetDimensions(w, h);
    float centre = TileShadowDepthIn.Load(int3(p, 0));
    if (!(centre < 60000.0))
        return TileShadowIn.Load(int3(p, 0));
    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    for (int k = 0; k < 7; ++k)
    {
        int2 q = clamp(p + step * (k - 3), int2(0, 0), int2(w, h) - 1);
        float depth = TileShadowDepthIn.Load(int3(q, 0));
        float weight = abs(depth - centre) <= 0.1 * centre ? BlurShadowBufferWeights[k] : 0.0;
        sum += TileShadowIn.Load(int3(q, 0)) * weight;
        weights += weight;
    }
    return sum / max(weights, 1e-6);
}

float4 BlurTileShadowXPS(ScatterOut i) : SV_Target { return BlurTileShadow(int2(i.position.xy), int2(1, 0)); }
float4 BlurTileShadowYPS(ScatterOut i) : SV_Target { return BlurTileShadow(int2(i.position.xy), int2(0, 1)); }

BlendState NoBlend { BlendEnable[0] = FALSE; };

technique11 BlurTileShadowBufferX
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ScatterVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BlurTileShadowXPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 BlurTileShadowBufferY
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ScatterVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BlurTileShadowYPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
