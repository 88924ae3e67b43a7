// Light scattered towards the eye by the air of a render layer. The view
// frustum is cut into depth slices; 8 x 8 pixels by 8 slices make a block.
// Per light a cull pass lists the blocks the light can reach, and an
// accumulation pass marches every pixel of every listed block through its 8
// slices, adding the in-scattered light in fixed point (x 60000) into the
// per-pixel accumulation buffer. The buffer is resolved into a texture and
// composited onto the layer with a depth-aware five-tap filter.
#include "DeferredLightingFunctions.h"
#include "DeferredLightingVarianceShadows.h"

#define VOLUMETRIC_BLOCK 8
#define VOLUMETRIC_FIXED_POINT 60000.0
// Thread-group edge of the cull and smokiness passes.
#define VOLUMETRIC_GROUP 4
// Distance of a pixel with nothing drawn: the march runs to MAXDEPTH.
#define VOLUMETRIC_FAR 3.0e38

DeferredLight CurrentDeferredLight : CURRENTDEFERREDLIGHT;
float MaxDepth : MAXDEPTH = 20.0;
uint NumDepthSlices : NUMDEPTHSLICES = 64;
uint TargetWidth : TARGETWIDTH;
float2 InvTargetSize : INVTARGETSIZE;
// The block grid (x, y, z) of the cull pass: threads beyond it list nothing.
uint3 BlockGrid : VOLUMETRICBLOCKGRID;
float SmokeDensity : SMOKEDENSITY = 1.0;
float SmokeScale : SMOKESCALE = 1.0;
float ShadowNoise : SHADOWNOISE;
float SampleDensity : SAMPLEDENSITY = 0.1;
float3 SmokeUVScale : SMOKEUVSCALE;
int LinearSpaceLighting : LINEARSPACELIGHTING;
float UniformAmount : UNIFORMAMOUNT;
float CurrentTime : CURRENTTIME;
uint LayerSamples : RENDERLAYERNUMMULTISAMPLES;
// The layer's size in pixels; blocks on its right and bottom edges reach past it.
uint2 LayerSize : VOLUMETRICLAYERSIZE;

Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture3D<float> SmokinessTexture : SMOKINESSTEXTURE;
RWTexture3D<float> RWSmokinessTexture : RWSMOKINESSTEXTURE;
AppendStructuredBuffer<uint> RWActiveTiles : RWACTIVETILEBUFFER;
StructuredBuffer<uint> ActiveTiles : ACTIVETILEBUFFER;
// The active-block count, copied from the list's counter.
ByteAddressBuffer ActiveTileCount : ACTIVETILECOUNTBUFFER;
// Four words a pixel: red, green and blue in fixed point, the fourth unused.
RWStructuredBuffer<uint> RWAccumBuffer : RWACCUMBUFFER;
StructuredBuffer<uint> AccumBuffer : ACCUMBUFFER;
Texture2D<float4> AccumulationTexture : ACCUMULATIONTEXTURE;
Texture2D<float4> AccumulationTexture2 : ACCUMULATIONTEXTURE2;
Texture2D<float4> HashNoiseTexture : HASHNOISETEXTURE;
Texture3D<float4> NoiseVolumeTexture : NOISE3DTEXTURE;

Texture2D<float4> ProjectLightTexture : PROJECTLIGHTTEXTURE;
bool ProjectedTextureEnabled : PROJECTEDTEXTUREENABLED;
float4x4 TextureProjectionTransform : TEXTUREPROJECTIONTRANSFORM;
float TextureProjectionAmount : TEXTUREPROJECTIONAMOUNT;
Texture2D<float> ShadowMap : SHADOWMAPBUFFER;
Texture2D<float4> VarianceShadowMap : VARIANCESHADOWMAPBUFFER;
TextureCube<float> PointShadowCube : POINTSHADOWMAPBUFFER;
TextureCube<float4> PointVarianceCube : POINTVARIANCESHADOWMAPBUFFER;
// far / (far - near), -near x far / (far - near), near, far of the light,
// for effects that decode the spot's depth map (the variance reading takes
// the light record's far distance, as the deferred lighting does).
float4 LightBackProjectProperties : LIGHTBACKPROJECTPROPERTIES;
uint LightIsOrthoProjection : LIGHTISORTHOPROJECTION;
float PointShadowFar : POINTSHADOWFARPLANE;
// The exponents the deferred renderer warps its variance maps with.
float2 EvsmExponents : EVSMEXPONENTS;

SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; AddressW = WRAP; };
SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState LinearBorder
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = BORDER; AddressV = BORDER; AddressW = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};

