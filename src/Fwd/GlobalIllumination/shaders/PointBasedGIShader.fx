// One bounce of diffuse light gathered from a point cache's lit points, added
// to a deferred layer's lit samples. A sparse set of screen samples each
// rasterise the hemisphere over their surface into a T x T tile of a shared
// 32-bit raster, walking the point hierarchy from its coarsest level down
// (nearest thing per texel by an atomic maximum of closeness and index); the
// tiles are dilated and reduced to the samples' gathered light, the last
// frames' samples are projected into this view, and every shading sample of
// the layer interpolates the results around it.

#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"
#include "GBufferDecode.h"

// ---- shared values --------------------------------------------------------------

#define PBGI_NOTHING_SEEN 0xFFFFFF
#define PBGI_EMPTY_TEXEL 0x00FFFFFF
#define PBGI_NEAR_PLANE 0.0001
#define PBGI_MAX_GROUPS 4194304
#define PBGI_MAX_GROUPS_PER_AXIS 65535
// Group-shared result list of the interpolation.
#define PBGI_MAX_LISTED_RESULTS 144
#define PBGI_RESULT_REACH 8
#define PBGI_DILATE_STRONG 100
#define PBGI_EDGE_NORMAL_DOT 0.9

struct PBGIPoint
{
    uint2 Position;
    uint Colour;
    uint Normal;
};

// The sample record shared by every pass (48 bytes).
struct SampleData
{
    float4 m_result;
    float3 m_position;
    float3 m_normal;
    int2 m_pixelPosition;
};

// Grid space to the sample's frame, as four rows applied to (g, 1).
struct SampleTransform
{
    float4 m_rows[4];
};

// One refinement record: the sample's slot and a cell of the level just
// processed.
struct RefineCell
{
    uint OutputCell;
    uint CellPos;
};

float4x4 GridToWorld : GRIDTOWORLD;
float4x4 WorldToGrid : WORLDTOGRID;
float3 GridResolution : GRIDRESOLUTION;
float DirectIlluminationScale : DIRECTILLUMINATIONSCALE = 1.0;
float IndirectIlluminationScale : INDIRECTILLUMINATIONSCALE = 1.0;
uint DebugRenderLevel : DEBUGRENDERLEVEL;
float3 DebugSamplePos : DEBUGSAMPLEPOS;
float3 DebugSampleDir : DEBUGSAMPLEDIR;
uint SampleIndexOffset : SAMPLEINDEXOFFSET;
uint PointCapacity : POINTCAPACITY = 1;
float4x4 ViewProjection : VIEWPROJECTION;
float2 LayerSize : RENDERLAYERSIZE;

float4x4 RasteriserProj : RASTERISERPROJ;
uint MaxSamplesPerPass : MAXSAMPLESPERPASS;
uint2 NumOutputSamples : NUMOUTPUTSAMPLES;
uint OutputResolution : OUTPUTRESOLUTION;
float MaxDistance : MAXDISTANCE;
float RefineDistance : REFINEDISTANCE;
uint3 CurrentLevelResolution : CURRENTLEVELRESOLUTION;
uint CurrentHierarchyLevel : CURRENTHIERARCHYLEVEL;
uint RefineCapacity : REFINECAPACITY;

StructuredBuffer<PBGIPoint> PointBuffer : POINTBUFFER;
StructuredBuffer<uint> PointCountBuffer : POINTCOUNTBUFFER;
StructuredBuffer<uint2> LightResultBuffer : LIGHTRESULTBUFFER;
Texture3D<uint2> CellOffsetCountBuffer : CELLOFFSETCOUNTBUFFER;
Texture3D<uint> HierarchyTexture : HIERARCHYTEXTURE;

