// The lightmap baker's passes. Every traced pixel finds its visible
// triangle in the octree; the sums of the last frame are carried over by
// motion vectors; pixels with few samples so far are picked as eye-ray
// starts more often; eye paths and a pool of light paths (three vertices
// each) are joined by visibility rays; the sums (four uints a slot, 8
// fractional bits, added with integer atomics so that thread order does not
// matter) are composited and multiply the layer's colour through a
// normal-aware 5 x 5 filter. The sky pass gathers sky visibility instead of
// light paths. Everything traced lives in the octree's grid space.

#include "TriangleOctreeDefs.h"
#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "GBufferDecode.h"

static const uint kEmpty = 0xffffffffu;
static const float kPi = 3.14159265;
static const float kFixedPoint = 256.0;
static const float kBackground = 0.999999;
static const uint kColourSlices = 16;
static const uint kPrimarySteps = 8;
static const uint kPathSteps = 250;
static const uint kPathVertices = 3;
static const uint kJoinSteps = 160;
static const float kJoinEndDistance = 0.025;
static const uint kSkyExactSteps = 8;
static const uint kSkySteps = 50;
static const uint kNewLightRays = 65536;

// ---- records ------------------------------------------------------------------

struct RayHit
{
    float2 m_bary;
    uint m_triangleIndex;
    uint m_location;
};

struct BidirRay
{
    float3 m_position;
    float3 m_direction;
    uint m_location;
    uint m_triangleIndex;
    float4 m_colour;
};

struct PathNode
{
    float3 m_position;
    uint m_triangleIndex;
    uint2 m_colour16;
};

struct JoinRecord
{
    uint m_cameraSlot;
    uint m_lightSlot;
    float m_weight;
    float m_distance;
};

// ---- parameters -------------------------------------------------------------

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;

float EnvmapBrightness : ENVMAPBRIGHTNESS;
int BaseRandomSeed : BASERANDOMSEED;
float4 SceneAmbientColour : SCENEAMBIENTCOLOUR;
uint OutputBufferWidth : OUTPUTBUFFERWIDTH;
uint OutputBufferHeight : OUTPUTBUFFERHEIGHT;
uint NumAmbientOcclusionRaysPerPixel : NUMAMBIENTOCCLUSIONRAYSPERPIXEL;
uint NumLightRays : NUMLIGHTRAYS;
uint RaySubdivisionSize : RAYSUBDIVISIONSIZE;
uint DownsampleAmount : DOWNSAMPLEAMOUNT;
float TemporalReprojectionWeighting : TEMPORALREPROJECTIONWEIGHTING;
float FakeLightingBlend : FAKELIGHTINGBLEND;
float4x4 ReprojectViewProjection : REPROJECTVIEWPROJECTION;
// 0 pixels, 1 triangle facets, 2 vertex colours: how a location names its
// output slot.
uint LightmapMode : LIGHTMAPMODE;
uint SceneTriangleCount : SCENETRIANGLECOUNT;
// The triangles the traced octree holds; its triangle buffer has more
// elements than that. The triangle and vertex eye rays stop here (the
// scene's count above is the render manager's, bound with the context).
uint TracedTriangleCount : LIGHTMAPTRIANGLECOUNT;

float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float3 EyePosition : EYEPOSITION;
float4 CameraBackProject : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 InvViewportSize : INVVIEWPORTSIZE;
// One over the full view's size: draws into the traced-size targets see a
// viewport of their own size as INVVIEWPORTSIZE.
float2 FullInvViewportSize : LIGHTMAPINVVIEWPORTSIZE;

StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
StructuredBuffer<uint> CellTriangleIndexBuffer : CELLTRIANGLEINDEXBUFFER;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> CellTriangleCountTexture : CELLTRIANGLECOUNTTEXTURE;
Texture2DArray ColourTextureArray : COLOURTEXTUREARRAY;

StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;
StructuredBuffer<MaterialProperties> RenderedMaterialParameters : RENDEREDMATERIALPARAMETERSBUFFER;

Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float4> MotionBuffer : MOTIONBUFFER;
Texture2D<float4> PreviousNormalDepthTarget : PREVIOUSNORMALDEPTHTARGET;
Texture2D<float4> NormalDepthTarget : NORMALDEPTHTARGET;
Texture2D<float4> ResultTarget : RESULTTARGET;
TextureCube SkyboxCubeMap : SKYBOXCUBEMAP;