// ---- views -----------------------------------------------------------------
// A multi-view layer's targets hold up to four views side by side a row,
// each in a cell of VOLUMETRICVIEWSIZE pixels; a pixel belongs to the cell
// it lies in (the last column and row reach to the layer's edges). With one
// view the cell is the whole layer.

#define VOLUMETRIC_MAX_VIEWS 12
#define VOLUMETRIC_VIEWS_PER_ROW 4

uint ViewCount : VOLUMETRICVIEWCOUNT = 1;
uint2 ViewSize : VOLUMETRICVIEWSIZE;
float4x4 ViewInverseProjections[VOLUMETRIC_MAX_VIEWS] : VOLUMETRICVIEWINVERSEPROJECTIONS;
float4x4 ViewToWorld[VOLUMETRIC_MAX_VIEWS] : VOLUMETRICVIEWTOWORLD;
// x: orthographic view; y: second eye of a 360-degree stereo camera.
float4 ViewModes[VOLUMETRIC_MAX_VIEWS] : VOLUMETRICVIEWMODES;
// (interocular distance, convergence distance, falloff, largest separation)
// of a panorama camera; no offset for every other camera.
float4 Interocular360 : INTEROCCULAR360PARAMSALL = float4(0, 0, 0.1, 1);

uint ViewTotal() { return clamp(ViewCount, 1u, uint(VOLUMETRIC_MAX_VIEWS)); }
uint2 CellSize() { return max(ViewSize, uint2(1, 1)); }
uint2 CellGrid()
{
    uint n = ViewTotal();
    return uint2(min(n, uint(VOLUMETRIC_VIEWS_PER_ROW)), (n + VOLUMETRIC_VIEWS_PER_ROW - 1) / VOLUMETRIC_VIEWS_PER_ROW);
}

// The cell (column, row) of a pixel position.
uint2 CellOf(float2 pixel)
{
    uint2 cell = uint2(max(pixel, 0.0) / float2(CellSize()));
    return min(cell, CellGrid() - 1u);
}

uint ViewOfCell(uint2 cell) { return min(cell.y * VOLUMETRIC_VIEWS_PER_ROW + cell.x, ViewTotal() - 1u); }

// A cell's pixels, first to one past the last.
void CellRect(uint2 cell, uint2 layerSize, out uint2 first, out uint2 end)
{
    first = cell * CellSize();
    end = first + CellSize();
    if (cell.x + 1u >= CellGrid().x)
        end.x = max(layerSize.x, first.x + 1u);
    if (cell.y + 1u >= CellGrid().y)
        end.y = max(layerSize.y, first.y + 1u);
}

// A pixel position in its cell's view: 0..1 across the view, top row 0.
float2 CellUV(float2 pixel, uint2 cell)
{
    return (pixel - float2(cell * CellSize())) / float2(CellSize());
}

// ---- view rays -------------------------------------------------------------
// Rays are followed in the view's own space and their points taken to the
// world; distances along them are world distances for the rigid view
// transforms cameras make.

struct ViewRay
{
    uint view;
    float3 origin;
    float3 direction;
};

float3 ViewSpacePoint(uint view, float2 uv, float depth)
{
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    float4 p = mul(clip, ViewInverseProjections[view]);
    return p.xyz / p.w;
}

// The ray through `uv` of a view: from the eye for a perspective view,
// parallel to the view axis from the near plane for an orthographic one.
ViewRay RayThrough(uint view, float2 uv)
{
    float3 nearPoint = ViewSpacePoint(view, uv, 0.0);
    float3 farPoint = ViewSpacePoint(view, uv, 0.5);
    ViewRay ray;
    ray.view = view;
    ray.origin = ViewModes[view].x != 0.0 ? nearPoint : float3(0, 0, 0);
    float3 d = farPoint - ray.origin;
    float len = length(d);
    ray.direction = len > 0.0 ? d / len : float3(0, 0, 1);
    return ray;
}

// The second eye of a 360-degree stereo camera sees every point moved
// sideways by the eye offset, which shrinks with distance towards the
// convergence distance: the point its pixel shows at q lies back by that
// offset (to first order, taken at q itself).
float3 UndoInterocular360(float3 q, float4 p)
{
    if (abs(p.x) <= 0.000001)
        return q;
    float d = length(q);
    if (d <= 0.0)
        return q;
    float3 lateral = cross(q / d, float3(0, 1, 0));
    float lateralLength = length(lateral);
    if (lateralLength <= 0.0)
        return q;
    float s = clamp((p.y - d) * p.z, -1.0, p.w);
    return q - lateral / lateralLength * p.x * s;
}

