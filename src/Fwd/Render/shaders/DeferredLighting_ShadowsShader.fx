// Techniques of this effect are added by the stage that uses them; the
// deferred renderer skips every technique it does not find.
#include "DeferredLightingFunctions.h"

// ---- Filtered shadow maps ---------------------------------------------------------
// Everything a shadowed light derives from its depth maps before lighting:
// the min-max depth pyramid, the exponential variance maps (EVSM) of spot
// lights and omni cubes with their blurred mip chains, the copy into the
// forward renderer's spot-shadow array and the deep shadow volume of area
// lights. Depths are warped in the light's normalised distance (distance /
// far plane), the same measure the tile evaluation computes for receivers.

Texture2D<float> ShadowMap : SHADOWMAPBUFFER;
Texture2DMS<float> ShadowMapMS : SHADOWMAPMSAABUFFER;
Texture2D<float2> MinMaxInput : SHADOWMINMAXDEPTHBUFFER;
Texture2D<float4> VarianceInput : VARIANCESHADOWMAPBUFFER;
Texture2D<float4> ViewDepthInput : SHADOWVIEWDEPTHMAP;
Texture2DArray<float> PointDepthArray : POINTSHADOWMAPARRAY;
Texture2DArray<float4> PointVarianceInput : VARIANCEPOINTSHADOWMAPARRAY;
Texture2D<uint> DeepOpaqueMap : DEEPOPAQUESHADOWMAP;
Texture3D<float> DeepVolumeInput : DEEPSHADOWVOLUMETEXTURE;

DeferredLight CurrentDeferredLight : CURRENTDEFERREDLIGHT;
float4 BackProject : LIGHTBACKPROJECTPROPERTIES;
float2 EvsmExponents : EVSMEXPONENTS;
uint VariancePointMapSize : VARIANCEPOINTMAPSIZE;
float PointShadowFar : POINTSHADOWFARPLANE;
float ForwardShadowK : FORWARDEXPONENTIALSHADOWK;
uint DeepVolumeSlices : DEEPSHADOWVOLUMESLICES;

static const float BlurVarianceKernelWeights[7] = {1.0 / 22.0, 2.0 / 22.0, 4.0 / 22.0, 8.0 / 22.0,
                                                   4.0 / 22.0, 2.0 / 22.0, 1.0 / 22.0};
// Direct3D cube-face axes, in slice order +X, -X, +Y, -Y, +Z, -Z.
static const float3 CubeNormals[6] = {float3(1, 0, 0), float3(-1, 0, 0), float3(0, 1, 0),
                                      float3(0, -1, 0), float3(0, 0, 1), float3(0, 0, -1)};
static const float3 CubeUs[6] = {float3(0, 0, -1), float3(0, 0, 1), float3(1, 0, 0),
                                 float3(1, 0, 0), float3(1, 0, 0), float3(-1, 0, 0)};
static const float3 CubeVs[6] = {float3(0, -1, 0), float3(0, -1, 0), float3(0, 0, 1),
                                 float3(0, 0, -1), float3(0, -1, 0), float3(0, -1, 0)};

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

// What the geometry stages emit: a vertex routed to a slice of an array
// or volume target. Every geometry stage of the effect appends this one
// type (the compiler patches all appends of a source against the stream of
// the stage it builds).
struct LayerOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    uint face : SV_RenderTargetArrayIndex;
};