// The passes together write more buffers than a shader has write slots:
// each is named to a slot that no other buffer of its passes uses.
RWStructuredBuffer<RayHit> RWPrimaryRayHitBuffer : RWPRIMARYRAYHITBUFFER : register(u1);
StructuredBuffer<RayHit> PrimaryRayHitBuffer : PRIMARYRAYHITBUFFER;
StructuredBuffer<RayHit> PrevPrimaryRayHitBuffer : PREVPRIMARYRAYHITBUFFER;
// Four words a slot: red, green, blue, weight.
RWStructuredBuffer<uint> RWOutputBuffer : RWOUTPUTBUFFER : register(u0);
StructuredBuffer<uint4> RayOutputBuffer : RAYOUTPUTBUFFER;
RWStructuredBuffer<uint> RWImportanceWeightBuffer : RWIMPORTANCEWEIGHTBUFFER : register(u2);
RWStructuredBuffer<uint> RWImportanceWeightSumBuffer : RWIMPORTANCEWEIGHTSUMBUFFER : register(u3);
StructuredBuffer<uint> ImportanceWeightBuffer : IMPORTANCEWEIGHTBUFFER;
StructuredBuffer<uint> ImportanceWeightSumBuffer : IMPORTANCEWEIGHTSUMBUFFER;
AppendStructuredBuffer<BidirRay> RWEyeRayBuffer : RWEYERAYBUFFER : register(u4);
RWStructuredBuffer<BidirRay> RWLightRayBuffer : RWLIGHTRAYBUFFER : register(u5);
StructuredBuffer<BidirRay> BidirRayBuffer : BIDIRRAYBUFFER;
RWStructuredBuffer<PathNode> RWPathNodeBuffer : RWPATHNODEBUFFER : register(u6);
RWStructuredBuffer<uint> RWPathLengthBuffer : RWPATHLENGTHBUFFER : register(u7);
StructuredBuffer<PathNode> LightPathNodeBuffer : LIGHTPATHNODEBUFFER;
StructuredBuffer<uint> LightPathLengthBuffer : LIGHTPATHLENGTHBUFFER;
StructuredBuffer<PathNode> CameraPathNodeBuffer : CAMERAPATHNODEBUFFER;
StructuredBuffer<uint> CameraPathLengthBuffer : CAMERAPATHLENGTHBUFFER;
AppendStructuredBuffer<JoinRecord> RWJoinPathIndexBuffer : RWJOINPATHINDEXBUFFER : register(u1);
StructuredBuffer<JoinRecord> JoinPathIndexBuffer : JOINPATHINDEXBUFFER;
ByteAddressBuffer CountBuffer : COUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u2);

SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; AddressW = CLAMP; };
SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

#include "TriangleOctreeCellWalk.h"

// ---- numbers ------------------------------------------------------------------

float Xi(int n)
{
    return float(IRand(n)) * (1.0 / 2147483648.0);
}

float Sigma(int n)
{
    return float(IRand(n)) * (1.0 / 1073741824.0) - 1.0;
}

float3 CosineDirection(float3 n, float xi1, float xi2)
{
    float3 a = abs(n.x) > 0.3 ? float3(0.0, 0.0, 1.0) : float3(0.0, 1.0, 0.0);
    float3 u = normalize(cross(n, a));
    float3 v = cross(n, u);
    float phi = 2.0 * kPi * xi1;
    float r = sqrt(xi2);
    return normalize(u * cos(phi) * r + v * sin(phi) * r + n * sqrt(max(1.0 - xi2, 0.0)));
}

uint2 PackHalf4(float4 value)
{
    return uint2(f32tof16(value.x) | (f32tof16(value.z) << 16), f32tof16(value.y) | (f32tof16(value.w) << 16));
}

float4 UnpackHalf4(uint2 packed)
{
    return float4(f16tof32(packed.x & 0xffffu), f16tof32(packed.y & 0xffffu), f16tof32(packed.x >> 16),
                  f16tof32(packed.y >> 16));
}

// ---- slots --------------------------------------------------------------------

uint PackLocation(uint2 pixel)
{
    return (pixel.y << 16) | pixel.x;
}

// Pixels pack x and y; the triangle and vertex generators give the slot
// itself, so counts past 65,536 stay apart.
uint SlotOf(uint location)
{
    if (LightmapMode != 0u)
        return location;
    return (location >> 16) * OutputBufferWidth + (location & 0xffffu);
}

void AddToSlot(uint slot, float4 value)
{
    uint count, stride;
    RWOutputBuffer.GetDimensions(count, stride);
    if (slot >= count / 4u)
        return;
    uint4 fixedPoint = uint4(max(value, 0.0) * kFixedPoint);
    uint previous;
    uint word = 4u * slot;
    InterlockedAdd(RWOutputBuffer[word], fixedPoint.x, previous);
    InterlockedAdd(RWOutputBuffer[word + 1u], fixedPoint.y, previous);
    InterlockedAdd(RWOutputBuffer[word + 2u], fixedPoint.z, previous);
    InterlockedAdd(RWOutputBuffer[word + 3u], fixedPoint.w, previous);
}

uint GivenCount()
{
    return CountBuffer.Load(0);
}

// ---- surfaces -----------------------------------------------------------------