// A shader has eight write views; the passes' views are named to registers
// that each pass uses once (the tile list and the lighting samples of the
// shared headers take the first two), and every pass binds its own views
// before it runs.
RWStructuredBuffer<uint2> RWSampleInfoBuffer : RWSAMPLEINFOBUFFER : register(u2);
StructuredBuffer<uint2> SampleInfoBuffer : SAMPLEINFOBUFFER;
RWStructuredBuffer<SampleTransform> RWSampleTransformBuffer : RWSAMPLETRANSFORMBUFFER : register(u3);
StructuredBuffer<SampleTransform> SampleTransformBuffer : SAMPLETRANSFORMBUFFER;
RWStructuredBuffer<SampleData> RWSampleDataBuffer : RWSAMPLEDATABUFFER : register(u4);
StructuredBuffer<SampleData> SampleDataBuffer : SAMPLEDATABUFFER;
StructuredBuffer<uint> SampleCountBuffer : SAMPLECOUNTBUFFER;
RWTexture2D<float4> RWAoResultTexture : RWAORESULTTEXTURE : register(u6) <string Format = "R16G16B16A16_FLOAT";>;
Texture2D<float4> AoResultTexture : AORESULTTEXTURE;
RWTexture2D<float4> RWPrevFramePositionTexture : RWPREVPOSITIONTEXTURE : register(u5) <string Format = "R16G16B16A16_FLOAT";>;
Texture2D<float4> PrevFramePositionTexture : PREVPOSITIONTEXTURE;
RWTexture2D<uint> RWResultTexture : RWRESULTTEXTURE : register(u2) <string Format = "R32_UINT";>;
Texture2D<uint> RasterTexture : RASTERTEXTURE;
RWTexture2D<uint> RWRasterTexture : RWRASTERTEXTURE : register(u2) <string Format = "R32_UINT";>;
RWStructuredBuffer<RefineCell> RWRefineCellBuffer : RWREFINECELLBUFFER : register(u3);
StructuredBuffer<RefineCell> RefineCellBuffer : REFINECELLBUFFER;
StructuredBuffer<uint> RefineCountBuffer : REFINECOUNTBUFFER;

float4 DecodeLight(uint2 packed)
{
    return float4(f16tof32(packed.x & 0xFFFF), f16tof32(packed.x >> 16), f16tof32(packed.y & 0xFFFF),
                  f16tof32(packed.y >> 16));
}

uint2 EncodeLight(float4 light)
{
    return uint2(f32tof16(light.r) | (f32tof16(light.g) << 16), f32tof16(light.b) | (f32tof16(light.a) << 16));
}

float3 PointGridPosition(PBGIPoint p)
{
    uint3 q = uint3(p.Position.x & 0xFFFF, p.Position.x >> 16, p.Position.y & 0xFFFF);
    return float3(q) * (2.0 / 65535.0) - 1.0;
}

float3 PointNormal(PBGIPoint p)
{
    uint3 v = uint3(p.Normal & 0x3FF, (p.Normal >> 10) & 0x3FF, (p.Normal >> 20) & 0x3FF);
    float3 n = float3(v) * (2.0 / 1023.0) - 1.0;
    return dot(n, n) > 0.0 ? normalize(n) : n;
}