[maxvertexcount(18)]
void CubeFacesGS(triangle QuadOut input[3], inout TriangleStream<LayerOut> stream)
{
    for (uint face = 0; face < 6; ++face)
    {
        for (uint i = 0; i < 3; ++i)
        {
            LayerOut o;
            o.position = input[i].position;
            o.uv = input[i].uv;
            o.face = face;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

// Hardware depth of a perspective map back to the light's view z.
float BackProjectZ(float depth)
{
    return BackProject.y / min(depth - BackProject.x, -1e-7);
}

// The distance of a spot map texel from the light, normalised by the far
// plane: view z widened by the texel's direction off the axis.
float SpotDistance(float depth, float2 uv)
{
    float z = BackProjectZ(depth);
    float2 ndc = float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0) * CurrentDeferredLight.m_invProjXY;
    return saturate(z * sqrt(1.0 + dot(ndc, ndc)) / BackProject.w);
}

float4 WarpDepth(float d)
{
    float p = exp(EvsmExponents.x * d);
    float n = -exp(-EvsmExponents.y * d);
    return float4(p, p * p, n, n * n);
}

// ---- min-max pyramid ----
// Only the last level is kept, so a pass folds a block of `MinMaxFootprint`
// texels a side (2 or 4) rather than
// 2 x 2: fewer passes and targets for the same ranges. A block reaching past
// the input's edge repeats its last texel, which leaves the range as it is.
uint MinMaxFootprint : SHADOWMINMAXFOOTPRINT;
SamplerState MinMaxPointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

float2 MinMaxPass0PS(QuadOut i) : SV_Target
{
    uint w, h;
    ShadowMap.GetDimensions(w, h);
    int f = int(clamp(MinMaxFootprint, 1u, 16u));
    int2 p = int2(i.position.xy) * f;
    int2 last = int2(w, h) - 1;
    float lo = 3.4e38;
    float hi = -3.4e38;
    // The usual 4 x 4 block wholly inside the map: four gathers of 2 x 2
    // texels each, without the edge clamp (the loop below gives the same
    // range). Each gather is taken at the corner its four texels share, so
    // it reads exactly those texels, unfiltered.
    if (f == 4 && all(p + 3 <= last))
    {
        float2 texel = 1.0 / float2(w, h);
        [unroll] for (int k = 0; k < 4; ++k)
        {
            int2 corner = p + int2((k & 1) * 2 + 1, (k >> 1) * 2 + 1);
            float4 d = ShadowMap.GatherRed(MinMaxPointClamp, float2(corner) * texel);
            lo = min(lo, min(min(d.x, d.y), min(d.z, d.w)));
            hi = max(hi, max(max(d.x, d.y), max(d.z, d.w)));
        }
        return float2(lo, hi);
    }
    for (int y = 0; y < f; ++y)
        for (int x = 0; x < f; ++x)
        {
            float d = ShadowMap.Load(int3(min(p + int2(x, y), last), 0));
            lo = min(lo, d);
            hi = max(hi, d);
        }
    return float2(lo, hi);
}

float2 MinMaxPass0MSAAPS(QuadOut i) : SV_Target
{
    uint w, h, samples;
    ShadowMapMS.GetDimensions(w, h, samples);
    float lo = 1.0;
    float hi = 0.0;
    for (uint s = 0; s < samples; ++s)
    {
        float d = ShadowMapMS.Load(int2(i.position.xy), s);
        lo = min(lo, d);
        hi = max(hi, d);
    }
    return float2(lo, hi);
}

float2 MinMaxReducePS(QuadOut i) : SV_Target
{
    uint w, h;
    MinMaxInput.GetDimensions(w, h);
    int f = int(clamp(MinMaxFootprint, 1u, 4u));
    int2 p = int2(i.position.xy) * f;
    int2 last = int2(w, h) - 1;
    float2 range = float2(3.4e38, -3.4e38);
    // An inner 4 x 4 block: the minima and the maxima of each 2 x 2 corner
    // gathered at once, as in the first pass. This level is small enough
    // to fall to one of the rasteriser's threads, so its reads are the
    // whole of its time.
    if (f == 4 && all(p + 3 <= last))
    {
        float2 texel = 1.0 / float2(w, h);
        [unroll] for (int k = 0; k < 4; ++k)
        {
            float2 at = float2(p + int2((k & 1) * 2 + 1, (k >> 1) * 2 + 1)) * texel;
            float4 lo = MinMaxInput.GatherRed(MinMaxPointClamp, at);
            float4 hi = MinMaxInput.GatherGreen(MinMaxPointClamp, at);
            range = float2(min(range.x, min(min(lo.x, lo.y), min(lo.z, lo.w))),
                           max(range.y, max(max(hi.x, hi.y), max(hi.z, hi.w))));
        }
        return range;
    }
    for (int y = 0; y < f; ++y)
        for (int x = 0; x < f; ++x)
        {
            float2 r = MinMaxInput.Load(int3(min(p + int2(x, y), last), 0));
            range = float2(min(range.x, r.x), max(range.y, r.y));
        }
    return range;
}

// ---- spot variance maps ----
struct VarianceOut
{
    float4 moments : SV_Target0;
    float2 viewDepth : SV_Target1;
};

VarianceOut VariancePS(QuadOut i)
{
    float d = SpotDistance(ShadowMap.Load(int3(i.position.xy, 0)), i.uv);
    VarianceOut o;
    o.moments = WarpDepth(d);
    o.viewDepth = float2(d, d * d);
    return o;
}

VarianceOut VarianceMSAAPS(QuadOut i)
{
    uint w, h, samples;
    ShadowMapMS.GetDimensions(w, h, samples);
    float4 moments = float4(0, 0, 0, 0);
    float2 depth = float2(0, 0);
    for (uint s = 0; s < samples; ++s)
    {
        float d = SpotDistance(ShadowMapMS.Load(int2(i.position.xy), s), i.uv);
        moments += WarpDepth(d);
        depth += float2(d, d * d);
    }
    VarianceOut o;
    o.moments = moments / float(samples);
    o.viewDepth = depth / float(samples);
    return o;
}

float4 Blur(int2 p, int2 step)
{
    uint w, h;
    VarianceInput.GetDimensions(w, h);
    float4 sum = float4(0, 0, 0, 0);
    for (int k = 0; k < 7; ++k)
    {
        int2 q = clamp(p + step * (k - 3), int2(0, 0), int2(w, h) - 1);
        sum += VarianceInput.Load(int3(q, 0)) * BlurVarianceKernelWeights[k];
    }
    return sum;
}

float4 BlurVarianceXPS(QuadOut i) : SV_Target { return Blur(int2(i.position.xy), int2(1, 0)); }
float4 BlurVarianceYPS(QuadOut i) : SV_Target { return Blur(int2(i.position.xy), int2(0, 1)); }

float4 DownsampleVariancePS(QuadOut i) : SV_Target
{
    int2 p = int2(i.position.xy) * 2;
    return (VarianceInput.Load(int3(p, 0)) + VarianceInput.Load(int3(p + int2(1, 0), 0)) +
            VarianceInput.Load(int3(p + int2(0, 1), 0)) + VarianceInput.Load(int3(p + int2(1, 1), 0))) * 0.25;
}

// The forward renderer's spot shadows read two moments of its own warp:
// the mean distance of the filtered texel is carried over into it.
float2 CopyVariancePS(QuadOut i) : SV_Target
{
    uint w, h;
    VarianceInput.GetDimensions(w, h);
    float4 moments = VarianceInput.Load(int3(i.uv * float2(w, h), 0));
    float d = saturate(log(max(moments.x, 1e-20)) / EvsmExponents.x);
    float warped = exp(ForwardShadowK * (d - 1.0));
    return float2(warped, warped * warped);
}

// ---- omni variance cubes ----
// Face depth of a perspective cube face back to the distance from the
// light along the texel's ray.
float CubeDistance(float depth, uint face, float2 uv)
{
    float n = 0.002;
    float f = PointShadowFar;
    float z = -n * f / (f - n) / min(depth - f / (f - n), -1e-7);
    float2 st = uv * 2.0 - 1.0;
    return saturate(z * sqrt(1.0 + dot(st, st)) / f);
}

float4 VariancePointPS(LayerOut i) : SV_Target
{
    float depth = PointDepthArray.Load(int4(int2(i.position.xy), i.face, 0));
    return WarpDepth(CubeDistance(depth, i.face, i.uv));
}

float4 BlurFace(LayerOut i, int2 step)
{
    int size = int(max(VariancePointMapSize, 1u));
    float4 sum = float4(0, 0, 0, 0);
    for (int k = 0; k < 7; ++k)
    {
        int2 q = clamp(int2(i.position.xy) + step * (k - 3), int2(0, 0), int2(size, size) - 1);
        sum += PointVarianceInput.Load(int4(q, i.face, 0)) * BlurVarianceKernelWeights[k];
    }
    return sum;
}

float4 BlurVariancePointXPS(LayerOut i) : SV_Target { return BlurFace(i, int2(1, 0)); }
float4 BlurVariancePointYPS(LayerOut i) : SV_Target { return BlurFace(i, int2(0, 1)); }

float4 DownsampleVariancePointPS(LayerOut i) : SV_Target
{
    int2 p = int2(i.position.xy) * 2;
    return (PointVarianceInput.Load(int4(p, i.face, 0)) + PointVarianceInput.Load(int4(p + int2(1, 0), i.face, 0)) +
            PointVarianceInput.Load(int4(p + int2(0, 1), i.face, 0)) +
            PointVarianceInput.Load(int4(p + int2(1, 1), i.face, 0))) * 0.25;
}

// ---- deep shadow volumes ----
// One full-screen triangle per slice, routed to its slice.
struct SliceVertex
{
    float4 position : SV_Position;
    uint slice : TEXCOORD0;
};

SliceVertex SliceVS(uint id : SV_VertexID)
{
    uint corner = id % 3;
    float2 uv = float2((corner << 1) & 2, corner & 2);
    SliceVertex o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    o.slice = id / 3;
    return o;
}

[maxvertexcount(3)]
void SliceGS(triangle SliceVertex input[3], inout TriangleStream<LayerOut> stream)
{
    for (uint i = 0; i < 3; ++i)
    {
        LayerOut o;
        o.position = input[i].position;
        o.uv = float2(0, 0);
        o.face = input[i].slice;
        stream.Append(o);
    }
}

// Level 0: the light that passes a slice's depth through the 2 x 2 deep
// opaque texels under a volume texel. A texel holds the bits of 1 - the
// nearest occluder's depth: 0, as cleared, holds no occluder.
float DeepVolumeLevel0PS(LayerOut i) : SV_Target
{
    float sliceDepth = (float(i.face) + 0.5) / float(max(DeepVolumeSlices, 1u));
    int2 p = int2(i.position.xy) * 2;
    float lit = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        uint bits = DeepOpaqueMap.Load(int3(p + int2(k & 1, k >> 1), 0));
        float occluder = 1.0 - asfloat(bits);
        lit += occluder >= sliceDepth ? 0.25 : 0.0;
    }
    return lit;
}

float DeepVolumeLevelPS(LayerOut i) : SV_Target
{
    int3 p = int3(int2(i.position.xy) * 2, int(i.face) * 2);
    float sum = 0.0;
    for (int k = 0; k < 8; ++k)
        sum += DeepVolumeInput.Load(int4(p + int3(k & 1, (k >> 1) & 1, k >> 2), 0));
    return sum * 0.125;
}

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

#define QUAD_TECHNIQUE(name, ps) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); } }

#define CUBE_TECHNIQUE(name, ps) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(CompileShader(gs_5_0, CubeFacesGS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); } }

#define SLICE_TECHNIQUE(name, ps) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, SliceVS())); \
        SetGeometryShader(CompileShader(gs_5_0, SliceGS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); } }

