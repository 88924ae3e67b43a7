// Screen-space ambient occlusion over a deferred layer. The layer's depth is
// first resolved into a half-size target of linear view depth; then every
// shading sample of every tile tests a hemisphere kernel of 36 points, laid
// along its normal and turned by a per-pixel angle, against that depth, and
// scales its direct light, its ambient term or both by what is left open.
//
// The fourth channel of a lighting sample holds how much of the ambient
// light the sample has lost (0: all of it reaches the surface); the
// composition scales the ambient light by one minus it.

#include "DeferredLightingFunctions.h"

StructuredBuffer<DeferredTileInfo> TileInfos : DEFERREDTILEINFOBUFFER;
ByteAddressBuffer TileInfoCount : DEFERREDTILEINFOCOUNTBUFFER;
#define ACTIVE_TILE_FLAGS(tile) TileInfos[tile].m_materialFlags
#define ACTIVE_TILE_LISTED_COUNT() TileInfoCount.Load(0)
#include "ActiveTileDispatch.h"

Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2DMS<float4> NormalBufferMS : NORMALBUFFERMS;
Texture2D<float4> BakedLightingBuffer : BAKEDLIGHTINGBUFFER;
Texture2DMS<float4> BakedLightingBufferMS : BAKEDLIGHTINGBUFFERMS;
Texture2D<float4> WorldPositionBuffer : WORLDSPACEPOSITIONBUFFER;
bool UseWorldPositionBuffer : USEWORLDSPACEPOSITIONBUFFER;
StructuredBuffer<uint> TileSamples : TILEMSAACOUNTSBUFFER;
RWStructuredBuffer<uint2> LightingOut : RWLIGHTINGMSAABUFFER;
uint LayerSamples : RENDERLAYERNUMMULTISAMPLES;
uint RenderLayerWidth : RENDERLAYERWIDTH;
float2 InvLayerSize : INVRENDERLAYERSIZE;
float4x4 ViewProjectionInverse : VIEWPROJECTIONINVERSE;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;

Texture2D<float> SSAODepth : SSAODEPTHTEXTURE;
float2 SSAODepthSize : SSAODEPTHSIZE = float2(1, 1);

// A layer of two or more views is a grid of view cells, at most four a row,
// each with its own camera; with fewer the context's matrices above hold.
#define SSAO_MAX_VIEWS 12
int SsaoViewCount : SSAOVIEWCOUNT = 0;
int2 SsaoViewTileSize : SSAOVIEWTILESIZE = int2(1, 1);
float4x4 SsaoViews[SSAO_MAX_VIEWS] : SSAOVIEWS;
float4x4 SsaoProjections[SSAO_MAX_VIEWS] : SSAOPROJECTIONS;
float4x4 SsaoViewProjectionInverses[SSAO_MAX_VIEWS] : SSAOVIEWPROJECTIONINVERSES;

uint AffectingObjectMask : AFFECTINGOBJECTMASK = 0xffffffff;
float BlendAmount : BLENDAMOUNT = 1.0;
int NumMultiViewsX : NUMMULTIVIEWSX = 1;
int NumMultiViewsY : NUMMULTIVIEWSY = 1;
float2 MultiViewScale : MULTIEWVIEWSCALE = float2(1, 1);
int ApplyMode : APPLYMODE = 0;
uint BaseRandomSeed : BASERANDOMSEED = 0;
float ZBias : ZBIAS = 0.05;
float RayLength : RAYLENGTH = 0.1;

// Room for larger kernels; the node sets 36 points and their 9 height
// vectors. A point with w = 0 has no height on the hemisphere and counts
// for nothing.
float4 SphereSamples[128] : SPHERESAMPLES;
float4 SphereSampleDistances[32] : SPHERESAMPLEDISTANCES;
float4 SphereSampleInvDistances[32] : SPHERESAMPLEINVDISTANCES;

#define SSAO_KERNEL_VECTORS 9

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

uint SampleCount()
{
    return max(LayerSamples, 1u);
}

bool MultipleViews()
{
    return SsaoViewCount >= 2;
}

// The view whose cell holds a pixel of the layer, and the pixel's centre in
// that cell's texture coordinates (the whole layer's with one view).
uint ViewOfPixel(uint2 pixel, out float2 uv)
{
    if (!MultipleViews())
    {
        uv = PixelCentreUV(pixel, InvLayerSize);
        return 0;
    }
    uint2 tile = uint2(max(SsaoViewTileSize, int2(1, 1)));
    uint2 cell = pixel / tile;
    uv = (float2(pixel - cell * tile) + 0.5) / float2(tile);
    uint columns = uint(max(NumMultiViewsX, 1));
    return min(cell.y * columns + cell.x, uint(SSAO_MAX_VIEWS - 1));
}