MaterialProperties MaterialOf(uint triangleIndex)
{
    MaterialProperties m = (MaterialProperties)0;
    m.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    m.m_textureIndex = kEmpty;
    if (triangleIndex == kEmpty)
        return m;
    uint count, stride;
    MaterialParameters.GetDimensions(count, stride);
    uint index = TriangleBuffer[triangleIndex].m_materialIndex;
    if (index < count)
        m = MaterialParameters[index];
    return m;
}

float3 SurfacePoint(TriangleData tri, float2 bary)
{
    return tri.m_v0 + (tri.m_v1 - tri.m_v0) * bary.x + (tri.m_v2 - tri.m_v0) * bary.y;
}

float3 UnpackNormal8(uint packed)
{
    return float3(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu) * (2.0 / 255.0) - 1.0;
}

float4 UnpackColour8(uint packed)
{
    return float4(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu, packed >> 24) / 255.0;
}

float3 ShadingNormal(TriangleData tri, float2 bary)
{
    float3 n0 = UnpackNormal8(tri.m_normal0);
    float3 n = n0 + (UnpackNormal8(tri.m_normal1) - n0) * bary.x + (UnpackNormal8(tri.m_normal2) - n0) * bary.y;
    float len = length(n);
    return len > 0.0 ? n / len : float3(0.0, 0.0, 1.0);
}

float3 GeometricNormal(TriangleData tri)
{
    return normalize(cross(tri.m_v1 - tri.m_v0, tri.m_v2 - tri.m_v0));
}

float4 VertexColour(TriangleData tri, float2 bary)
{
    float4 c0 = UnpackColour8(tri.m_colour0);
    return c0 + (UnpackColour8(tri.m_colour1) - c0) * bary.x + (UnpackColour8(tri.m_colour2) - c0) * bary.y;
}

// Untextured materials (no slice of the array) read white.
float4 TextureColour(MaterialProperties m, TriangleData tri, float2 bary)
{
    if (m.m_textureIndex >= kColourSlices)
        return float4(1.0, 1.0, 1.0, 1.0);
    float2 uv = tri.m_uv0 + (tri.m_uv1 - tri.m_uv0) * bary.x + (tri.m_uv2 - tri.m_uv0) * bary.y;
    return ColourTextureArray.SampleLevel(LinearWrapSampler, float3(uv, m.m_textureIndex), 0.0);
}

float4 Albedo(uint triangleIndex, float2 bary)
{
    TriangleData tri = TriangleBuffer[triangleIndex];
    MaterialProperties m = MaterialOf(triangleIndex);
    return TextureColour(m, tri, bary) * VertexColour(tri, bary) * m.m_colour;
}

// ---- the layer ----------------------------------------------------------------

uint2 FullPixel(uint2 traced)
{
    return traced << DownsampleAmount;
}

float2 PixelNdc(uint2 pixel)
{
    return float2(pixel) * FullInvViewportSize * 2.0 - 1.0;
}

float3 PixelWorldPosition(uint2 pixel, float depth)
{
    float viewDepth = CameraBackProject.y / (depth - CameraBackProject.x);
    float2 ndc = PixelNdc(pixel);
    float3 view = float3(float2(ndc.x, -ndc.y) * InverseProjectionScale * viewDepth, viewDepth);
    return mul(float4(view, 1.0), ViewInverse).xyz;
}

float3 PixelWorldNormal(uint2 pixel)
{
    return GBufferWorldNormal(NormalBuffer.Load(int3(pixel, 0)));
}

float3 ToGridPoint(float3 p)
{
    return mul(float4(p, 1.0), WorldToGridTransform).xyz;
}

float3 ToGridDirection(float3 d)
{
    float3 g = mul(float4(d, 0.0), WorldToGridTransform).xyz;
    float len = length(g);
    return len > 0.0 ? g / len : float3(0.0, 0.0, 1.0);
}

bool InsideTraced(uint2 p)
{
    return p.x < OutputBufferWidth && p.y < OutputBufferHeight;
}

uint TracedIndex(uint2 p)
{
    return p.y * OutputBufferWidth + p.x;
}

// ---- walks --------------------------------------------------------------------

// The primary pass divides by |d| with tiny components held at 0.00001, so
// that view rays along an axis still step.
void AdvancePrimary(inout float3 p, float3 d, float3 cellsPerUnit)
{
    float3 f = frac(p * cellsPerUnit);
    f = float3(d.x > 0.0 ? 1.0 - f.x : f.x, d.y > 0.0 ? 1.0 - f.y : f.y, d.z > 0.0 ? 1.0 - f.z : f.z);
    float3 s = f / (cellsPerUnit * max(abs(d), 0.00001));
    p += d * (min(s.x, min(s.y, s.z)) + 0.00005);
}