QUAD_TECHNIQUE(GenerateMinMaxShadowMapPass0, MinMaxPass0PS)
QUAD_TECHNIQUE(GenerateMinMaxShadowMapPass0MSAA, MinMaxPass0MSAAPS)
QUAD_TECHNIQUE(GenerateMinMaxShadowMap, MinMaxReducePS)
QUAD_TECHNIQUE(GenerateVarianceShadowMap, VariancePS)
QUAD_TECHNIQUE(GenerateVarianceShadowMapMSAA, VarianceMSAAPS)
QUAD_TECHNIQUE(BlurVarianceShadowMapX, BlurVarianceXPS)
QUAD_TECHNIQUE(BlurVarianceShadowMapY, BlurVarianceYPS)
QUAD_TECHNIQUE(DownsampleVarianceShadowMap, DownsampleVariancePS)
QUAD_TECHNIQUE(CopyVarianceShadowMap, CopyVariancePS)
CUBE_TECHNIQUE(GenerateVariancePointShadowMap, VariancePointPS)
CUBE_TECHNIQUE(BlurVariancePointShadowMapX, BlurVariancePointXPS)
CUBE_TECHNIQUE(BlurVariancePointShadowMapY, BlurVariancePointYPS)
CUBE_TECHNIQUE(DownsampleVariancePointShadowMap, DownsampleVariancePointPS)
SLICE_TECHNIQUE(GenerateDeepShadowVolumeLevel0, DeepVolumeLevel0PS)
SLICE_TECHNIQUE(GenerateDeepShadowVolumeLevel, DeepVolumeLevelPS)

