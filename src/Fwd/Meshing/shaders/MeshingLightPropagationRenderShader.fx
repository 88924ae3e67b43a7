// The light propagation's passes.
//
// RenderPoints: each point of a point cache, with its light result, drawn
// as a point into the slice of the point volume it falls in (additive), so
// the points' light joins the propagation where they lie.
//
// AccumulateShadowSlices: one slice of the grid a dispatch, a thread a
// column. The light a slice receives is the last slice's outgoing light,
// spread a little to its neighbours (scattering), plus, on the first slice,
// the light entering the box (tint x brightness); the first slice reads a
// cleared slice. The shadow volume stores the received light with the
// medium's density; the outgoing light is the received light attenuated by
// exp(-absorb x density x slice length) plus the points' light there.
//
// ApplyLighting: one group a listed deferred tile; every sample of the tile
// inside the box gains the propagated light at its position, blended with
// the light one slice towards the entrance ("Subsurface Blend": a surface
// sample lies on the blocker whose own voxel already shadows it).

#include "DeferredLightingScreen.h"

#define PROPAGATION_MAX_POINTS 16777216

float4x4 WorldInverse : WORLDINVERSE;
float4x4 PointToVoxelTransform : POINTTOVOXELTRANSFORM;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float AlphaDistanceScale : ALPHADISTANCESCALE;
float ShadowAbsorb : SHADOWABSORB;
float Brightness : BRIGHTNESS;
float SubsurfaceBlend : SUBSURFACEBLEND;
float4 TintColour : TINTCOLOUR;
uint ShadowSlice : SHADOWSLICE;

struct PropagationPoint
{
    uint2 Position;
    uint Colour;
    uint Normal;
};

StructuredBuffer<PropagationPoint> PointCachePointBuffer : POINTCACHEPOINTBUFFER;
StructuredBuffer<uint2> PointCacheLightResultBuffer : POINTCACHELIGHTRESULTBUFFER;
StructuredBuffer<uint> PointCacheCountBuffer : POINTCACHECOUNTBUFFER;
Texture3D<uint> PointCacheHierarchyTexture : POINTCACHEHIERARCHYTEXTURE;
StructuredBuffer<float4> MaterialParametersBuffer : MATERIALPARAMETERSBUFFER;

Texture3D<float> VolumeTexture : VOLUMETEXTURE;
Texture3D<float4> PointVolumeTexture : POINTVOLUMETEXTURE;
Texture3D<float4> ShadowVolumeTexture : SHADOWVOLUMETEXTURE;
Texture3D<float4> ShadowBlurTexture : SHADOWBLURTEXTURE;
Texture2D<float4> SliceSrcTexture : SLICESRCTEXTURE;
RWTexture2D<float4> RWSliceDstTexture : RWSLICEDSTTEXTURE <string Format = "R16G16B16A16_FLOAT";>;
RWTexture3D<float4> RWShadowVolumeTexture : RWSHADOWVOLUMETEXTURE <string Format = "R16G16B16A16_FLOAT";>;

SamplerState PropagationLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState PropagationAdd
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState PropagationNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState PropagationNoCull { CullMode = NONE; FillMode = SOLID; };

// ---- point splat ----------------------------------------------------------------

struct PointVertex
{
    float3 grid : TEXCOORD0;
    float3 light : TEXCOORD1;
};

struct PointFragment
{
    float4 position : SV_Position;
    float3 light : TEXCOORD0;
    uint slice : SV_RenderTargetArrayIndex;
};

PointVertex VS_RenderPoints(uint id : SV_VertexID)
{
    PointVertex o;
    const PropagationPoint p = PointCachePointBuffer[id];
    const float3 q = float3(p.Position.x & 0xFFFF, p.Position.x >> 16, p.Position.y & 0xFFFF) / 65535.0;
    o.grid = mul(float4(q, 1.0), PointToVoxelTransform).xyz;
    const uint2 light = PointCacheLightResultBuffer[id];
    o.light = float3(f16tof32(light.x & 0xFFFF), f16tof32(light.x >> 16), f16tof32(light.y & 0xFFFF));
    return o;
}