// The index of a thread of a 1D dispatch over `count` items (capped at
// `maxItems`) whose groups the host folded into rows past one axis.
uint FoldedAxisGroups(uint groups)
{
    while (groups > PBGI_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

uint FoldedItem(uint3 group, uint thread, uint perGroup, uint count, uint maxItems)
{
    uint items = min(count, maxItems);
    uint groups = min((items + perGroup - 1) / perGroup, PBGI_MAX_GROUPS);
    return (group.y * FoldedAxisGroups(groups) + group.x) * perGroup + thread;
}

// ---- the sample frame -----------------------------------------------------------

// Grid space to the frame whose z axis is the grid-space normal m at g.
SampleTransform MakeSampleTransform(float3 g, float3 m)
{
    float3 u = m.y * m.y > 0.9801 ? float3(0, 0, -1) : float3(0, 1, 0);
    float3 t = normalize(cross(u, m));
    float3 b = normalize(cross(m, t));
    SampleTransform s;
    s.m_rows[0] = float4(t, -dot(t, g));
    s.m_rows[1] = float4(b, -dot(b, g));
    s.m_rows[2] = float4(m, -dot(m, g));
    s.m_rows[3] = float4(0, 0, 0, 1);
    return s;
}

float3 ToSampleFrame(SampleTransform s, float3 g)
{
    float4 h = float4(g, 1.0);
    return float3(dot(s.m_rows[0], h), dot(s.m_rows[1], h), dot(s.m_rows[2], h));
}

// C = projection after the sample transform, as column-vector rows.
float4x4 SampleClipMatrix(SampleTransform s)
{
    float4x4 frame = float4x4(s.m_rows[0], s.m_rows[1], s.m_rows[2], s.m_rows[3]);
    return mul(transpose(RasteriserProj), frame);
}

uint SampleCount()
{
    return SampleCountBuffer[0];
}

// ---- tile selection and sample generation ---------------------------------------

[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, 0);
}

bool InsideLayer(int2 pixel)
{
    return pixel.x >= 0 && pixel.y >= 0 && pixel.x < int(LayerSize.x) && pixel.y < int(LayerSize.y);
}

// The normal target's texel (sample 0); zero outside the layer.
float4 RawNormal(int2 pixel)
{
    if (!InsideLayer(pixel))
        return float4(0, 0, 0, 0);
    if (LayerIsMultisampled())
        return GNormalMS.Load(pixel, 0);
    return GNormal.Load(int3(pixel, 0));
}

float3 NeighbourNormal(int2 pixel)
{
    float4 raw = RawNormal(pixel);
    return dot(raw.xyz, raw.xyz) > 0.0 ? normalize(raw.xyz) : float3(0, 0, 0);
}

bool IsEdgePixel(int2 p)
{
    if ((p.x & 1) != 0 || (p.y & 1) != 0)
        return false;
    float across = dot(NeighbourNormal(p + int2(2, 0)), NeighbourNormal(p - int2(2, 0)));
    float down = dot(NeighbourNormal(p + int2(0, 2)), NeighbourNormal(p - int2(0, 2)));
    return across < PBGI_EDGE_NORMAL_DOT || down < PBGI_EDGE_NORMAL_DOT;
}

[numthreads(8, 8, 1)]
void GenerateAmbientOcclusionSamplesCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    DeferredTileInfo tile;
    if (!TileOfGroup(group, tile))
        return;
    int2 p = int2(tile.m_tilePixelPosition + thread.xy);
    if (!InsideLayer(p))
        return;
    DeferredSurface surface;
    bool drawn = ReadDeferredSample(uint2(p), 0, surface);
    float3 n = surface.m_normal;
    float3 P = surface.m_position;
    RWPrevFramePositionTexture[p] = float4(n, dot(n, P));
    if (!drawn || GBufferMaterialIndex(RawNormal(p)) == 0)
        return;
    uint s = SampleIndexOffset;
    bool regular = thread.x == 4 * (s & 1) && thread.y == 4 * ((s >> 1) & 1);
    if (!regular && !IsEdgePixel(p))
        return;
    float3 g = mul(float4(P - 0.005 * n, 1.0), WorldToGrid).xyz;
    float3 m = normalize(mul(n, (float3x3)WorldToGrid));
    uint i = RWSampleInfoBuffer.IncrementCounter();
    uint capacity, stride;
    RWSampleInfoBuffer.GetDimensions(capacity, stride);
    if (i >= capacity)
        return;
    RWSampleInfoBuffer[i] = uint2(p);
    RWSampleTransformBuffer[i] = MakeSampleTransform(g, m);
    SampleData data;
    data.m_result = float4(0, 0, 0, 0);
    data.m_position = P;
    data.m_normal = n;
    data.m_pixelPosition = p;
    RWSampleDataBuffer[i] = data;
}

[numthreads(1, 1, 1)]
void GenerateDebugSamplesCS()
{
    float3 g = mul(float4(DebugSamplePos, 1.0), WorldToGrid).xyz;
    float3 m = normalize(mul(DebugSampleDir, (float3x3)WorldToGrid));
    uint i = RWSampleInfoBuffer.IncrementCounter();
    RWSampleInfoBuffer[i] = uint2(0, 0);
    RWSampleTransformBuffer[i] = MakeSampleTransform(g, m);
}

// ---- history projection ---------------------------------------------------------

[numthreads(64, 1, 1)]
void ProjectSamplesCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint count = SampleCount();
    uint i = FoldedItem(group, thread, 64, count, PBGI_MAX_GROUPS);
    if (i >= count)
        return;
    SampleData data = SampleDataBuffer[i];
    float4 clip = mul(float4(data.m_position, 1.0), ViewProjection);
    if (clip.w <= 0.0)
        return;
    float2 ndc = clip.xy / clip.w;
    // The pixel whose square holds the point: a position read at a pixel's
    // centre lands on that pixel again.
    float2 at = floor(float2(ndc.x * 0.5 + 0.5, 1.0 - (ndc.y * 0.5 + 0.5)) * LayerSize);
    int2 pixel = int2(at);
    if (!InsideLayer(pixel))
        return;
    DeferredSurface surface;
    if (!ReadDeferredSample(uint2(pixel), 0, surface))
        return;
    if (length(surface.m_position - data.m_position) < 0.01 && dot(surface.m_normal, data.m_normal) > 0.9)
        RWAoResultTexture[pixel] = data.m_result;
}