// ---- Imperfect shadow maps -----------------------------------------------------------
// The point cache's points splatted into the maps of an atlas (see
// DeferredLightingImperfectShadows.h). A light list gives each of its
// first lights a 512 x 512 map centred on the light; a point-based area
// light gives each of its sample points, a grid over its rectangle, a
// 256 x 256 map in the light's frame moved to the sample.
#include "DeferredLightingImperfectShadows.h"

StructuredBuffer<ImperfectShadowPoint> ImperfectPoints : POINTBUFFER;
StructuredBuffer<uint> ImperfectPointCount : POINTCOUNTBUFFER;
float4x4 ImperfectPointGridToWorld : POINTGRIDTOWORLD;
StructuredBuffer<DeferredLight> ImperfectGpuLights : GPULIGHTBUFFER;
StructuredBuffer<uint> ImperfectGpuLightCount : GPULIGHTCOUNTBUFFER;
uint ImperfectMapSize : SHADOWMAPSIZE;
uint ImperfectMapCount : NUMSHADOWMAPS;
RWTexture2DArray<uint> ImperfectAtlasOut : RWIMPERFECTSHADOWMAPATLAS;

RWTexture2DArray<uint> AreaAtlasOut : RWAREALIGHTIMPERFECTSHADOWMAPATLAS;
RWStructuredBuffer<ImperfectShadowFrame> AreaSampleFramesOut : RWAREALIGHTSAMPLETRANSFORMBUFFER;
RWStructuredBuffer<float4> AreaSampleDirectionsOut : RWAREALIGHTSAMPLEDIRECTIONBUFFER;
StructuredBuffer<ImperfectShadowFrame> AreaSampleFrames : AREALIGHTSAMPLETRANSFORMBUFFER;
uint AreaMapSize : AREALIGHTSHADOWMAPSIZE;
uint AreaMapCount : NUMAREALIGHTSHADOWMAPS;
uint AreaMapIndexOffset : AREALIGHTSHADOWMAPINDEXOFFSET;
uint AreaGridSize : AREALIGHTSHADOWGRIDSIZE;
float4x4 AreaLightWorld : AREALIGHTWORLDTRANSFORM;
float2 AreaLightScale : AREALIGHTSCALE;
float AreaReach : AREALIGHTATTENUATIONDISTANCE;
float3 ImperfectGridResolution : GRIDRESOLUTION;
Texture3D<uint2> ImperfectCells : CELLOFFSETCOUNTBUFFER;
AppendStructuredBuffer<uint> PopulatedCellsOut : RWPOPULATEDCELLBUFFER;
StructuredBuffer<uint> PopulatedCells : POPULATEDCELLBUFFER;

