// Screen-space reflections over a deferred layer. A compute pass copies the
// lit colour and depth of sample 0 into single-sample targets; the trace
// marches a ray per pixel of every tile that holds a reflective material
// through that copy and falls back to the environment map where it finds
// nothing; the apply pass filters the traced colour over a rotated Poisson
// disc and adds it to the lighting of every shading sample of the tile.

#include "DeferredLightingFunctions.h"

StructuredBuffer<DeferredTileInfo> SsrTileInfos : DEFERREDTILEINFOBUFFER;
ByteAddressBuffer SsrTileInfoCount : DEFERREDTILEINFOCOUNTBUFFER;
#define ACTIVE_TILE_FLAGS(tile) SsrTileInfos[tile].m_materialFlags
#define ACTIVE_TILE_LISTED_COUNT() SsrTileInfoCount.Load(0)
#include "ActiveTileDispatch.h"

#define SSR_REFLECTIVE_TILE_FLAG 4
#define SSR_MAX_LOOP 500

// ---- the layer ---------------------------------------------------------------------

Texture2D<float4> SsrColour : COLOURBUFFER;
Texture2D<float4> SsrNormal : NORMALBUFFER;
Texture2D<float4> SsrSpecular : SPECULARBUFFER;
Texture2D<float4> SsrBaked : BAKEDLIGHTINGBUFFER;
Texture2D<float> SsrDepth : DEPTHBUFFER;
Texture2DMS<float4> SsrColourMS : COLOURBUFFERMS;
Texture2DMS<float4> SsrNormalMS : NORMALBUFFERMS;
Texture2DMS<float4> SsrSpecularMS : SPECULARBUFFERMS;
Texture2DMS<float4> SsrBakedMS : BAKEDLIGHTINGBUFFERMS;
Texture2DMS<float> SsrDepthMS : DEPTHBUFFERMS;
uint SsrLayerSamples : RENDERLAYERNUMMULTISAMPLES;
uint SsrLayerWidth : RENDERLAYERWIDTH;
uint SsrLayerHeight : RENDERLAYERHEIGHT;
float2 SsrInvLayerSize : INVRENDERLAYERSIZE;
float SsrViewWidth : RENDERLAYERMULTIVIEWWIDTH;
float SsrViewHeight : RENDERLAYERMULTIVIEWHEIGHT;
Texture2D<uint> SsrTileIndex : TILEINDEXTEXTURE;
StructuredBuffer<uint2> SsrPixelSamples : PIXELSAMPLEINFOBUFFER;
StructuredBuffer<uint> SsrTileSamples : TILEMSAACOUNTSBUFFER;
RWStructuredBuffer<uint2> SsrLighting : RWLIGHTINGMSAABUFFER;
StructuredBuffer<MaterialProperties> SsrMaterials : MATERIALPARAMETERSBUFFER;

float4x4 SsrView : VIEW;
float4x4 SsrProjection : PROJECTION;
float4x4 SsrViewProjectionInverse : VIEWPROJECTIONINVERSE;
float3 SsrEye : CAMERAPOSITION;
float4 SsrAmbient : TOTALAMBIENTCOLOUR;

// ---- the node's parameters ---------------------------------------------------------

cbuffer PoissonSamplesBuffer
{
    float4 PoissonSamples[64];
};
uint AffectingObjectMask : AFFECTINGOBJECTMASK = 0xffffffff;
uint BaseRandomSeed : BASERANDOMSEED;
float MinReflectionDirZ : MINREFLECTIONDIRZ = 0.0;
float MarchStepFactor : MARCHSTEPFACTOR = 3.0;
uint MaxMarchSteps : MAXMARCHSTEPS = 500;
float EnvmapBrightness : ENVMAPBRIGHTNESS = 1.0;
uint NumMultiViewsX : NUMMULTIVIEWSX = 1;
uint NumMultiViewsY : NUMMULTIVIEWSY = 1;
float2 MultiViewScale : MULTIEWVIEWSCALE = float2(1, 1);
uint EnvmapPresent : ENVMAPPRESENT = 0;
uint NumEnvmapMips : NUMENVMAPMIPS = 0;
float4x4 EnvironmentTransform : ENVIRONMENTTRANSFORM;
TextureCube<float4> EnvmapCubemap : ENVMAPCUBEMAP;
uint DownsampleSource : DOWNSAMPLESOURCE = 0;
float2 DownsampledSize : DOWNSAMPLEDSIZE;
RWTexture2D<float> RWDownsampledDepth : RWDOWNSAMPLEDDEPTHTARGET;
RWTexture2D<float4> RWDownsampledColour : RWDOWNSAMPLEDCOLOURTARGET;
Texture2D<float> DownsampledDepth : DOWNSAMPLEDDEPTHTARGET;
Texture2D<float4> DownsampledColour : DOWNSAMPLEDCOLOURTARGET;
RWTexture2D<float4> RWSsrColour : RWSSRBUFFER;
RWTexture2D<float2> RWSsrWeights : RWSSRWEIGHTSBUFFER;
Texture2D<float4> SsrColourTrace : SSRBUFFER;
Texture2D<float2> SsrWeightsTrace : SSRWEIGHTSBUFFER;
float2 InvTargetSize : INVTARGETSIZE;