bool PrimaryStep(inout float3 p, float3 d, out WalkHit hit)
{
    hit.m_distance = kWalkNoHit;
    hit.m_bary = float2(0.0, 0.0);
    hit.m_triangle = kEmpty;
    float3 voxels = float3(VoxelResolution);
    if (!InsideGrid(p))
    {
        AdvancePrimary(p, d, voxels);
        return false;
    }
    uint brick = BrickIndexTexture.Load(int4(VoxelOf(p), 0));
    if (brick == kEmpty)
    {
        AdvancePrimary(p, d, voxels);
        return false;
    }
    if (TestCell(CellTexelAt(p, brick), p, d, kEmpty, true, hit))
        return true;
    AdvancePrimary(p, d, voxels * float(BrickSize));
    return false;
}

// A path of up to three vertices from `start` along `direction`; vertex 0
// is written by the caller. Answers the vertex count.
uint TracePath(uint path, float3 start, float3 direction, uint startTriangle, float4 colour, int seed)
{
    float3 p = start;
    float3 d = direction;
    uint skip = startTriangle;
    uint vertices = 1u;
    float4 c = colour;
    uint steps = 0u;
    while (vertices < kPathVertices && steps < kPathSteps && InsideGrid(p))
    {
        ++steps;
        WalkHit hit;
        if (!MarchStep(p, d, skip, true, hit))
            continue;
        TriangleData tri = TriangleBuffer[hit.m_triangle];
        float3 n = ShadingNormal(tri, hit.m_bary);
        if (dot(n, d) > 0.0)
            n = -n;
        c.rgb *= Albedo(hit.m_triangle, hit.m_bary).rgb;
        float3 position = p + d * hit.m_distance + 0.0002 * n;
        PathNode node;
        node.m_position = position;
        node.m_triangleIndex = hit.m_triangle;
        node.m_colour16 = PackHalf4(c);
        RWPathNodeBuffer[path * 4u + vertices] = node;
        d = CosineDirection(n, Xi(seed + 17 * int(vertices) + 18), Xi(seed + 17 * int(vertices) + 192));
        ++vertices;
        p = position;
        skip = hit.m_triangle;
        if (0.333 * (c.r + c.g + c.b + c.a) < 0.005)
            break;
    }
    return vertices;
}

// ---- AnalysePrimaryRays ---------------------------------------------------------

[numthreads(8, 8, 1)]
void AnalysePrimaryRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideTraced(id.xy))
        return;
    RayHit result;
    result.m_bary = float2(0.0, 0.0);
    result.m_triangleIndex = kEmpty;
    result.m_location = kEmpty;
    uint2 pixel = FullPixel(id.xy);
    float depth = DepthBuffer.Load(int3(pixel, 0));
    if (depth < kBackground)
    {
        float3 P = PixelWorldPosition(pixel, depth);
        float3 d = ToGridDirection(normalize(P - EyePosition));
        float3 p = ToGridPoint(P) - 0.005 * d;
        for (uint step = 0u; step < kPrimarySteps; ++step)
        {
            WalkHit hit;
            if (PrimaryStep(p, d, hit))
            {
                result.m_bary = hit.m_bary;
                result.m_triangleIndex = hit.m_triangle;
                break;
            }
        }
    }
    RWPrimaryRayHitBuffer[TracedIndex(id.xy)] = result;
}

// ---- TemporalReproject ----------------------------------------------------------

[numthreads(8, 8, 1)]
void TemporalReprojectCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideTraced(id.xy))
        return;
    uint index = TracedIndex(id.xy);
    if (PrimaryRayHitBuffer[index].m_triangleIndex == kEmpty)
        return;
    uint2 pixel = FullPixel(id.xy);
    float3 n = PixelWorldNormal(pixel);
    float3 P = PixelWorldPosition(pixel, DepthBuffer.Load(int3(pixel, 0)));
    float q = dot(n, P);
    float2 ndc = PixelNdc(pixel);
    float2 m = MotionBuffer.Load(int3(pixel, 0)).xy;
    float2 s = float2(float(OutputBufferWidth) * (0.5 * (ndc.x - m.x) + 0.5),
                      float(OutputBufferHeight) * (0.5 * (ndc.y + m.y) + 0.5));
    float2 k = floor(s);
    float2 f = s - k;
    f = f + 0.05 * (0.5 - f);
    float4 weights = float4((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);
    float S = 0.0;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (uint i = 0u; i < 4u; ++i)
    {
        int2 t = int2(k) + int2(i & 1u, i >> 1);
        if (t.x < 0 || t.y < 0 || t.x >= int(OutputBufferWidth) || t.y >= int(OutputBufferHeight))
            continue;
        float4 previous = PreviousNormalDepthTarget.Load(int3(t, 0));
        if (dot(n, previous.xyz) > 0.9 && abs(q - previous.w) < 0.1)
        {
            S += weights[i];
            sum += weights[i] * float4(RayOutputBuffer[uint(t.y) * OutputBufferWidth + uint(t.x)]);
        }
    }
    if (!(S > 0.0))
        return;
    uint4 carried = uint4(sum / S * TemporalReprojectionWeighting);
    RWOutputBuffer[4u * index] = carried.x;
    RWOutputBuffer[4u * index + 1u] = carried.y;
    RWOutputBuffer[4u * index + 2u] = carried.z;
    RWOutputBuffer[4u * index + 3u] = carried.w;
}