// The points that exist: the count, but never past the buffer.
uint ImperfectPointTotal()
{
    uint n, stride;
    ImperfectPoints.GetDimensions(n, stride);
    return min(ImperfectPointCount[0], n);
}

[numthreads(256, 1, 1)] void RasteriseLightListCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ImperfectPointTotal())
        return;
    float3 p = ImperfectPointWorld(ImperfectPoints[id.x], ImperfectPointGridToWorld);
    uint lights, stride;
    ImperfectGpuLights.GetDimensions(lights, stride);
    uint count = min(min(ImperfectGpuLightCount[0], lights), ImperfectMapCount);
    for (uint j = 0; j < count; ++j)
    {
        float reach = max(ImperfectGpuLights[j].m_attenuationOuter, ImperfectGpuLights[j].m_attenuationInner);
        float3 d = p - ImperfectGpuLights[j].m_position;
        float r = length(d);
        if (!(r > 0.0) || r >= reach)
            continue;
        int2 t = ImperfectTexel(d / r, ImperfectMapSize);
        InterlockedMin(ImperfectAtlasOut[uint3(t, j)], asuint(r / reach));
    }
}

// One thread a map: its sample is the centre of cell (j % g, j / g % g) of
// a g x g grid over the light's rectangle, its frame the light's axes.
[numthreads(64, 1, 1)] void AreaSampleFramesCS(uint3 id : SV_DispatchThreadID)
{
    uint count, stride;
    AreaSampleFramesOut.GetDimensions(count, stride);
    if (id.x >= min(AreaMapCount, count))
        return;
    uint g = max(AreaGridSize, 1u);
    float2 cell = float2(id.x % g, (id.x / g) % g);
    float2 local = ((cell + 0.5) / float(g) * 2.0 - 1.0) * AreaLightScale;
    float3 o = mul(float4(local, 0.0, 1.0), AreaLightWorld).xyz;
    float3 ax = normalize(mul(float4(1, 0, 0, 0), AreaLightWorld).xyz);
    float3 ay = normalize(mul(float4(0, 1, 0, 0), AreaLightWorld).xyz);
    float3 az = normalize(mul(float4(0, 0, 1, 0), AreaLightWorld).xyz);
    ImperfectShadowFrame f;
    f.m_row0 = float4(ax.x, ay.x, az.x, 0.0);
    f.m_row1 = float4(ax.y, ay.y, az.y, 0.0);
    f.m_row2 = float4(ax.z, ay.z, az.z, 0.0);
    f.m_row3 = float4(-dot(o, ax), -dot(o, ay), -dot(o, az), 1.0);
    AreaSampleFramesOut[id.x] = f;
    AreaSampleDirectionsOut[id.x] = float4(az, 0.0);
}