SamplerState SsrPointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState SsrLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

// ---- G-buffer reads ----------------------------------------------------------------

struct SsrSample
{
    float4 colour;
    float4 normal;
    float4 specular;
    float objectCode;
    float depth;
};

SsrSample ReadSsrSample(uint2 pixel, uint s)
{
    SsrSample r;
    if (max(SsrLayerSamples, 1u) <= 1)
    {
        int3 at = int3(pixel, 0);
        r.colour = SsrColour.Load(at);
        r.normal = SsrNormal.Load(at);
        r.specular = SsrSpecular.Load(at);
        r.objectCode = SsrBaked.Load(at).w;
        r.depth = SsrDepth.Load(at);
    }
    else
    {
        int2 at = int2(pixel);
        r.colour = SsrColourMS.Load(at, s);
        r.normal = SsrNormalMS.Load(at, s);
        r.specular = SsrSpecularMS.Load(at, s);
        r.objectCode = SsrBakedMS.Load(at, s).w;
        r.depth = SsrDepthMS.Load(at, s);
    }
    return r;
}

uint SsrMaterialIndex(SsrSample s)
{
    return uint(max(s.normal.w, 0.0));
}

// A surface of a reflective material whose object the mask takes; a sample
// that names no object is taken, as lights take it.
bool SsrReflects(SsrSample s)
{
    if (s.depth >= 1.0)
        return false;
    uint object = ObjectFromGBufferCode(s.objectCode);
    if (object != DEFERRED_OBJECT_ANY && ((AffectingObjectMask >> (object & 31u)) & 1u) == 0)
        return false;
    return (SsrMaterials[SsrMaterialIndex(s)].m_flag & MATERIAL_FLAG_REFLECTIONS) != 0;
}

float3 SsrWorldNormal(SsrSample s)
{
    float len = length(s.normal.xyz);
    return len > 0.0 ? s.normal.xyz / len : float3(0, 0, 1);
}

// How blurred the reflection is: the surface's roughness.
float SsrRoughness(SsrSample s)
{
    return saturate(s.specular.a);
}

// ---- DownsampleColourDepth -----------------------------------------------------------

[numthreads(8, 8, 1)]
void DownsampleCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= uint(DownsampledSize.x) || id.y >= uint(DownsampledSize.y))
        return;
    uint2 pixel = DownsampleSource != 0 ? id.xy * 2 : id.xy;
    SsrSample s = ReadSsrSample(pixel, 0);
    float3 colour = s.colour.rgb;
    if (s.depth < 1.0)
    {
        MaterialProperties material = SsrMaterials[SsrMaterialIndex(s)];
        if ((material.m_flag & MATERIAL_FLAG_LIT) != 0)
        {
            float3 lighting = float3(0, 0, 0);
            uint listed = SsrTileIndex.Load(int3(pixel / DEFERRED_TILE_SIZE, 0));
            if (listed != DEFERRED_TILE_NOT_LISTED)
            {
                uint2 inTile = pixel % DEFERRED_TILE_SIZE;
                uint2 info = SsrPixelSamples[listed * DEFERRED_TILE_PIXELS + inTile.y * DEFERRED_TILE_SIZE + inTile.x];
                if (info.y > 0)
                    lighting = UnpackLightingSample(SsrLighting[info.x]).rgb;
            }
            colour = s.colour.rgb * material.m_luminosity + lighting + s.colour.rgb * SsrAmbient.rgb;
        }
    }
    RWDownsampledColour[id.xy] = float4(colour, s.colour.a != 0.0 ? 1.0 : 0.0);
    RWDownsampledDepth[id.xy] = s.depth;
}

// ---- TraceScreenSpaceReflection ------------------------------------------------------

float2 SsrClipToUV(float2 clip)
{
    return clip * float2(0.5, -0.5) + 0.5;
}