// ---- the hemisphere rasteriser ---------------------------------------------------

uint SlotSampleIndex(uint2 slot)
{
    return slot.y * NumOutputSamples.x + slot.x + SampleIndexOffset;
}

bool SlotIsEmpty(uint2 slot)
{
    uint local = slot.y * NumOutputSamples.x + slot.x;
    return slot.x >= NumOutputSamples.x || local >= MaxSamplesPerPass || local + SampleIndexOffset >= SampleCount();
}

// Projected size of one cell of the current level per unit of depth.
float CellSizeFactor(float4x4 C)
{
    float r0 = abs(C[0].x + C[0].y + C[0].z);
    float r1 = abs(C[1].x + C[1].y + C[1].z);
    float r2 = abs(C[2].x + C[2].y + C[2].z);
    return float(OutputResolution - 1) * max(r0, max(r1, r2)) / float(CurrentLevelResolution.x);
}

// Bits of the six clip planes the point lies outside of.
uint OutsidePlanes(float4 c)
{
    uint bits = 0;
    bits |= c.x <= -c.w ? 1u : 0u;
    bits |= c.x >= c.w ? 2u : 0u;
    bits |= c.y <= -c.w ? 4u : 0u;
    bits |= c.y >= c.w ? 8u : 0u;
    bits |= c.z <= 0.0 ? 16u : 0u;
    bits |= c.z >= c.w ? 32u : 0u;
    return bits;
}

uint2 SlotTexel(uint2 slot, float2 uv)
{
    return uint2(uv * float(OutputResolution - 1)) + slot * OutputResolution;
}

uint PackCell(uint3 c)
{
    return c.x | (c.y << 8) | (c.z << 16);
}