void SplatAreaPoint(uint index)
{
    float3 p = ImperfectPointWorld(ImperfectPoints[index], ImperfectPointGridToWorld);
    uint frames, stride;
    AreaSampleFrames.GetDimensions(frames, stride);
    uint count = min(AreaMapCount, frames);
    float reach = max(AreaReach, 1e-4);
    for (uint j = AreaMapIndexOffset; j < count; ++j)
    {
        float3 d = ImperfectToFrame(AreaSampleFrames[j], p);
        float r = length(d);
        if (!(r > 0.0) || r >= reach)
            continue;
        int2 t = ImperfectTexel(d / r, AreaMapSize);
        InterlockedMin(AreaAtlasOut[uint3(t, j)], asuint(r / reach));
    }
}

[numthreads(256, 1, 1)] void RasteriseAreaLightCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x < ImperfectPointTotal())
        SplatAreaPoint(id.x);
}

// The cells that hold points, as linear indices.
[numthreads(4, 4, 4)] void PopulatedCellsCS(uint3 cell : SV_DispatchThreadID)
{
    uint w, h, d;
    ImperfectCells.GetDimensions(w, h, d);
    if (any(cell >= uint3(w, h, d)))
        return;
    if (ImperfectCells.Load(int4(cell, 0)).y > 0)
        PopulatedCellsOut.Append(cell.x + w * (cell.y + h * cell.z));
}

// One group a populated cell: its threads share the cell's points.
[numthreads(64, 1, 1)] void RasteriseAreaLightCulledCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint w, h, d;
    ImperfectCells.GetDimensions(w, h, d);
    uint index = PopulatedCells[group.x];
    uint3 cell = uint3(index % w, (index / w) % h, index / (w * h));
    uint2 range = ImperfectCells.Load(int4(cell, 0));
    uint total = ImperfectPointTotal();
    for (uint k = thread.x; k < range.y; k += 64)
    {
        if (range.x + k < total)
            SplatAreaPoint(range.x + k);
    }
}

// A light list's copied counter may count records its generator could not
// store: the count the light passes read never exceeds the list.
RWStructuredBuffer<uint> GpuLightCountOut : RWGPULIGHTCOUNTBUFFER;
uint GpuLightCapacity : GPULIGHTCAPACITY;

[numthreads(1, 1, 1)] void ClampGpuLightCountCS()
{
    GpuLightCountOut[0] = min(GpuLightCountOut[0], GpuLightCapacity);
}

#define SHADOW_COMPUTE_TECHNIQUE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

SHADOW_COMPUTE_TECHNIQUE(RasteriseImperfectShadowMap, RasteriseLightListCS)
SHADOW_COMPUTE_TECHNIQUE(GenerateAreaLightImperfectShadowMapTransforms, AreaSampleFramesCS)
SHADOW_COMPUTE_TECHNIQUE(RasteriseAreaLightImperfectShadowMap, RasteriseAreaLightCS)
SHADOW_COMPUTE_TECHNIQUE(GeneratePopulatedCellList, PopulatedCellsCS)
SHADOW_COMPUTE_TECHNIQUE(RasteriseAreaLightImperfectShadowMapCulled, RasteriseAreaLightCulledCS)
SHADOW_COMPUTE_TECHNIQUE(ClampGpuLightCount, ClampGpuLightCountCS)