// The world point at distance t along a view ray.
float3 RayPoint(ViewRay ray, float t)
{
    float3 p = ray.origin + ray.direction * t;
    if (ViewModes[ray.view].y != 0.0)
        p = UndoInterocular360(p, Interocular360);
    return mul(float4(p, 1.0), ViewToWorld[ray.view]).xyz;
}

// The distance along the ray to the surface of depth `depth`; a pixel with
// nothing drawn is infinitely far.
float SurfaceDistance(ViewRay ray, float2 uv, float depth)
{
    if (depth >= 1.0)
        return VOLUMETRIC_FAR;
    float3 p = ViewSpacePoint(ray.view, uv, depth);
    return dot(p - ray.origin, ray.direction);
}

float PixelDepth(uint2 pixel)
{
    return max(LayerSamples, 1u) <= 1 ? DepthBuffer.Load(int3(pixel, 0)) : DepthBufferMS.Load(int2(pixel), 0);
}

// ---- light terms -------------------------------------------------------------

// The windowed inverse-square falloff at squared distance q.
float Attenuation(float q, bool raise)
{
    float outer = max(CurrentDeferredLight.m_attenuationOuter, 1e-6);
    float r = sqrt(q) / outer;
    float w = max(1.0 - r * r * r * r, 0.0);
    float a = w * w / (q + 1.0);
    return raise && LinearSpaceLighting != 0 ? pow(a, 1.1) : a;
}

float AttenuationAt(float3 p, bool raise)
{
    float3 d = p - CurrentDeferredLight.m_position;
    return Attenuation(dot(d, d), raise);
}

float SpotCosine(float3 p)
{
    float3 d = p - CurrentDeferredLight.m_position;
    float len = length(d);
    return len > 0.0 ? dot(d / len, CurrentDeferredLight.m_direction) : 1.0;
}

float ConeFactor(float3 p)
{
    float inner = CurrentDeferredLight.m_coneAngleCosInner;
    float outer = CurrentDeferredLight.m_coneAngleCosOuter;
    if (!(outer > 0.0))
        return 1.0;
    float range = outer - inner;
    float s = saturate(range != 0.0 ? (saturate(SpotCosine(p)) - inner) / range : 0.0);
    return 1.0 - s * s * (3.0 - 2.0 * s);
}

// The nearest point of the area light's rectangle to a point in its local frame.
float3 NearestOnRectangle(float3 local)
{
    float2 scale = CurrentDeferredLight.m_areaLightScale.xy;
    return float3(clamp(local.xy, -scale, scale), 0.0);
}

float3 ToAreaLocal(float3 p)
{
    return mul(float4(p, 1.0), CurrentDeferredLight.m_viewToLocalTransform).xyz;
}