float4x4 ViewMatrix(uint view) { return MultipleViews() ? SsaoViews[view] : View; }
float4x4 ProjectionMatrix(uint view) { return MultipleViews() ? SsaoProjections[view] : Projection; }
float4x4 InverseViewProjection(uint view)
{
    return MultipleViews() ? SsaoViewProjectionInverses[view] : ViewProjectionInverse;
}

// ---- depth resolve ----------------------------------------------------------------

struct ResolveOut
{
    float4 position : SV_Position;
};

ResolveOut ResolveVS(uint id : SV_VertexID)
{
    float2 uv = float2((id << 1) & 2, id & 2);
    ResolveOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    return o;
}

// The view depth of a stored depth: perspective projections divide, an
// orthographic one is linear in the stored depth.
float LinearViewDepth(float d, float4x4 projection)
{
    if (projection[3][3] < 0.9)
        return projection[3][2] / (d - projection[2][2]);
    return (d - projection[3][2]) / projection[2][2];
}

float ResolveDepthPS(ResolveOut i) : SV_Target
{
    int2 p = int2(i.position.xy) * 2;
    float d = SampleCount() <= 1 ? DepthBuffer.Load(int3(p, 0)) : DepthBufferMS.Load(p, 0);
    float2 uv;
    uint view = ViewOfPixel(uint2(p), uv);
    return LinearViewDepth(d, ProjectionMatrix(view));
}

DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };
BlendState NoBlend { BlendEnable[0] = FALSE; };

technique11 ResolveDepthBuffer
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ResolveVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ResolveDepthPS()));
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}

// ---- tile selection ------------------------------------------------------------------

// Every listed tile: occlusion is not tied to a kind of material.
[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, 0u);
}

technique11 AnalyseTiles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AnalyseTilesCS())); }
}

// ---- occlusion ------------------------------------------------------------------------

// The texture coordinates of a projected point in the half-size depth, in
// the cell of view `view` of a multi-view layout.
// The lookup is kept half a texel inside the cell, so that the filter never
// blends in the depth of the neighbouring view.
float2 DepthUV(float2 q, uint view)
{
    float2 uv = saturate(q * 0.5 + 0.5);
    uv.y = 1.0 - uv.y;
    float2 halfTexel = 0.5 / max(SSAODepthSize * MultiViewScale, float2(1, 1));
    uv = clamp(uv, halfTexel, 1.0 - halfTexel);
    uint columns = uint(max(NumMultiViewsX, 1));
    float2 cell = float2(view % columns, view / columns);
    return (uv + cell) * MultiViewScale;
}

// The occlusion of a sample at view position p with view normal n: the
// weighted share of kernel points that the scene lies above.
float SampleOcclusion(float3 p, float3 n, uint2 pixel, uint sampleIndex, uint view)
{
    float4x4 projection = ProjectionMatrix(view);
    float3 c = p + n * ZBias;
    uint h = ScreenSpaceHash(((pixel.y * RenderLayerWidth + pixel.x) << 5) | ((sampleIndex & 15u) << 1));
    float theta = float(h) * (6.21 / 2147483648.0);
    float3 auxiliary = n.y * n.y > 0.81 ? float3(cos(theta), 0.0, sin(theta)) : float3(cos(theta), sin(theta), 0.0);
    float3 t = normalize(cross(n, auxiliary));
    float3 b = normalize(cross(t, n));
    float nc = dot(n, c);
    // The centre's depth places every point: the kernel is small beside it.
    float invDepth = c.z != 0.0 ? 1.0 / c.z : 0.0;

    float4 occluded = float4(0.0001, 0.0001, 0.0001, 0.0001);
    float4 weights = float4(0.0001, 0.0001, 0.0001, 0.0001);
    // Unrolled: the nine rows are fixed, and a software rasteriser runs a
    // loop's bookkeeping for every lane.
    [unroll] for (uint k = 0; k < SSAO_KERNEL_VECTORS; ++k)
    {
        float4 above;
        float4 counted;
        [unroll] for (uint lane = 0; lane < 4; ++lane)
        {
            float4 point4 = SphereSamples[k * 4 + lane];
            float3 q3 = c + t * point4.x + b * point4.y + n * point4.z;
            float2 q = mul(float4(q3, 1.0), projection).xy * invDepth;
            float d = SSAODepth.SampleLevel(LinearClamp, DepthUV(q, view), 0.0);
            float3 s = float3((q.x - projection[2][0]) * d / projection[0][0],
                              (q.y - projection[2][1]) * d / projection[1][1], d);
            above[lane] = dot(n, s) - nc;
            counted[lane] = point4.w;
        }
        float4 z = SphereSampleDistances[k];
        float4 invZ = SphereSampleInvDistances[k];
        float4 diff = z - above;
        float4 a = saturate(1.0 - diff * invZ);
        float4 w = saturate(diff * invZ * RayLength + 1.0);
        // A point without a height adds neither occlusion nor weight.
        occluded += a * w * counted;
        weights += w * counted;
    }
    return min(dot(occluded, 1.0) / dot(weights, 1.0), 1.0);
}