// ---- full-screen draws ----------------------------------------------------------

struct ScreenIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ScreenOut ScreenVS(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

float4 UpdateNormalDepthBufferPS(ScreenOut i) : SV_Target0
{
    uint2 pixel = FullPixel(uint2(i.position.xy));
    float3 n = PixelWorldNormal(pixel);
    float3 P = PixelWorldPosition(pixel, DepthBuffer.Load(int3(pixel, 0)));
    return float4(n, dot(n, P));
}

float4 SlotSums(uint slot)
{
    uint count, stride;
    RayOutputBuffer.GetDimensions(count, stride);
    return slot < count ? float4(RayOutputBuffer[slot]) : float4(0.0, 0.0, 0.0, 0.0);
}

float4 CompositeResultsPS(ScreenOut i) : SV_Target0
{
    uint2 t = uint2(i.position.xy);
    return SlotSums(TracedIndex(t));
}

float4 CompositeTriangleResultsPS(ScreenOut i) : SV_Target0
{
    RayHit hit = PrimaryRayHitBuffer[TracedIndex(uint2(i.position.xy))];
    if (hit.m_triangleIndex == kEmpty)
        return float4(0.0, 0.0, 0.0, 0.0);
    return SlotSums(hit.m_triangleIndex);
}

float4 CompositeVertexResultsPS(ScreenOut i) : SV_Target0
{
    RayHit hit = PrimaryRayHitBuffer[TracedIndex(uint2(i.position.xy))];
    if (hit.m_triangleIndex == kEmpty)
        return float4(0.0, 0.0, 0.0, 0.0);
    float4 a = SlotSums(3u * hit.m_triangleIndex);
    float4 b = SlotSums(3u * hit.m_triangleIndex + 1u);
    float4 c = SlotSums(3u * hit.m_triangleIndex + 2u);
    return max(a + (b - a) * hit.m_bary.x + (c - a) * hit.m_bary.y, 0.0);
}

float3 DirectLight(float3 P, float3 n)
{
    float3 light = SceneAmbientColour.rgb;
    for (uint i = 0u; i < m_numLights && i < kMaxDeferredLights; ++i)
    {
        DeferredLight L = m_lights[i];
        float3 toLight = L.m_position - P;
        float distance = length(toLight);
        float range = L.m_attenuationOuter - L.m_attenuationInner;
        float x = saturate((distance - L.m_attenuationInner) / (range != 0.0 ? range : 0.000001));
        float s = x * x * (3.0 - 2.0 * x);
        float facing = distance > 0.0 ? saturate(dot(n, toLight / distance)) : 0.0;
        light += L.m_colour.rgb * facing * (1.0 - min(s, 1.0));
    }
    return light;
}

float4 CompositeToScreenPS(ScreenOut i) : SV_Target0
{
    uint2 pixel = uint2(i.position.xy);
    float depth = DepthBuffer.Load(int3(pixel, 0));
    float4 normal = NormalBuffer.Load(int3(pixel, 0));
    float4 colour = ColourBuffer.Load(int3(pixel, 0));
    uint count, stride;
    RenderedMaterialParameters.GetDimensions(count, stride);
    uint material = GBufferMaterialIndex(normal);
    if (!(depth < kBackground) || material >= count || (RenderedMaterialParameters[material].m_flag & 1u) == 0u)
        return colour;
    int2 t = int2(pixel >> DownsampleAmount);
    float3 n = GBufferWorldNormal(normal);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
        {
            int2 s = t + int2(dx, dy);
            if (s.x < 0 || s.y < 0 || s.x >= int(OutputBufferWidth) || s.y >= int(OutputBufferHeight))
                continue;
            float fall = 1.0 / (2.0 * float(dx * dx + dy * dy) + 1.0);
            float w = saturate((dot(n, NormalDepthTarget.Load(int3(s, 0)).xyz) - 0.8) * 15.0) * fall * fall + 0.001;
            sum += w * ResultTarget.Load(int3(s, 0));
        }
    float3 E = sum.a != 0.0 ? sum.rgb / sum.a : float3(0.0, 0.0, 0.0);
    if (FakeLightingBlend > 0.0)
    {
        float3 P = ToGridPoint(PixelWorldPosition(pixel, depth));
        float3 ng = ToGridDirection(n);
        E *= 1.0 + FakeLightingBlend * DirectLight(P, ng);
    }
    return float4(colour.rgb * E, colour.a);
}

// ---- importance and eye rays ------------------------------------------------------

[numthreads(8, 8, 1)]
void GeneratePrimaryRayImportanceCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideTraced(id.xy))
        return;
    uint index = TracedIndex(id.xy);
    uint weight = 0u;
    if (PrimaryRayHitBuffer[index].m_triangleIndex != kEmpty)
    {
        float s = float(RayOutputBuffer[index].w);
        weight = s < 10.0 ? uint((11.0 - s) * 3.0 + 1.0) : 1u;
    }
    RWImportanceWeightBuffer[index] = weight;
    uint previous;
    InterlockedAdd(RWImportanceWeightSumBuffer[0], weight, previous);
}