// Steps of `stepv` from `start` before the ray leaves 0..1 in u, v or depth.
float SsrStepsInside(float3 start, float3 stepv)
{
    float3 at = float3(SsrClipToUV(start.xy), start.z);
    float3 by = float3(stepv.xy * float2(0.5, -0.5), stepv.z);
    float t = 1e30;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (by[axis] > 0.0)
            t = min(t, (1.0 - at[axis]) / by[axis]);
        else if (by[axis] < 0.0)
            t = min(t, -at[axis] / by[axis]);
    }
    return max(t, 0.0);
}

// The environment map along the world reflection of the view direction;
// black without a map.
float3 SsrEnvironment(float3 position, float3 normal, float roughness)
{
    if (EnvmapPresent == 0)
        return float3(0, 0, 0);
    float3 view = normalize(position - SsrEye);
    float3 direction = mul(reflect(view, normal), (float3x3)EnvironmentTransform);
    float lod = max(float(NumEnvmapMips) - 1.0, 0.0) * roughness;
    return EnvmapCubemap.SampleLevel(SsrLinearClamp, direction, lod).rgb * EnvmapBrightness;
}

float3 SsrTrace(uint2 pixel, float3 position, SsrSample s)
{
    float3 normal = SsrWorldNormal(s);
    float3 pv = mul(float4(position, 1.0), SsrView).xyz;
    float3 nv = normalize(mul(normal, (float3x3)SsrView));
    float3 v = normalize(pv);
    float3 r = normalize(v - 2.0 * dot(v, nv) * nv);
    if (r.z > MinReflectionDirZ)
    {
        float4 cs = mul(float4(pv, 1.0), SsrProjection);
        float4 ce = mul(float4(pv + r, 1.0), SsrProjection);
        float3 start = cs.xyz / cs.w;
        float3 end = ce.xyz / ce.w;
        float3 delta = end - start;
        float len = length(delta.xy);
        // A ray along the line of sight has no screen direction to step in:
        // it takes the environment map, as an untraced ray does.
        if (ce.w > 0.0 && len > 1e-7)
        {
            float3 stepv = delta * (2.0 * SsrInvLayerSize.x / len) * MarchStepFactor;
            uint h = ScreenSpaceHash(pixel.y * SsrLayerWidth + pixel.x);
            stepv *= 1.0 + 0.05 * (float(h) / 1073741824.0 - 1.0);
            uint view = uint(float(pixel.y) / SsrViewHeight) * 4 + uint(float(pixel.x) / SsrViewWidth);
            float2 cell = float2(view % NumMultiViewsX, view / NumMultiViewsX) * MultiViewScale;
            uint steps = uint(min(SsrStepsInside(start, stepv), float(MaxMarchSteps)));
            steps = min(steps, uint(SSR_MAX_LOOP));
            float3 previous = start;
            float3 at = start + stepv;
            for (uint i = 0; i < steps; ++i)
            {
                float2 uv = SsrClipToUV(at.xy) * MultiViewScale + cell;
                float scene = DownsampledDepth.SampleLevel(SsrPointClamp, uv, 0);
                if (scene < at.z && at.z - 0.0001 < scene)
                {
                    float t = saturate((scene - previous.z) / max(at.z - previous.z, 1e-12));
                    float2 hit = SsrClipToUV(lerp(previous.xy, at.xy, t));
                    float3 colour = DownsampledColour.SampleLevel(SsrPointClamp, uv, 0).rgb;
                    float e = min(2.0 * length(hit - float2(0.5, 0.5)), 1.0);
                    float fade = max(1.0 - (r.z - MinReflectionDirZ) / max(1.0 - MinReflectionDirZ, 1e-6), e * e);
                    return colour * (1.0 - saturate(fade));
                }
                previous = at;
                at += stepv;
            }
        }
    }
    return SsrEnvironment(position, normal, SsrRoughness(s));
}

[numthreads(8, 8, 1)]
void TraceCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint tile;
    if (!ActiveTileOfGroup(group, tile))
        return;
    uint2 pixel = SsrTileInfos[tile].m_tilePixelPosition + thread.xy;
    if (pixel.x >= SsrLayerWidth || pixel.y >= SsrLayerHeight)
        return;
    SsrSample s = ReadSsrSample(pixel, 0);
    float3 position =
        ReconstructWorldPosition(PixelCentreUV(pixel, SsrInvLayerSize), s.depth, SsrViewProjectionInverse);
    RWSsrWeights[pixel] = float2(distance(SsrEye, position), s.normal.w);
    if (!SsrReflects(s))
    {
        RWSsrColour[pixel] = float4(0, 0, 0, 0);
        return;
    }
    RWSsrColour[pixel] = float4(SsrTrace(pixel, position, s), 1.0);
}