// Every read below takes `ms`, whether the layer is multisampled: the
// single-sample technique passes a constant, so that a device which runs
// both sides of a branch (a software rasteriser does) fetches only what the
// layer has.
bool SampleInMask(uint2 pixel, uint s, bool ms)
{
    float code = ms ? BakedLightingBufferMS.Load(int2(pixel), s).w : BakedLightingBuffer.Load(int3(pixel, 0)).w;
    uint object = ObjectFromGBufferCode(code);
    return object == DEFERRED_OBJECT_ANY || ((AffectingObjectMask >> (object & 31u)) & 1u) != 0;
}

// The occlusion of one entry of a tile's sample list, applied to its
// lighting.
void OccludeEntry(DeferredTileInfo tile, uint index, bool ms)
{
    uint packed = TileSamples[index];
    uint inTile = TileSamplePixel(packed);
    uint2 pixel = tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE);
    uint s = TileSampleIndex(packed);
    if (!SampleInMask(pixel, s, ms))
        return;
    float depth = ms ? DepthBufferMS.Load(int2(pixel), s) : DepthBuffer.Load(int3(pixel, 0));
    if (!(depth < 1.0))
        return;
    float2 uv;
    uint view = ViewOfPixel(pixel, uv);
    float3 world = UseWorldPositionBuffer ? WorldPositionBuffer.Load(int3(pixel, 0)).xyz
                                          : ReconstructWorldPosition(uv, depth, InverseViewProjection(view));
    float4 normal = ms ? NormalBufferMS.Load(int2(pixel), s) : NormalBuffer.Load(int3(pixel, 0));
    float len = length(normal.xyz);
    float3 worldNormal = len > 0.0 ? normal.xyz / len : float3(0, 0, 1);
    float4x4 view4 = ViewMatrix(view);
    float3 p = mul(float4(world, 1.0), view4).xyz;
    float3 n = normalize(mul(float4(worldNormal, 0.0), view4).xyz);
    float occlusion = SampleOcclusion(p, n, pixel, s, view);
    float f = saturate(1.0 - occlusion * BlendAmount);
    float4 lighting = UnpackLightingSample(LightingOut[index]);
    if (ApplyMode <= 1)
        lighting.w = 1.0 - (1.0 - lighting.w) * f;
    if (ApplyMode != 1)
        lighting.rgb *= f;
    LightingOut[index] = PackLightingSample(lighting);
}

// One group a listed tile, its 64 threads taking every 64th shading sample.
[numthreads(8, 8, 1)]
void ScreenSpaceAmbientOcclusionCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint listed;
    if (!ActiveTileOfGroup(group, listed))
        return;
    DeferredTileInfo tile = TileInfos[listed];
    const bool ms = SampleCount() > 1;
    for (uint j = thread; j < tile.m_samplesCount; j += DEFERRED_TILE_PIXELS)
        OccludeEntry(tile, tile.m_samplesOffset + j, ms);
}

// A layer of one sample a pixel lists at most 64 entries a tile: each
// thread takes its one entry with no loop and the sample path fixed.
[numthreads(8, 8, 1)]
void ScreenSpaceAmbientOcclusionSingleSampleCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint listed;
    if (!ActiveTileOfGroup(group, listed))
        return;
    DeferredTileInfo tile = TileInfos[listed];
    if (thread < tile.m_samplesCount)
        OccludeEntry(tile, tile.m_samplesOffset + thread, false);
}

technique11 ScreenSpaceAmbientOcclusion
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ScreenSpaceAmbientOcclusionCS())); }
}

// The same pass for a layer of one sample a pixel.
technique11 ScreenSpaceAmbientOcclusion_1
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ScreenSpaceAmbientOcclusionSingleSampleCS())); }
}