[maxvertexcount(1)]
void GS_RenderPoints(point PointVertex i[1], inout PointStream<PointFragment> stream)
{
    const float3 uvw = i[0].grid * 0.5 + 0.5;
    if (any(uvw < 0.0) || any(uvw >= 1.0))
        return;
    PointFragment o;
    o.position = float4(i[0].grid.xy * float2(1.0, -1.0), 0.5, 1.0);
    o.light = i[0].light;
    o.slice = uint(uvw.z * GridSize.z);
    stream.Append(o);
}

float4 PS_RenderPoints(PointFragment i) : SV_Target0
{
    return float4(i.light, 1.0);
}

// ---- propagation -----------------------------------------------------------------

float4 ReceivedLight(int2 column)
{
    const int2 last = int2(GridWidth - 1, GridHeight - 1);
    float3 sum = SliceSrcTexture.Load(int3(column, 0)).rgb * 4.0;
    sum += SliceSrcTexture.Load(int3(clamp(column + int2(1, 0), 0, last), 0)).rgb;
    sum += SliceSrcTexture.Load(int3(clamp(column - int2(1, 0), 0, last), 0)).rgb;
    sum += SliceSrcTexture.Load(int3(clamp(column + int2(0, 1), 0, last), 0)).rgb;
    sum += SliceSrcTexture.Load(int3(clamp(column - int2(0, 1), 0, last), 0)).rgb;
    float3 received = sum / 8.0;
    if (ShadowSlice == 0)
        received += TintColour.rgb * Brightness;
    return float4(received, 1.0);
}

[numthreads(8, 8, 1)]
void CS_AccumulateShadowSlices(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= uint(GridWidth) || id.y >= uint(GridHeight) || ShadowSlice >= uint(GridDepth))
        return;
    const uint3 cell = uint3(id.xy, ShadowSlice);
    const float density = saturate(-VolumeTexture.Load(int4(cell, 0)) * AlphaDistanceScale);
    const float3 received = ReceivedLight(int2(id.xy)).rgb;
    const float3 points = PointVolumeTexture.Load(int4(cell, 0)).rgb;
    RWShadowVolumeTexture[cell] = float4(received, density);
    const float passed = exp(-ShadowAbsorb * density * 2.0 * InvGridSize.z);
    RWSliceDstTexture[id.xy] = float4(received * passed + points, 1.0);
}

// ---- application to the lighting buffer ------------------------------------------

[numthreads(DEFERRED_TILE_PIXELS, 1, 1)]
void CS_ApplyLighting(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    if (group.x >= ListedTileCount())
        return;
    const DeferredTileInfo tile = TileInfos[group.x];
    for (uint j = thread.x; j < tile.m_samplesCount; j += DEFERRED_TILE_PIXELS)
    {
        const uint index = tile.m_samplesOffset + j;
        const uint packed = TileSamples[index];
        const uint inTile = TileSamplePixel(packed);
        const uint2 pixel = tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
        float3 position;
        if (!ReadSamplePosition(pixel, TileSampleIndex(packed), position))
            continue;
        const float3 uvw = mul(float4(position, 1.0), WorldInverse).xyz * 0.5 + 0.5;
        if (any(uvw < 0.0) || any(uvw > 1.0))
            continue;
        const float3 here = ShadowVolumeTexture.SampleLevel(PropagationLinearClamp, uvw, 0.0).rgb;
        const float3 before =
            ShadowVolumeTexture.SampleLevel(PropagationLinearClamp, uvw - float3(0.0, 0.0, InvGridSize.z), 0.0).rgb;
        const float3 light = lerp(here, before, SubsurfaceBlend) * Brightness;
        const float4 current = UnpackLightingSample(LightingOut[index]);
        LightingOut[index] = PackLightingSample(current + float4(light, 0.0));
    }
}

technique11 RenderPoints
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderPoints()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(CompileShader(gs_5_0, GS_RenderPoints()));
        SetPixelShader(CompileShader(ps_5_0, PS_RenderPoints()));
        SetBlendState(PropagationAdd, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(PropagationNoDepth, 0);
        SetRasterizerState(PropagationNoCull);
    }
}

technique11 AccumulateShadowSlices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_AccumulateShadowSlices())); }
}

technique11 ApplyLighting
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_ApplyLighting())); }
}