[numthreads(8, 8, 1)]
void BidirAnalyseScreenCS(uint3 id : SV_DispatchThreadID)
{
    if (!InsideTraced(id.xy))
        return;
    uint index = TracedIndex(id.xy);
    RayHit hit = PrimaryRayHitBuffer[index];
    hit.m_location = kEmpty;
    if (hit.m_triangleIndex != kEmpty)
    {
        float sum = float(ImportanceWeightSumBuffer[0]);
        float chance = sum > 0.0 ? 0.5 * float(ImportanceWeightBuffer[index]) *
                                       float(OutputBufferWidth * OutputBufferHeight) / sum
                                 : 0.0;
        MaterialProperties m = MaterialOf(hit.m_triangleIndex);
        int seed = 17 * (2013 * int(id.y) + int(id.x) + BaseRandomSeed);
        if (Xi(seed) < chance && (m.m_flag & 1u) != 0u)
        {
            TriangleData tri = TriangleBuffer[hit.m_triangleIndex];
            float3 n = ShadingNormal(tri, hit.m_bary);
            BidirRay ray;
            ray.m_position = SurfacePoint(tri, hit.m_bary) + 0.005 * n;
            ray.m_direction = n;
            ray.m_location = PackLocation(id.xy);
            ray.m_triangleIndex = hit.m_triangleIndex;
            ray.m_colour = TextureColour(m, tri, hit.m_bary) * float4(VertexColour(tri, hit.m_bary).rgb, 1.0) *
                           m.m_colour;
            RWEyeRayBuffer.Append(ray);
            hit.m_location = ray.m_location;
        }
    }
    RWPrimaryRayHitBuffer[index] = hit;
}

[numthreads(64, 1, 1)]
void BidirGenerateTriangleEyeRaysCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= TracedTriangleCount)
        return;
    TriangleData tri = TriangleBuffer[t];
    MaterialProperties m = MaterialOf(t);
    int s = 13 * int(t) + BaseRandomSeed;
    for (int k = 0; k < 16; ++k)
    {
        float u = Xi(64 * s + k);
        float v = (1.0 - u) * Xi(65 * s + k + 16);
        float2 bary = float2(u, v);
        BidirRay ray;
        ray.m_position = SurfacePoint(tri, bary);
        ray.m_direction = ShadingNormal(tri, bary);
        ray.m_location = t;
        ray.m_triangleIndex = t;
        ray.m_colour = m.m_colour;
        RWEyeRayBuffer.Append(ray);
    }
}

[numthreads(64, 1, 1)]
void BidirGenerateVertexEyeRaysCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= TracedTriangleCount)
        return;
    TriangleData tri = TriangleBuffer[t];
    MaterialProperties m = MaterialOf(t);
    float3 corners[3];
    corners[0] = tri.m_v0;
    corners[1] = tri.m_v1;
    corners[2] = tri.m_v2;
    uint normals[3];
    normals[0] = tri.m_normal0;
    normals[1] = tri.m_normal1;
    normals[2] = tri.m_normal2;
    float3 middle = (tri.m_v0 + tri.m_v1 + tri.m_v2) / 3.0;
    for (uint c = 0u; c < 3u; ++c)
    {
        float3 n = UnpackNormal8(normals[c]);
        float len = length(n);
        n = len > 0.0 ? n / len : float3(0.0, 0.0, 1.0);
        BidirRay ray;
        ray.m_position = corners[c] + 0.1 * (middle - corners[c]) + 0.005 * n;
        ray.m_direction = n;
        ray.m_location = 3u * t + c;
        ray.m_triangleIndex = t;
        ray.m_colour = m.m_colour;
        RWEyeRayBuffer.Append(ray);
    }
}

[numthreads(1, 1, 1)]
void GenerateDispatchDrawCallCS()
{
    uint count = GivenCount();
    RWDrawCallBuffer[0] = (count + 63u) / 64u;
    RWDrawCallBuffer[1] = 1u;
    RWDrawCallBuffer[2] = 1u;
    RWDrawCallBuffer[3] = 0u;
}

// ---- sky ------------------------------------------------------------------------