uint3 UnpackCell(uint packed)
{
    return uint3(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
}

void AppendRefinement(uint2 slot, uint3 c)
{
    uint index = RWRefineCellBuffer.IncrementCounter();
    if (index >= RefineCapacity)
        return;
    RefineCell record;
    record.OutputCell = slot.x | (slot.y << 16);
    record.CellPos = PackCell(c);
    RWRefineCellBuffer[index] = record;
}

void CellTest(uint2 slot, uint3 c, SampleTransform S, float4x4 C, float k)
{
    uint h = HierarchyTexture.Load(int4(c, CurrentHierarchyLevel));
    if (h == 0)
        return;
    float R = float(CurrentLevelResolution.x);
    float3 lo = 2.0 * float3(c) / R - 1.0;
    float3 hi = 2.0 * float3(c + 1) / R - 1.0;
    uint outsideAll = 0x3F;
    for (uint corner = 0; corner < 8; ++corner)
    {
        float3 g = float3((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
        outsideAll &= OutsidePlanes(mul(C, float4(g, 1.0)));
    }
    if (outsideAll != 0)
        return;
    float3 e = 0.5 * (lo + hi);
    float d = length(ToSampleFrame(S, e));
    float4 clip = mul(C, float4(e, 1.0));
    float w = clip.w;
    float size = k / max(w, PBGI_NEAR_PLANE);
    if ((d < RefineDistance || w < 0.0) && size > 1.0)
    {
        AppendRefinement(slot, c);
        return;
    }
    float2 uv = saturate(clip.xy / w * 0.5 + 0.5);
    float closeness = saturate(d / MaxDistance);
    uint value = (uint(255.0 * (1.0 - closeness * closeness)) << 24) | (h & PBGI_NOTHING_SEEN);
    InterlockedMax(RWResultTexture[SlotTexel(slot, uv)], value);
}

[numthreads(64, 1, 1)]
void RasteriseCells0CS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint2 slot = group.xy;
    if (SlotIsEmpty(slot))
        return;
    SampleTransform S = SampleTransformBuffer[SlotSampleIndex(slot)];
    float4x4 C = SampleClipMatrix(S);
    float k = CellSizeFactor(C);
    uint R = CurrentLevelResolution.x;
    uint cells = R * R * R;
    for (uint j = thread; j < cells; j += 64)
        CellTest(slot, uint3(j % R, (j / R) % R, (j / (R * R)) % R), S, C, k);
}

bool RefineEntry(uint3 group, uint thread, uint perGroup, out RefineCell record)
{
    uint count = min(RefineCountBuffer[0], RefineCapacity);
    uint i = FoldedItem(group, thread, perGroup, count, RefineCapacity);
    record = (RefineCell)0;
    if (i >= count)
        return false;
    record = RefineCellBuffer[i];
    return true;
}

[numthreads(256, 1, 1)]
void RasteriseCellsCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    RefineCell record;
    if (!RefineEntry(group, thread, 256, record))
        return;
    uint2 slot = uint2(record.OutputCell & 0xFFFF, record.OutputCell >> 16);
    SampleTransform S = SampleTransformBuffer[SlotSampleIndex(slot)];
    float4x4 C = SampleClipMatrix(S);
    float k = CellSizeFactor(C);
    uint3 parent = UnpackCell(record.CellPos);
    for (uint b = 0; b < 8; ++b)
        CellTest(slot, parent * 2 + uint3(b & 1, (b >> 1) & 1, (b >> 2) & 1), S, C, k);
}

[numthreads(64, 1, 1)]
void RasteriseCellPointsCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    RefineCell record;
    if (!RefineEntry(group, thread, 64, record))
        return;
    uint2 slot = uint2(record.OutputCell & 0xFFFF, record.OutputCell >> 16);
    SampleTransform S = SampleTransformBuffer[SlotSampleIndex(slot)];
    float3 ns = S.m_rows[2].xyz;
    uint2 run = CellOffsetCountBuffer.Load(int4(UnpackCell(record.CellPos), 0));
    for (uint q = run.x; q < run.x + run.y; ++q)
    {
        PBGIPoint p = PointBuffer[q];
        float3 v = ToSampleFrame(S, PointGridPosition(p));
        float4 clip = mul(float4(v, 1.0), RasteriserProj);
        float w = clip.w;
        float2 ndc = clip.xy / w;
        if (!(w > PBGI_NEAR_PLANE && w < MaxDistance) || any(abs(ndc) >= 1.0))
            continue;
        if (dot(PointNormal(p), ns) >= 0.001)
            continue;
        uint value = (uint(255.0 * (1.0 - saturate(w / MaxDistance))) << 24) | (q & PBGI_NOTHING_SEEN);
        InterlockedMax(RWResultTexture[SlotTexel(slot, saturate(ndc * 0.5 + 0.5))], value);
    }
}

// ---- dilation and reduction ------------------------------------------------------

[numthreads(8, 8, 1)]
void DilateAoSamplesCS(uint3 id : SV_DispatchThreadID)
{
    uint T = OutputResolution;
    uint2 slot = id.xy / T;
    if (SlotIsEmpty(slot))
        return;
    uint value = RasterTexture.Load(int3(id.xy, 0));
    if ((value >> 24) >= PBGI_DILATE_STRONG)
    {
        RWRasterTexture[id.xy] = value;
        return;
    }
    int2 inTile = int2(id.xy & (T - 1));
    uint strongest = value;
    uint strong = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            int2 at = inTile + int2(dx, dy);
            if ((dx == 0 && dy == 0) || any(at < 0) || any(at >= int(T)))
                continue;
            uint neighbour = RasterTexture.Load(int3(int2(id.xy) + int2(dx, dy), 0));
            if ((neighbour >> 24) > PBGI_DILATE_STRONG)
            {
                ++strong;
                strongest = max(strongest, neighbour);
            }
        }
    RWRasterTexture[id.xy] = strong > 2 ? strongest : value;
}

groupshared uint ReducedLight[3];