// The integer hash of the shader random numbers, the one the voxel cone
// and lightmap passes use: a value in 0..2^31, in wrapping 32-bit
// arithmetic.
uint HashInteger(uint seed)
{
    uint x = seed ^ (seed << 13);
    return (x * (x * x * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
}

float HashSigned(uint seed)
{
    return float(HashInteger(seed)) / 1073741824.0 - 1.0;
}

// The spot light's shadow map at a point, jittered by SHADOWNOISE.
float SpotShadow(float3 p, uint seed)
{
    float4 t = mul(float4(p, 1.0), CurrentDeferredLight.m_shadowTransform);
    if (!(t.w > 0.0))
        return 1.0;
    float3 uvz = t.xyz / t.w;
    uvz.xy += ShadowNoise * float2(HashSigned(seed * 13u + 1231u), HashSigned(seed * 717u + 6239u));
    if (any(uvz.xy < 0.0) || any(uvz.xy > 1.0))
        return 1.0;
    return uvz.z <= ShadowMap.SampleLevel(LinearClamp, uvz.xy, 0) ? 1.0 : 0.0;
}

// The spot light's variance map, read as the deferred lighting reads it:
// the receiver's distance from the light over the light's far distance.
float SpotVarianceShadow(float3 p)
{
    float4 t = mul(float4(p, 1.0), CurrentDeferredLight.m_shadowTransform);
    if (!(t.w > 0.0))
        return 1.0;
    float3 uvz = t.xyz / t.w;
    if (any(uvz.xy < 0.0) || any(uvz.xy > 1.0))
        return 1.0;
    float level = min(0.1 * CurrentDeferredLight.m_shadowBluriness, 3.0);
    float4 moments = VarianceShadowMap.SampleLevel(LinearClamp, uvz.xy, level);
    float d = EvsmDistance(p - CurrentDeferredLight.m_position, CurrentDeferredLight.m_backProjectProperties.w);
    return EvsmShadow(moments, d, EvsmExponents);
}

// The omni depth cube holds each face's perspective depth (near 0.002, far
// POINTSHADOWFARPLANE, the far plane the cube was drawn with): back to the
// distance along the face axis.
float PointShadow(float3 p)
{
    float3 l = p - CurrentDeferredLight.m_position;
    float major = max(abs(l.x), max(abs(l.y), abs(l.z)));
    float n = 0.002;
    float f = max(PointShadowFar, n * 2.0);
    float a = f / (f - n);
    float depth = PointShadowCube.SampleLevel(LinearClamp, l, 0);
    float occluder = -n * a / min(depth - a, -1e-7);
    return major * 0.99 - 0.002 <= occluder ? 1.0 : 0.0;
}

// The omni variance cube holds its moments over the far plane the depth
// cube was drawn with, as the deferred lighting reads it.
float PointVarianceShadow(float3 p)
{
    float3 l = p - CurrentDeferredLight.m_position;
    float4 moments = PointVarianceCube.SampleLevel(LinearClamp, l, CurrentDeferredLight.m_shadowBluriness);
    return EvsmShadow(moments, EvsmDistance(l, PointShadowFar), EvsmExponents);
}

float3 SpotProjection(float3 p)
{
    float4 t = mul(float4(p, 1.0), TextureProjectionTransform);
    float2 uv = t.xy / (abs(t.w) > 1e-6 ? t.w : 1e-6);
    float3 texel = ProjectLightTexture.SampleLevel(LinearClamp, uv, 2).rgb;
    return lerp(float3(1, 1, 1), texel, TextureProjectionAmount);
}

// ---- block culling -----------------------------------------------------------

#define CULL_POINT 0
#define CULL_SPOT 1
#define CULL_AREA 2

// The part of a block's tile that lies in one view's cell: its pixels
// first to one past the last, and the view's cell.
struct TilePart
{
    uint2 first;
    uint2 end;
    uint2 cell;
};

// The four corner rays of a tile part, through its pixels' outer corners.
ViewRay CornerRay(TilePart part, uint c)
{
    float2 corner = float2(c & 1u ? part.end.x : part.first.x, c & 2u ? part.end.y : part.first.y);
    return RayThrough(ViewOfCell(part.cell), CellUV(corner, part.cell));
}

float2 CornerUV(TilePart part, uint c)
{
    float2 corner = float2(c & 1u ? part.end.x : part.first.x, c & 2u ? part.end.y : part.first.y);
    return CellUV(corner, part.cell);
}

// The block's eight corners: the part's four corner rays at the near and
// far ends of its slices.
void BlockCorners(uint3 block, TilePart part, out float3 corners[8])
{
    float tNear = float(block.z) / float(BlockGrid.z) * MaxDepth;
    float tFar = float(block.z + 1) / float(BlockGrid.z) * MaxDepth;
    [unroll] for (uint c = 0; c < 4; ++c)
    {
        ViewRay ray = CornerRay(part, c);
        corners[c] = RayPoint(ray, tNear);
        corners[c + 4] = RayPoint(ray, tFar);
    }
}

// The farthest surface of a tile part, as a distance along its corner rays
// (which are the longest of the part); every pixel is read, since a pixel
// with nothing drawn makes the whole column reachable.
float TileFarthestDistance(TilePart part)
{
    float farthest = 0.0;
    for (uint y = part.first.y; y < part.end.y; ++y)
        for (uint x = part.first.x; x < part.end.x; ++x)
            farthest = max(farthest, PixelDepth(uint2(x, y)));
    if (farthest >= 1.0)
        return VOLUMETRIC_FAR;
    float distance = 0.0;
    [unroll] for (uint c = 0; c < 4; ++c)
        distance = max(distance, SurfaceDistance(CornerRay(part, c), CornerUV(part, c), farthest));
    return distance;
}

bool PointReachesBlock(float3 corners[8])
{
    float reach = 0.33 * length(corners[7] - corners[0]) + CurrentDeferredLight.m_attenuationOuter;
    for (uint c = 0; c < 8; ++c)
    {
        if (length(corners[c] - CurrentDeferredLight.m_position) < reach)
            return true;
    }
    return false;
}

bool SpotReachesBlock(float3 corners[8])
{
    // Bits of the six planes each corner lies outside of.
    uint allOutside = 0x3fu;
    for (uint c = 0; c < 8; ++c)
    {
        float4 q = mul(float4(corners[c], 1.0), CurrentDeferredLight.m_viewProjectionTransform);
        uint outside = (q.x < -q.w ? 1u : 0u) | (q.x > q.w ? 2u : 0u) | (q.y < -q.w ? 4u : 0u) |
                       (q.y > q.w ? 8u : 0u) | (q.z < 0.0 ? 16u : 0u) | (q.z > q.w ? 32u : 0u);
        allOutside &= outside;
    }
    return allOutside == 0;
}

bool AreaReachesBlock(float3 corners[8])
{
    for (uint c = 0; c < 8; ++c)
    {
        float3 local = ToAreaLocal(corners[c]);
        if (length(local - NearestOnRectangle(local)) < CurrentDeferredLight.m_attenuationOuter)
            return true;
    }
    return false;
}

// Whether the light reaches the block within one view's part of its tile.
bool PartReached(uint3 block, TilePart part, uint kind)
{
    // One block of margin in front of the farthest surface.
    float bound = (float(block.z) - 1.0) / float(BlockGrid.z) * MaxDepth;
    if (!(TileFarthestDistance(part) > bound))
        return false;
    float3 corners[8];
    BlockCorners(block, part, corners);
    return kind == CULL_POINT ? PointReachesBlock(corners)
         : kind == CULL_SPOT  ? SpotReachesBlock(corners)
                              : AreaReachesBlock(corners);
}

void CullBlock(uint3 block, uint kind)
{
    // The grid is dispatched in whole groups: the threads past its edge
    // stand for no block and must list nothing.
    if (any(block >= BlockGrid))
        return;
    uint2 layerSize = max(LayerSize, uint2(1, 1));
    uint2 first = min(block.xy * VOLUMETRIC_BLOCK, layerSize - 1u);
    uint2 end = min(first + VOLUMETRIC_BLOCK, layerSize);
    // A tile may straddle the border of two views (up to four at a
    // corner): it is kept when the light reaches it in any of them.
    uint2 firstCell = CellOf(float2(first));
    uint2 lastCell = CellOf(float2(end - 1u));
    bool reaches = false;
    for (uint cy = firstCell.y; cy <= lastCell.y && !reaches; ++cy)
        for (uint cx = firstCell.x; cx <= lastCell.x && !reaches; ++cx)
        {
            TilePart part;
            part.cell = uint2(cx, cy);
            uint2 cellFirst, cellEnd;
            CellRect(part.cell, layerSize, cellFirst, cellEnd);
            part.first = max(first, cellFirst);
            part.end = min(end, cellEnd);
            if (all(part.first < part.end))
                reaches = PartReached(block, part, kind);
        }
    if (reaches)
        RWActiveTiles.Append(block.x | (block.y << 12) | (block.z << 24));
}

[numthreads(VOLUMETRIC_GROUP, VOLUMETRIC_GROUP, VOLUMETRIC_GROUP)] void CullPointCS(uint3 id : SV_DispatchThreadID)
{
    CullBlock(id, CULL_POINT);
}
[numthreads(VOLUMETRIC_GROUP, VOLUMETRIC_GROUP, VOLUMETRIC_GROUP)] void CullSpotCS(uint3 id : SV_DispatchThreadID)
{
    CullBlock(id, CULL_SPOT);
}
[numthreads(VOLUMETRIC_GROUP, VOLUMETRIC_GROUP, VOLUMETRIC_GROUP)] void CullAreaCS(uint3 id : SV_DispatchThreadID)
{
    CullBlock(id, CULL_AREA);
}

// ---- accumulation ------------------------------------------------------------

#define LIGHT_POINT 0
#define LIGHT_POINT_SHADOW 1
#define LIGHT_POINT_VARIANCE 2
#define LIGHT_SPOT 3
#define LIGHT_SPOT_TEXTURE 4
#define LIGHT_SPOT_SHADOW 5
#define LIGHT_SPOT_VARIANCE 6
#define LIGHT_AREA 7
#define LIGHT_AREA_TEXTURE 8

bool IsPointKind(uint kind) { return kind <= LIGHT_POINT_VARIANCE; }
bool IsSpotKind(uint kind) { return kind >= LIGHT_SPOT && kind <= LIGHT_SPOT_VARIANCE; }

// k: the sample count before the density, bounded below, scaled by the
// density and bounded below again.
uint SampleCount(float before, float lowerBefore, float lowerAfter)
{
    return uint(max(max(before, lowerBefore) * SampleDensity, lowerAfter));
}

float AreaDistance(float3 p)
{
    float3 local = ToAreaLocal(p);
    return length(local - NearestOnRectangle(local));
}

uint SegmentSamples(uint kind, float3 a, float3 b)
{
    if (IsPointKind(kind))
    {
        float before = floor(30.0 * max(AttenuationAt(a, true), AttenuationAt(b, true)));
        return SampleCount(before, 4.0, kind == LIGHT_POINT ? 2.0 : 8.0);
    }
    if (IsSpotKind(kind))
    {
        float before = floor(40.0 * min(abs(SpotCosine(b) - SpotCosine(a)), 1.0));
        return SampleCount(before, kind == LIGHT_SPOT ? 4.0 : 8.0, 2.0);
    }
    float r = min(AreaDistance(a), AreaDistance(b));
    return SampleCount(floor(40.0 * max(1.0 - 0.1 * r, 0.0)), 4.0, 2.0);
}

float3 AreaLightAt(float3 p, bool textured)
{
    float3 local = ToAreaLocal(p);
    float3 c = NearestOnRectangle(local);
    float3 toLight = c - local;
    float q = dot(toLight, toLight);
    float cosine = q > 0.0 ? toLight.z / sqrt(q) : 1.0;
    float3 light = Attenuation(q, false) * cosine * cosine;
    if (CurrentDeferredLight.m_flags & 256u)
        light *= saturate(5.0 * local.z);
    if (textured)
    {
        float2 scale = max(CurrentDeferredLight.m_areaLightScale.xy, 1e-6);
        float2 uv = float2(c.x / scale.x, c.y / scale.y) * float2(0.5, -0.5) + 0.5;
        float level = log2(max(102.4 * length(local - float3(clamp(c.xy, -1.0, 1.0), 0.0)), 1e-6));
        light *= ProjectLightTexture.SampleLevel(LinearBorder, uv, level).rgb;
    }
    return light;
}

float3 SampleLight(uint kind, float3 p, float u, float a0, float a1, uint seed)
{
    if (IsPointKind(kind))
    {
        float light = AttenuationAt(p, true);
        if (kind == LIGHT_POINT_SHADOW)
            light *= PointShadow(p);
        else if (kind == LIGHT_POINT_VARIANCE)
            light *= PointVarianceShadow(p);
        return light;
    }
    if (IsSpotKind(kind))
    {
        float3 light = lerp(a0, a1, u) * ConeFactor(p);
        if (ProjectedTextureEnabled && kind != LIGHT_SPOT)
            light *= SpotProjection(p);
        if (kind == LIGHT_SPOT_SHADOW)
            light *= SpotShadow(p, seed);
        else if (kind == LIGHT_SPOT_VARIANCE)
            light *= SpotVarianceShadow(p);
        return light;
    }
    return AreaLightAt(p, kind == LIGHT_AREA_TEXTURE);
}

// The index of the listed block a group stands for, or ~0 past the list:
// the groups are folded into rows as the dispatch arguments fold them.
uint ListedBlock(uint3 group)
{
    uint count = ActiveTileCount.Load(0);
    uint width = count;
    while (width > 65535u)
        width = (width + 1u) / 2u;
    uint index = group.y * width + group.x;
    return index < count ? index : 0xffffffffu;
}

void AccumulateBlockPixel(uint3 group, uint2 thread, uint kind)
{
    uint listed = ListedBlock(group);
    if (listed == 0xffffffffu)
        return;
    uint entry = ActiveTiles[listed];
    uint3 block = uint3(entry & 0xfffu, (entry >> 12) & 0xfffu, entry >> 24);
    uint2 pixel = block.xy * VOLUMETRIC_BLOCK + thread;
    if (any(pixel >= LayerSize))
        return;
    uint2 cell = CellOf(float2(pixel) + 0.5);
    float2 uv = CellUV(float2(pixel) + 0.5, cell);
    ViewRay ray = RayThrough(ViewOfCell(cell), uv);
    float d = SurfaceDistance(ray, uv, PixelDepth(pixel));
    float slices = float(max(NumDepthSlices, 1u));
    float t0 = float(VOLUMETRIC_BLOCK * block.z) / slices * MaxDepth;
    float len = float(VOLUMETRIC_BLOCK) * MaxDepth / slices;
    if (!(t0 < d))
        return;
    float3 a = RayPoint(ray, t0);
    float3 b = RayPoint(ray, t0 + len);
    uint k = max(SegmentSamples(kind, a, b), 1u);
    float a0 = AttenuationAt(a, true), a1 = AttenuationAt(b, true);
    float3 sum = float3(0, 0, 0);
    for (uint i = 0; i <= k; ++i)
    {
        float u = float(i) / float(k);
        float t = t0 + u * len;
        float3 p = RayPoint(ray, t);
        float clip = saturate((d - t) / (len / float(k)));
        float3 smokeAt = float3(pixel, VOLUMETRIC_BLOCK * block.z + VOLUMETRIC_BLOCK * u) * SmokeUVScale;
        float smoke = SmokinessTexture.SampleLevel(LinearClamp, smokeAt, 0);
        uint seed = pixel.x + 2048u * pixel.y + (block.z << 25) + i;
        sum += clip * smoke * SampleLight(kind, p, u, a0, a1, seed);
    }
    float3 light = sum * (float(VOLUMETRIC_BLOCK) / float(k + 1)) * CurrentDeferredLight.m_colour.rgb *
                   CurrentDeferredLight.m_scatterAmount;
    if (any(light > 0.0))
    {
        uint index = (pixel.y * TargetWidth + pixel.x) * 4u;
        uint3 fixedPoint = uint3(max(light, 0.0) * VOLUMETRIC_FIXED_POINT);
        InterlockedAdd(RWAccumBuffer[index], fixedPoint.x);
        InterlockedAdd(RWAccumBuffer[index + 1u], fixedPoint.y);
        InterlockedAdd(RWAccumBuffer[index + 2u], fixedPoint.z);
    }
}

#define ACCUMULATE_KERNEL(name, kind) \
    [numthreads(VOLUMETRIC_BLOCK, VOLUMETRIC_BLOCK, 1)] void name(uint3 group : SV_GroupID, \
                                                                  uint3 thread : SV_GroupThreadID) \
    { \
        AccumulateBlockPixel(group, thread.xy, kind); \
    }

ACCUMULATE_KERNEL(AccumulatePointCS, LIGHT_POINT)
ACCUMULATE_KERNEL(AccumulatePointShadowCS, LIGHT_POINT_SHADOW)
ACCUMULATE_KERNEL(AccumulatePointVarianceCS, LIGHT_POINT_VARIANCE)
ACCUMULATE_KERNEL(AccumulateSpotCS, LIGHT_SPOT)
ACCUMULATE_KERNEL(AccumulateSpotTextureCS, LIGHT_SPOT_TEXTURE)
ACCUMULATE_KERNEL(AccumulateSpotShadowCS, LIGHT_SPOT_SHADOW)
ACCUMULATE_KERNEL(AccumulateSpotVarianceCS, LIGHT_SPOT_VARIANCE)
ACCUMULATE_KERNEL(AccumulateAreaCS, LIGHT_AREA)
ACCUMULATE_KERNEL(AccumulateAreaTextureCS, LIGHT_AREA_TEXTURE)

// ---- smokiness ---------------------------------------------------------------

float SmoothStepCurve(float t) { return t * t * (3.0 - 2.0 * t); }

float2 HashNoise(float2 at)
{
    return HashNoiseTexture.SampleLevel(LinearWrap, at / 256.0, 0).xy;
}

float ValueNoise(float3 q)
{
    float3 cell = floor(q + 20.0);
    float3 f = frac(q);
    float2 at = cell.xy + float2(37.0, 17.0) * cell.z + float2(SmoothStepCurve(f.x), SmoothStepCurve(f.y)) + 0.5;
    float2 v = HashNoise(at);
    return lerp(v.x, v.y, SmoothStepCurve(f.z));
}

[numthreads(VOLUMETRIC_GROUP, VOLUMETRIC_GROUP, VOLUMETRIC_GROUP)] void GenerateSmokinessCS(uint3 id : SV_DispatchThreadID)
{
    uint w, h, depth;
    RWSmokinessTexture.GetDimensions(w, h, depth);
    if (any(id >= uint3(w, h, depth)))
        return;
    // Texel (x, y) stands for pixel (4 x, 4 y), in that pixel's view.
    float2 pixel = float2(id.xy * 4u);
    uint2 cell = CellOf(pixel);
    ViewRay ray = RayThrough(ViewOfCell(cell), CellUV(pixel, cell));
    float3 p = RayPoint(ray, float(id.z) / float(max(depth, 1u)) * MaxDepth);
    float3 moved = p + float3(0.5 * CurrentTime, 0.0, 0.0);
    float2 n = NoiseVolumeTexture.SampleLevel(LinearWrap, moved / 8.0, 0).xy * 2.0 - 1.0;
    float angle = (NoiseVolumeTexture.SampleLevel(LinearWrap, moved / 72.0, 0).x * 2.0 - 1.0) * 6.282;
    p += n.y * sin(angle) + n.x * cos(angle);
    float3 q = p * SmokeScale;
    float noise = 0.5 * ValueNoise(q) + 0.25 * ValueNoise(2.0 * q) + 0.125 * ValueNoise(4.0 * q);
    RWSmokinessTexture[id] = saturate(1.0 - noise * SmokeDensity);
}

// ---- resolve and composite ---------------------------------------------------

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

float4 AccumulatePassPS(QuadOut i) : SV_Target
{
    uint2 pixel = uint2(i.position.xy);
    uint index = (pixel.y * TargetWidth + pixel.x) * 4u;
    float3 light = float3(AccumBuffer[index], AccumBuffer[index + 1u], AccumBuffer[index + 2u]) / VOLUMETRIC_FIXED_POINT;
    return float4(light, 1.0);
}

float DepthSample(int2 pixel, uint s)
{
    return max(LayerSamples, 1u) <= 1 ? DepthBuffer.Load(int3(pixel, 0)) : DepthBufferMS.Load(pixel, s);
}

// The scattered light at sample s of a pixel: the pixel and its four
// neighbours, each weighted by how close its depth is to the sample's.
float3 FilteredScattering(int2 pixel, uint s)
{
    static const int2 taps[5] = {int2(0, 0), int2(1, 0), int2(-1, 0), int2(0, 1), int2(0, -1)};
    uint w, h;
    AccumulationTexture.GetDimensions(w, h);
    // The taps stay within the sample's own view: across a view's border
    // lies another view's image.
    uint2 cellFirst, cellEnd;
    CellRect(CellOf(float2(pixel) + 0.5), uint2(w, h), cellFirst, cellEnd);
    int2 first = int2(cellFirst);
    int2 last = min(int2(cellEnd), int2(w, h)) - 1;
    float depth = DepthSample(pixel, s);
    float3 sum = float3(0, 0, 0);
    float weights = 0.0;
    float3 centre = float3(0, 0, 0);
    for (uint t = 0; t < 5; ++t)
    {
        int2 q = clamp(pixel + taps[t], first, last);
        float3 light = AccumulationTexture.Load(int3(q, 0)).rgb;
        float weight = (t == 0 ? 1.0 : 0.25) * (1.0 - saturate(abs(DepthSample(q, 0) - depth) * 10000.0));
        if (t == 0)
            centre = light;
        sum += weight * light;
        weights += weight;
    }
    // A sample unlike all five taps takes its own pixel alone.
    return weights > 0.0 ? sum / weights : centre;
}

float4 CompositePS(QuadOut i, uint s : SV_SampleIndex) : SV_Target
{
    float3 colour = FilteredScattering(int2(i.position.xy), s) * UniformAmount;
    if (LinearSpaceLighting == 0)
        colour = pow(max(colour, 0.0), 1.0 / 2.2);
    return float4(colour, 1.0);
}

BlendState AddColourKeepAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = ZERO; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
BlendState SubtractColourKeepAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ONE; BlendOp = REV_SUBTRACT;
    SrcBlendAlpha = ZERO; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
BlendState AddAll
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

#define QUAD_TECHNIQUE(name, ps, blend) \
    technique11 name \
    { \
        pass P0 \
        { \
            SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
            SetGeometryShader(NULL); \
            SetPixelShader(CompileShader(ps_5_0, ps())); \
            SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
            SetDepthStencilState(NoDepth, 0); \
            SetRasterizerState(NoCull); \
        } \
    }

#define VOLUMETRIC_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

VOLUMETRIC_COMPUTE(GenerateSmokiness, GenerateSmokinessCS)
VOLUMETRIC_COMPUTE(CullPointLight, CullPointCS)
VOLUMETRIC_COMPUTE(CullSpotLight, CullSpotCS)
VOLUMETRIC_COMPUTE(CullAreaLight, CullAreaCS)
VOLUMETRIC_COMPUTE(AccumulatePointLight, AccumulatePointCS)
VOLUMETRIC_COMPUTE(AccumulatePointLightShadow, AccumulatePointShadowCS)
VOLUMETRIC_COMPUTE(AccumulatePointLightVarianceShadow, AccumulatePointVarianceCS)
VOLUMETRIC_COMPUTE(AccumulateSpotLight, AccumulateSpotCS)
VOLUMETRIC_COMPUTE(AccumulateSpotLightProjectTexture, AccumulateSpotTextureCS)
VOLUMETRIC_COMPUTE(AccumulateSpotLightShadow, AccumulateSpotShadowCS)
VOLUMETRIC_COMPUTE(AccumulateSpotLightShadowProjectTexture, AccumulateSpotShadowCS)
VOLUMETRIC_COMPUTE(AccumulateSpotLightVarianceShadow, AccumulateSpotVarianceCS)
VOLUMETRIC_COMPUTE(AccumulateSpotLightVarianceShadowProjectTexture, AccumulateSpotVarianceCS)
VOLUMETRIC_COMPUTE(AccumulateAreaLight, AccumulateAreaCS)
VOLUMETRIC_COMPUTE(AccumulateAreaLightProjectedTexture, AccumulateAreaTextureCS)
QUAD_TECHNIQUE(AccumulatePass, AccumulatePassPS, AddAll)
QUAD_TECHNIQUE(CompositeToScreen, CompositePS, AddColourKeepAlpha)
QUAD_TECHNIQUE(CompositeToScreenSubtractive, CompositePS, SubtractColourKeepAlpha)