// Whether the sky is open along d from p: the first steps test triangles,
// the later ones take any listed cell as closed.
bool SkyOpen(float3 p, float3 d, uint skip)
{
    float3 voxels = float3(VoxelResolution);
    for (uint step = 0u; step < kSkySteps; ++step)
    {
        if (!InsideGrid(p))
            return true;
        if (step < kSkyExactSteps)
        {
            WalkHit hit;
            if (MarchStep(p, d, skip, true, hit))
                return false;
            continue;
        }
        uint brick = BrickIndexTexture.Load(int4(VoxelOf(p), 0));
        if (brick == kEmpty)
        {
            AdvanceToBoundary(p, d, voxels);
            continue;
        }
        if (CellTriangleCountTexture.Load(int3(CellTexelAt(p, brick), 0)) != 0u)
            return false;
        AdvanceToBoundary(p, d, voxels * float(BrickSize));
    }
    return true;
}

[numthreads(64, 1, 1)]
void BidirTraceAmbientOcclusionCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= GivenCount())
        return;
    BidirRay ray = BidirRayBuffer[t];
    uint R = NumAmbientOcclusionRaysPerPixel;
    int seed = 17 * (int(t) + BaseRandomSeed);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (uint k = 0u; k < R; ++k)
    {
        float3 d = CosineDirection(ray.m_direction, Xi(seed + int(k) + 18), Xi(seed + int(k) + 192));
        float4 sky = SkyboxCubeMap.SampleLevel(LinearClampSampler, d, 0.0);
        if (SkyOpen(ray.m_position, d, ray.m_triangleIndex))
            sum.rgb += sky.rgb;
        sum.a += sky.a;
        if (k > R / 2u && sum.a > 0.0 && sum.r / sum.a > 0.9)
            break;
    }
    AddToSlot(SlotOf(ray.m_location), sum);
}

// ---- light and eye paths -----------------------------------------------------------

// Light L of thread t and its start offset a; with no omni light there is
// no light to pick, and the ray carries none.
void PickLight(uint t, int s, out float3 position, out float3 a, out float4 colour)
{
    a = float3(Sigma(s + 17), Sigma(s + 191), Sigma(s + 1337));
    position = 0.02 * a;
    colour = float4(0.0, 0.0, 0.0, 0.0);
    if (m_numLights == 0u)
        return;
    uint L = (t / 64u) % min(m_numLights, kMaxDeferredLights);
    position += m_lights[L].m_position;
    colour = m_lights[L].m_colour;
}

[numthreads(64, 1, 1)]
void BidirGenerateLightRaysCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= kNewLightRays)
        return;
    BidirRay ray;
    float3 a;
    PickLight(t, 11 * int(t) + BaseRandomSeed, ray.m_position, a, ray.m_colour);
    float len = length(a);
    ray.m_direction = len > 0.0 ? a / len : float3(0.0, 0.0, 1.0);
    ray.m_location = t;
    ray.m_triangleIndex = kEmpty;
    RWLightRayBuffer[t] = ray;
}

[numthreads(64, 1, 1)]
void BidirTraceLightPathsCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= kNewLightRays)
        return;
    BidirRay ray = BidirRayBuffer[t];
    PathNode start;
    start.m_position = ray.m_position;
    start.m_triangleIndex = kEmpty;
    start.m_colour16 = PackHalf4(ray.m_colour);
    RWPathNodeBuffer[t * 4u] = start;
    RWPathLengthBuffer[t] = TracePath(t, ray.m_position, ray.m_direction, kEmpty, ray.m_colour,
                                      7 * (int(t) + BaseRandomSeed));
}

[numthreads(64, 1, 1)]
void AppendLightPathsCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    uint target = NumLightRays + t;
    uint vertices = min(LightPathLengthBuffer[t], 4u);
    RWPathLengthBuffer[target] = vertices;
    PathNode start = LightPathNodeBuffer[t * 4u];
    float3 a;
    float4 colour;
    PickLight(t, int(t) + BaseRandomSeed, start.m_position, a, colour);
    start.m_colour16 = PackHalf4(colour);
    RWPathNodeBuffer[target * 4u] = start;
    for (uint j = 1u; j < vertices; ++j)
        RWPathNodeBuffer[target * 4u + j] = LightPathNodeBuffer[t * 4u + j];
}

[numthreads(64, 1, 1)]
void BidirTracePathsCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= GivenCount())
        return;
    BidirRay ray = BidirRayBuffer[t];
    PathNode start;
    start.m_position = ray.m_position;
    start.m_triangleIndex = ray.m_triangleIndex;
    start.m_colour16 = PackHalf4(float4(1.0, 1.0, 1.0, 1.0));
    RWPathNodeBuffer[t * 4u] = start;
    int seed = 7 * (int(t) + BaseRandomSeed);
    float3 d = CosineDirection(ray.m_direction, Xi(seed + 17), Xi(seed + 191));
    RWPathLengthBuffer[t] = TracePath(t, ray.m_position, d, ray.m_triangleIndex, float4(1.0, 1.0, 1.0, 1.0), seed);
}

// ---- joins ----------------------------------------------------------------------

float3 VertexFacing(PathNode node, float3 direction)
{
    if (node.m_triangleIndex == kEmpty)
        return float3(1.0, 1.0, 1.0);
    return saturate(dot(GeometricNormal(TriangleBuffer[node.m_triangleIndex]), direction));
}