[numthreads(64, 1, 1)]
void ReduceAoSamplesCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint2 slot = group.xy;
    if (thread < 3)
        ReducedLight[thread] = 0;
    GroupMemoryBarrierWithGroupSync();
    if (SlotIsEmpty(slot))
        return;
    uint T = OutputResolution;
    uint texels = T * T;
    // Each texel adds at most a T^2-th of the 32-bit range, so a bright
    // tile saturates instead of wrapping to dark.
    uint most = 0xFFFFFFFFu / texels;
    uint3 sum = uint3(0, 0, 0);
    for (uint t = thread; t < texels; t += 64)
    {
        uint2 at = slot * T + uint2(t & (T - 1), t / T);
        uint value = RasterTexture.Load(int3(at, 0));
        uint index = value & PBGI_NOTHING_SEEN;
        if (index == PBGI_NOTHING_SEEN)
            continue;
        float3 light = DecodeLight(LightResultBuffer[index]).rgb;
        float w = min(float(value >> 24) * 1.2 / 255.0, 1.0);
        w *= w;
        // Held as floats below 2^32 first, then exactly as integers.
        float3 scaled = clamp(light * w * 65536.0, 0.0, 4294967040.0);
        sum += min(uint3(scaled), most);
    }
    InterlockedAdd(ReducedLight[0], sum.x);
    InterlockedAdd(ReducedLight[1], sum.y);
    InterlockedAdd(ReducedLight[2], sum.z);
    GroupMemoryBarrierWithGroupSync();
    if (thread != 0)
        return;
    float scale = 1.0 / (float(texels) * 65536.0);
    float4 result = float4(float(ReducedLight[0]) * scale, float(ReducedLight[1]) * scale,
                           float(ReducedLight[2]) * scale, 1.0);
    uint i = SlotSampleIndex(slot);
    RWSampleDataBuffer[i].m_result = result;
    RWAoResultTexture[SampleInfoBuffer[i]] = result;
}

// ---- interpolation into the lit samples ------------------------------------------

groupshared uint2 ListedResults[PBGI_MAX_LISTED_RESULTS];
groupshared uint ListedResultCount;

void ListResults(uint2 origin, uint2 thread)
{
    for (uint dy = 0; dy < 3; ++dy)
        for (uint dx = 0; dx < 3; ++dx)
        {
            int2 r = int2(origin) - PBGI_RESULT_REACH + 3 * int2(thread) + int2(dx, dy);
            if (!InsideLayer(r) || AoResultTexture.Load(int3(r, 0)).a <= 0.001)
                continue;
            uint slot;
            InterlockedAdd(ListedResultCount, 1u, slot);
            if (slot < PBGI_MAX_LISTED_RESULTS)
                ListedResults[slot] = uint2(r);
        }
}

void InterpolateEntry(DeferredTileInfo tile, uint entry, uint listed)
{
    uint packed = GTileSamples[entry];
    int2 p = int2(TileEntryPixel(tile, packed));
    DeferredSurface surface;
    if (!ReadDeferredSample(uint2(p), TileSampleIndex(packed), surface))
        return;
    float3 sum = float3(0, 0, 0);
    float total = 0.0;
    for (uint k = 0; k < listed; ++k)
    {
        int2 r = int2(ListedResults[k]);
        int2 delta = r - p;
        if (abs(delta.x) > PBGI_RESULT_REACH || abs(delta.y) > PBGI_RESULT_REACH)
            continue;
        float4 result = AoResultTexture.Load(int3(r, 0));
        if (result.a <= 0.001)
            continue;
        float4 plane = PrevFramePositionTexture.Load(int3(r, 0));
        float wp = max(1.0 - abs(125.0 * (dot(surface.m_position, plane.xyz) - plane.w)), 0.0);
        float wn = saturate(dot(plane.xyz, surface.m_normal));
        float w = result.a * (wp * wn + 0.0002);
        float wd = 1.0 / (length(float2(delta)) + 0.001);
        sum += result.rgb * w * wd;
        total += w * wd;
    }
    // No result nearby: nothing is added.
    if (total <= 0.0)
        return;
    float4 lit = DecodeLight(GLighting[entry]);
    lit.rgb += sum / total;
    GLighting[entry] = EncodeLight(lit);
}

[numthreads(8, 8, 1)]
void EvaluateAmbientOcclusionCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID, uint index : SV_GroupIndex)
{
    if (index == 0)
        ListedResultCount = 0;
    GroupMemoryBarrierWithGroupSync();
    DeferredTileInfo tile;
    if (!TileOfGroup(group, tile))
        return;
    ListResults(tile.m_tilePixelPosition, thread.xy);
    GroupMemoryBarrierWithGroupSync();
    uint listed = min(ListedResultCount, PBGI_MAX_LISTED_RESULTS);
    uint perThread = (tile.m_samplesCount + 63) / 64;
    for (uint j = index * perThread; j < index * perThread + perThread; ++j)
        if (j < tile.m_samplesCount)
            InterpolateEntry(tile, tile.m_samplesOffset + j, listed);
}