// ---- ApplyScreenSpaceReflection ------------------------------------------------------

void ApplyToSample(uint index, uint2 pixel, uint sampleIndex)
{
    SsrSample s = ReadSsrSample(pixel, sampleIndex);
    if (!SsrReflects(s))
        return;
    MaterialProperties material = SsrMaterials[SsrMaterialIndex(s)];
    float3 position =
        ReconstructWorldPosition(PixelCentreUV(pixel, SsrInvLayerSize), s.depth, SsrViewProjectionInverse);
    float distanceToEye = distance(SsrEye, position);
    float radius = 0.07 * SsrRoughness(s);
    float theta = float(ScreenSpaceHash((pixel.y * 4095 + pixel.x) * 17 + sampleIndex)) * (6.31 / 2147483648.0);
    float c = cos(theta), sn = sin(theta);
    float2 centre = (float2(pixel) + 0.5) * InvTargetSize;
    float3 sum = float3(0, 0, 0);
    float weightSum = 0.00001;
    for (uint k = 0; k < 64; ++k)
    {
        float2 p = PoissonSamples[k].xy;
        float2 uv = centre + radius * float2(c * p.x - sn * p.y, c * p.y + sn * p.x);
        float4 colour = SsrColourTrace.SampleLevel(SsrLinearClamp, uv, 0);
        float2 other = SsrWeightsTrace.SampleLevel(SsrPointClamp, uv, 0);
        float w = 1.0 - saturate(10.0 * abs(other.x - distanceToEye) + 10000.0 * abs(other.y - s.normal.w));
        sum += colour.rgb * colour.a * w;
        weightSum += w * colour.a;
    }
    float3 reflection = sum / weightSum;
    float3 normal = SsrWorldNormal(s);
    float3 toEye = normalize(SsrEye - position);
    float fresnel = pow(1.0 - saturate(dot(normal, toEye)), 4.0) * (1.0 - material.m_specularity) +
                    material.m_specularity;
    float3 specular = s.specular.rgb;
    float4 lighting = UnpackLightingSample(SsrLighting[index]);
    lighting.rgb += reflection * specular * (fresnel + (1.0 - fresnel) * material.m_metallicness);
    SsrLighting[index] = PackLightingSample(lighting);
}

[numthreads(8, 8, 1)]
void ApplyCS(uint3 group : SV_GroupID, uint flat : SV_GroupIndex)
{
    uint tile;
    if (!ActiveTileOfGroup(group, tile))
        return;
    DeferredTileInfo info = SsrTileInfos[tile];
    uint share = (info.m_samplesCount + 63) / 64;
    uint first = flat * share;
    uint last = min(first + share, info.m_samplesCount);
    for (uint j = first; j < last; ++j)
    {
        uint index = info.m_samplesOffset + j;
        uint packed = SsrTileSamples[index];
        uint inTile = TileSamplePixel(packed);
        uint2 pixel = info.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
        ApplyToSample(index, pixel, TileSampleIndex(packed));
    }
}

// ---- AnalyseTiles and the unused blur ------------------------------------------------

[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, SSR_REFLECTIVE_TILE_FLAG);
}

// Kept beside the passes for effects that want the traced colour softened
// on its own; the node does not run it.
[numthreads(8, 8, 1)]
void BlurCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= SsrLayerWidth || id.y >= SsrLayerHeight)
        return;
    float4 sum = float4(0, 0, 0, 0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += SsrColourTrace.Load(int3(clamp(int2(id.xy) + int2(x, y), int2(0, 0),
                                                  int2(SsrLayerWidth - 1, SsrLayerHeight - 1)), 0));
    RWSsrColour[id.xy] = sum / 9.0;
}

technique11 DownsampleColourDepth { pass P0 { SetComputeShader(CompileShader(cs_5_0, DownsampleCS())); } }
technique11 AnalyseTiles { pass P0 { SetComputeShader(CompileShader(cs_5_0, AnalyseTilesCS())); } }
technique11 TraceScreenSpaceReflection { pass P0 { SetComputeShader(CompileShader(cs_5_0, TraceCS())); } }
technique11 ApplyScreenSpaceReflection { pass P0 { SetComputeShader(CompileShader(cs_5_0, ApplyCS())); } }
technique11 BlurSSR { pass P0 { SetComputeShader(CompileShader(cs_5_0, BlurCS())); } }