[numthreads(64, 1, 1)]
void BidirExpandJoinPathsCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= GivenCount() || NumLightRays == 0u)
        return;
    uint light = uint(IRand(13 * int(t) + BaseRandomSeed + 17)) % NumLightRays;
    uint a = min(CameraPathLengthBuffer[t], 4u);
    uint b = min(LightPathLengthBuffer[light], 4u);
    float w = a * b == 0u ? 0.0 : 1.0 / float(a * b);
    uint appended = 0u;
    for (uint i = 0u; i < a; ++i)
    {
        PathNode eye = CameraPathNodeBuffer[t * 4u + i];
        float3 eyeColour = UnpackHalf4(eye.m_colour16).rgb;
        for (uint j = 0u; j < b; ++j)
        {
            PathNode lightNode = LightPathNodeBuffer[light * 4u + j];
            float3 delta = lightNode.m_position - eye.m_position;
            float distance = length(delta);
            if (!(distance > 0.0))
                continue;
            float3 c = VertexFacing(eye, delta / distance) * eyeColour * UnpackHalf4(lightNode.m_colour16).rgb;
            if ((c.r + c.g + c.b) / 3.0 > 0.001)
            {
                JoinRecord record;
                record.m_cameraSlot = t * 4u + i;
                record.m_lightSlot = light * 4u + j;
                record.m_weight = w;
                record.m_distance = distance;
                RWJoinPathIndexBuffer.Append(record);
                ++appended;
            }
        }
    }
    if (appended < a * b)
        AddToSlot(SlotOf(BidirRayBuffer[t].m_location), float4(0.0, 0.0, 0.0, w * float(a * b - appended)));
}

[numthreads(64, 1, 1)]
void BidirJoinPathsCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= GivenCount())
        return;
    JoinRecord record = JoinPathIndexBuffer[t];
    PathNode eye = CameraPathNodeBuffer[record.m_cameraSlot];
    PathNode lightNode = LightPathNodeBuffer[record.m_lightSlot];
    float3 d = normalize(lightNode.m_position - eye.m_position);
    float3 p = eye.m_position;
    float remaining = record.m_distance;
    bool occluded = false;
    for (uint step = 0u; step < kJoinSteps && remaining > kJoinEndDistance && InsideGrid(p); ++step)
    {
        float3 before = p;
        WalkHit hit;
        if (MarchStep(p, d, eye.m_triangleIndex, false, hit) && hit.m_distance < remaining)
        {
            occluded = true;
            break;
        }
        remaining -= length(p - before);
    }
    uint slot = SlotOf(BidirRayBuffer[record.m_cameraSlot / 4u].m_location);
    float3 light = float3(0.0, 0.0, 0.0);
    if (!occluded)
        light = VertexFacing(eye, d) * UnpackHalf4(eye.m_colour16).rgb * UnpackHalf4(lightNode.m_colour16).rgb;
    AddToSlot(slot, float4(light, 1.0) * record.m_weight);
}

// ---- techniques -------------------------------------------------------------------

technique11 AnalysePrimaryRays { pass p0 { SetComputeShader(CompileShader(cs_5_0, AnalysePrimaryRaysCS())); } }
technique11 TemporalReproject { pass p0 { SetComputeShader(CompileShader(cs_5_0, TemporalReprojectCS())); } }
technique11 GeneratePrimaryRayImportance
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GeneratePrimaryRayImportanceCS())); }
}
technique11 BidirAnalyseScreen { pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirAnalyseScreenCS())); } }
technique11 BidirGenerateTriangleEyeRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirGenerateTriangleEyeRaysCS())); }
}
technique11 BidirGenerateVertexEyeRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirGenerateVertexEyeRaysCS())); }
}
technique11 GenerateDispatchDrawCall
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateDispatchDrawCallCS())); }
}
technique11 BidirTraceAmbientOcclusion
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirTraceAmbientOcclusionCS())); }
}
technique11 BidirGenerateLightRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirGenerateLightRaysCS())); }
}
technique11 BidirTraceLightPaths
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirTraceLightPathsCS())); }
}
technique11 AppendLightPaths { pass p0 { SetComputeShader(CompileShader(cs_5_0, AppendLightPathsCS())); } }
technique11 BidirTracePaths { pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirTracePathsCS())); } }
technique11 BidirExpandJoinPaths
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirExpandJoinPathsCS())); }
}
technique11 BidirJoinPaths { pass p0 { SetComputeShader(CompileShader(cs_5_0, BidirJoinPathsCS())); } }

technique11 UpdateNormalDepthBuffer
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, UpdateNormalDepthBufferPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CompositeResults
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompositeResultsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CompositeTriangleResults
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompositeTriangleResultsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CompositeVertexResults
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompositeVertexResultsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CompositeToScreen
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompositeToScreenPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