// ---- views -----------------------------------------------------------------------

BlendState NoBlend
{
    BlendEnable[0] = FALSE;
};
DepthStencilState DepthTestWrite
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = LESS;
};
DepthStencilState NoDepth
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
};
RasterizerState NoCulling
{
    CullMode = NONE;
};

struct ViewPixel
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

uint CapacityIndex(uint i)
{
    return min(i, max(PointCapacity, 1u) - 1);
}

ViewPixel VisualisePointsVS(uint vertex : SV_VertexID)
{
    ViewPixel o;
    PBGIPoint p = PointBuffer[CapacityIndex(vertex)];
    o.position = mul(mul(float4(PointGridPosition(p), 1.0), GridToWorld), ViewProjection);
    if (vertex >= PointCountBuffer[0])
        o.position.x += 100000.0;
    o.position.z -= 0.00001;
    o.colour = float4(DecodeLight(LightResultBuffer[CapacityIndex(vertex)]).rgb, 1.0) + 0.3;
    return o;
}

// The 36 corners of a cube's 12 triangles, as corner bits (x, y, z).
static const uint CubeCorners[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

ViewPixel VisualiseOctreeVS(uint vertex : SV_VertexID)
{
    ViewPixel o;
    uint side = max((uint)GridResolution.x >> DebugRenderLevel, 1u);
    uint cellIndex = vertex / 36;
    uint corner = CubeCorners[vertex % 36];
    uint3 cell = uint3(cellIndex % side, (cellIndex / side) % side, cellIndex / (side * side));
    float3 g = (float3(cell + uint3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1)) / float(side)) * 2.0 - 1.0;
    o.position = mul(mul(float4(g, 1.0), GridToWorld), ViewProjection);
    uint index = HierarchyTexture.Load(int4(cell, DebugRenderLevel));
    if (index == 0)
        o.position.x += 100000.0 * o.position.w;
    o.colour = DecodeLight(LightResultBuffer[CapacityIndex(index)]) + 0.2;
    return o;
}

float4 ViewPS(ViewPixel i) : SV_Target
{
    return i.colour;
}

struct RasterViewPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

RasterViewPixel RenderRasterTextureVS(float3 position : POSITION)
{
    RasterViewPixel o;
    o.position = float4(0.5 * position.xy + 0.3, 0.0, 1.0);
    o.uv = 0.5 * position.xy + 0.5;
    return o;
}

float4 RenderRasterTexturePS(RasterViewPixel i) : SV_Target
{
    uint width, height;
    RasterTexture.GetDimensions(width, height);
    uint2 texel = min(uint2(float2(width, height) * i.uv), uint2(width, height) - 1);
    uint index = RasterTexture.Load(int3(texel, 0)) & PBGI_NOTHING_SEEN;
    if (index == PBGI_NOTHING_SEEN)
        return float4(0, 1, 0, 1);
    return DecodeLight(LightResultBuffer[CapacityIndex(index)]);
}

// ---- techniques ------------------------------------------------------------------

technique11 AnalyseTiles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AnalyseTilesCS())); }
}

technique11 GenerateAmbientOcclusionSamples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateAmbientOcclusionSamplesCS())); }
}

technique11 ProjectSamples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ProjectSamplesCS())); }
}

technique11 EvaluateAmbientOcclusion
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, EvaluateAmbientOcclusionCS())); }
}

technique11 GenerateDebugSamples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateDebugSamplesCS())); }
}

technique11 RasteriseCells0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, RasteriseCells0CS())); }
}

technique11 RasteriseCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, RasteriseCellsCS())); }
}

technique11 RasteriseCellPoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, RasteriseCellPointsCS())); }
}

technique11 DilateAoSamples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, DilateAoSamplesCS())); }
}

technique11 ReduceAoSamples
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ReduceAoSamplesCS())); }
}

technique11 VisualisePoints
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualisePointsVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ViewPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestWrite, 0);
        SetRasterizerState(NoCulling);
    }
}

technique11 VisualiseOctree
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseOctreeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ViewPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestWrite, 0);
        SetRasterizerState(NoCulling);
    }
}

technique11 RenderRasterTexture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderRasterTextureVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderRasterTexturePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCulling);
    }
}
