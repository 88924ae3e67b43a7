// Voxel cone tracing. The trees are three-dimensional textures of six mip
// levels over the grid's texture coordinates 0..1: one occlusion tree whose
// r, g and b say how strongly a voxel blocks light travelling along x, y
// and z, or six colour trees holding the colour of the surfaces that face
// minus X, plus X, minus Y, plus Y, minus Z and plus Z, weighted by
// coverage in alpha. Level 0 comes from the two voxel volumes the objects'
// materials write (32-bit words: colour or normal bytes and a coverage
// byte); each further level is a tent-filtered pair reduction of the one
// below. Every tree pass runs one thread per texel of the level it writes.

#include "ShaderSharedStructures.h"
#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"

#define TREE_GROUP 4

uint GridResolution : GRIDRESOLUTION;
uint AxisSize : AXISSIZE;
uint AxisIndex : AXISINDEX;
uint TargetLevelSize : TARGETLEVELSIZE;
float3 AxisVector : AXISVECTOR;
float DistanceBoost : DISTANCEBOOST;
float MinVoxelDiameter : MINVOXELDIAMETER;
float MaxVoxelDiameter : MAXVOXELDIAMETER;

// The voxel volumes: colour or normal bytes in bits 0-23, coverage in
// bits 24-31; 0 is an empty voxel.
Texture3D<uint> RenderedVoxelBuffer : RENDEREDVOXELBUFFER;
Texture3D<uint> RenderedVoxelColourBuffer : RENDEREDVOXELCOLOURBUFFER;
// The level below the one a mip pass writes.
Texture3D<float4> VoxelTreeTexture : VOXELTREETEXTURE;
RWTexture3D<float4> RWVoxelTreeTexture : RWVOXELTREETEXTURE;
RWTexture3D<float4> RWVoxelOcclusionTreeTexture : RWVOXELOCCLUSIONTREETEXTURE <string Format = "R11G11B10_FLOAT";>;
// Colour trees built from a point cache keep eight bits a channel unless
// asked for sixteen; their passes write through this variable.
RWTexture3D<float4> RWVoxelTreeTextureUnorm : RWVOXELTREETEXTUREUNORM <string Format = "R8G8B8A8_UNORM";>;

// ------------------------------------------------------------------ trees

float3 VoxelBytes(uint word)
{
    return float3(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff);
}

uint VoxelCoverage(uint word)
{
    return word >> 24;
}

bool InsideLevel(int3 p, uint size)
{
    return all(p >= 0) && all(p < int3(size, size, size));
}

// A texel of the level below; 0 outside it.
float4 LowerTexel(int3 p)
{
    return InsideLevel(p, TargetLevelSize * 2) ? VoxelTreeTexture.Load(int4(p, 0)) : float4(0, 0, 0, 0);
}

// The tent over the 3 x 3 pairs around 2p on the two axes other than k.
float TentWeight(int i, int j)
{
    return (i == 0 ? 0.5 : 0.25) * (j == 0 ? 0.5 : 0.25);
}

int3 AxisStep(uint k)
{
    return k == 0 ? int3(1, 0, 0) : (k == 1 ? int3(0, 1, 0) : int3(0, 0, 1));
}

int3 CrossStep(uint k, int i, int j)
{
    return k == 0 ? int3(0, i, j) : (k == 1 ? int3(i, 0, j) : int3(i, j, 0));
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void OcclusionLevel0RenderedCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const uint word = RenderedVoxelBuffer.Load(int4(id, 0));
    float3 value = float3(0, 0, 0);
    if (VoxelCoverage(word) != 0)
    {
        const float3 n = normalize(VoxelBytes(word) - 128.0);
        value = n * n * saturate(2.0 * (float(VoxelCoverage(word)) / 255.0 - 0.1));
    }
    RWVoxelOcclusionTreeTexture[id] = float4(value, 1.0);
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void OcclusionLevelCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const int3 base = int3(id) * 2;
    float value[3] = {0.0, 0.0, 0.0};
    [unroll] for (uint k = 0; k < 3; ++k)
    {
        [unroll] for (int i = -1; i <= 1; ++i)
        {
            [unroll] for (int j = -1; j <= 1; ++j)
            {
                const int3 p = base + CrossStep(k, i, j);
                const float a = LowerTexel(p)[k];
                const float b = LowerTexel(p + AxisStep(k))[k];
                value[k] += max(a, b) * TentWeight(i, j);
            }
        }
    }
    RWVoxelOcclusionTreeTexture[id] = float4(value[0], value[1], value[2], 1.0);
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void ColourLevel0RenderedCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const uint normalWord = RenderedVoxelBuffer.Load(int4(id, 0));
    const float covered = VoxelCoverage(normalWord) > 0 ? 1.0 : 0.0;
    const float3 n = normalize(VoxelBytes(normalWord) * (2.0 / 255.0) - 1.0);
    const float w = covered > 0.0 ? saturate(4.0 * dot(n, AxisVector)) : 0.0;
    const float3 colour = VoxelBytes(RenderedVoxelColourBuffer.Load(int4(id, 0))) / 255.0;
    RWVoxelTreeTexture[id] = float4(colour * w, w);
}

// The pair along the tree's axis: the child nearer the surfaces the tree
// holds (the front) covers the one behind it by its alpha.
float4 ColourLevelTexel(uint3 id)
{
    const uint k = AxisIndex / 2;
    const int3 e = AxisStep(k);
    const bool even = (AxisIndex & 1) == 0;
    const int3 base = int3(id) * 2;
    float3 rgb = float3(0, 0, 0);
    float alpha = 0.0;
    [unroll] for (int i = -1; i <= 1; ++i)
    {
        [unroll] for (int j = -1; j <= 1; ++j)
        {
            const int3 p = base + CrossStep(k, i, j);
            const float4 front = LowerTexel(even ? p + e : p);
            const float4 back = LowerTexel(even ? p : p + e);
            const float3 colour = lerp(back.rgb, front.rgb, front.a);
            const float a = max(front.a, back.a);
            const float weight = TentWeight(i, j);
            rgb += colour * a * weight;
            alpha += a * weight;
        }
    }
    return float4(rgb * DistanceBoost, alpha);
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void ColourLevelCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    RWVoxelTreeTexture[id] = ColourLevelTexel(id);
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void ColourLevelUnormCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    RWVoxelTreeTextureUnorm[id] = ColourLevelTexel(id);
}

// ------------------------------------------------------------------ point cache
// Level 0 straight from a point cache's surface points. The splat runs one
// thread per point and keeps, per channel, the largest value that falls
// into a voxel: non-negative floats order like their bit patterns, so an
// atomic maximum on four word volumes does it; a second pass turns the
// words into the tree's texels.

#define POINT_GROUP 64
#define SPLAT_NEIGHBOUR_SCALE 0.35
#define SPLAT_NEIGHBOUR_MIN (1.0 / 7.0)

struct PBGIPoint
{
    uint2 Position;
    uint Colour;
    uint Normal;
};

float4x4 PointToVoxel : POINTTOVOXELTRANSFORM;
StructuredBuffer<PBGIPoint> PointCachePoints : POINTCACHEPOINTBUFFER;
StructuredBuffer<uint> PointCacheCount : POINTCACHECOUNTBUFFER;
StructuredBuffer<uint2> PointCacheLight : POINTCACHELIGHTRESULTBUFFER;
Texture3D<uint> PointCacheHierarchy : POINTCACHEHIERARCHYTEXTURE;
// The splat binds nothing else it writes, so its four volumes take the
// first slots rather than slots past the eight a stage has.
RWTexture3D<uint> RWSplatRed : RWSPLATREDVOLUME : register(u0);
RWTexture3D<uint> RWSplatGreen : RWSPLATGREENVOLUME : register(u1);
RWTexture3D<uint> RWSplatBlue : RWSPLATBLUEVOLUME : register(u2);
RWTexture3D<uint> RWSplatAlpha : RWSPLATALPHAVOLUME : register(u3);
Texture3D<uint> SplatRed : SPLATREDVOLUME;
Texture3D<uint> SplatGreen : SPLATGREENVOLUME;
Texture3D<uint> SplatBlue : SPLATBLUEVOLUME;
Texture3D<uint> SplatAlpha : SPLATALPHAVOLUME;

float3 PointNormal(PBGIPoint p)
{
    const uint3 q = uint3(p.Normal & 0x3FF, (p.Normal >> 10) & 0x3FF, (p.Normal >> 20) & 0x3FF);
    return float3(q) * (2.0 / 1023.0) - 1.0;
}

// Points the splat and the occlusion pass may read: the count, held to
// the buffers actually bound.
uint ReadablePointCount()
{
    uint points, lights, stride;
    PointCachePoints.GetDimensions(points, stride);
    PointCacheLight.GetDimensions(lights, stride);
    return min(PointCacheCount[0], min(points, lights));
}

// The weight of a point of normal n in colour tree c: at least 0.05, so
// every tree sees every point a little.
float SplatWeight(float3 n, uint tree)
{
    const float c = n[tree / 2];
    const float s = (tree & 1) == 0 ? (1.0 - c) * 0.5 : (1.0 + c) * 0.5;
    return min(s * s + 0.05, 1.0);
}

void SplatInto(int3 voxel, float4 value)
{
    if (!InsideLevel(voxel, AxisSize))
        return;
    const float4 v = max(value, 0.0);
    InterlockedMax(RWSplatRed[voxel], asuint(v.r));
    InterlockedMax(RWSplatGreen[voxel], asuint(v.g));
    InterlockedMax(RWSplatBlue[voxel], asuint(v.b));
    InterlockedMax(RWSplatAlpha[voxel], asuint(v.a));
}

// Neighbours along an axis get more of the point the more the surface
// runs along that axis.
void SplatNeighbours(int3 voxel, int3 step, float component, float4 value)
{
    const float f = sqrt(saturate(1.0 - abs(component)));
    if (f <= SPLAT_NEIGHBOUR_MIN)
        return;
    SplatInto(voxel - step, value * (SPLAT_NEIGHBOUR_SCALE * f));
    SplatInto(voxel + step, value * (SPLAT_NEIGHBOUR_SCALE * f));
}

void SplatPoint(uint v, bool antialiased)
{
    if (v >= ReadablePointCount())
        return;
    const PBGIPoint p = PointCachePoints[v];
    const float3 g = float3(p.Position.x & 0xFFFF, p.Position.x >> 16, p.Position.y & 0xFFFF) * (2.0 / 65535.0) - 1.0;
    const float3 uvw = mul(float4(g, 1.0), PointToVoxel).xyz;
    const float3 n = PointNormal(p);
    // Without material parameters bound (a first build before any
    // lighting call) the emission reads 0.
    const uint material = (p.Position.y >> 16) & 0xFF;
    uint materials, stride;
    Materials.GetDimensions(materials, stride);
    const float luminosity = material < materials ? Materials[material].m_luminosity : 0.0;
    const uint2 light = PointCacheLight[v];
    const float3 result = float3(f16tof32(light.x & 0xFFFF), f16tof32(light.x >> 16), f16tof32(light.y & 0xFFFF));
    const float3 colour = float3(p.Colour & 0x3FF, (p.Colour >> 10) & 0x3FF, (p.Colour >> 20) & 0x3FF) / 1023.0;
    const float4 value = float4(colour * luminosity + result, 1.0) * SplatWeight(n, AxisIndex);
    const int3 voxel = int3(floor(uvw * float(AxisSize)));
    SplatInto(voxel, value);
    if (!antialiased)
        return;
    SplatNeighbours(voxel, int3(0, 0, 1), n.z, value);
    SplatNeighbours(voxel, int3(1, 0, 0), n.x, value);
    SplatNeighbours(voxel, int3(0, 1, 0), n.y, value);
}

// Large caches take more groups than one row holds: the rows of
// SPLATGROUPROW groups follow one another.
uint SplatGroupRow : SPLATGROUPROW;

uint SplatIndex(uint3 group, uint3 thread)
{
    return (group.y * SplatGroupRow + group.x) * POINT_GROUP + thread.x;
}

[numthreads(POINT_GROUP, 1, 1)]
void SplatPointsCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    SplatPoint(SplatIndex(group, thread), false);
}

[numthreads(POINT_GROUP, 1, 1)]
void SplatPointsAntialiasedCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    SplatPoint(SplatIndex(group, thread), true);
}

float4 SplatTexel(uint3 id)
{
    const int4 at = int4(id, 0);
    return float4(asfloat(SplatRed.Load(at)), asfloat(SplatGreen.Load(at)), asfloat(SplatBlue.Load(at)),
                  asfloat(SplatAlpha.Load(at)));
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void ResolveSplatCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    RWVoxelTreeTexture[id] = SplatTexel(id);
}

[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void ResolveSplatUnormCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    RWVoxelTreeTextureUnorm[id] = SplatTexel(id);
}

// One texel a cell of the hierarchy: the blocking of the point the cell
// holds at its finest level.
[numthreads(TREE_GROUP, TREE_GROUP, TREE_GROUP)]
void OcclusionLevel0PointCacheCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= TargetLevelSize))
        return;
    const uint i = PointCacheHierarchy.Load(int4(id, 0));
    float3 value = float3(0, 0, 0);
    if (i != 0 && i < ReadablePointCount())
    {
        const float3 n = normalize(PointNormal(PointCachePoints[i]));
        value = n * n;
    }
    RWVoxelOcclusionTreeTexture[id] = float4(value, 1.0);
}

// ------------------------------------------------------------------ cones
// All of it in grid texture space: positions through WORLDTOGRIDTRANSFORM,
// directions through its upper 3 x 3 and normalised.

#define DIFFUSE_STEPS 12
#define OCCLUSION_STEPS 20
#define CONE_COUNT 10
#define OCCLUSION_CONES 6
#define ENVIRONMENT_LEVEL 9.0
#define METALLIC_LIMIT 0.99
#define BUFFER_DAMPING 0.95
#define NO_OCTANT_SLOT 0xffffffff

float4x4 WorldToGrid : WORLDTOGRIDTRANSFORM;
float4x4 ViewInverse : VIEWINVERSE;
float4 ConeVectors[CONE_COUNT] : CONEVECTORS;
float Brightness : BRIGHTNESS;
float DiffuseBrightness : DIFFUSEBRIGHTNESS;
float ReflectionBrightness : REFLECTIONBRIGHTNESS;
float EnvmapBrightness : ENVMAPBRIGHTNESS;
float ConeRadius : CONERADIUS;
float RayStartOffset : RAYSTARTOFFSET;
float InvMaxRayDistance : INVMAXRAYDISTANCE;
float MaterialColourBlendAmount : MATERIALCOLOURBLENDAMOUNT;
float MinRoughness : MINROUGHNESS;
float MaxRoughness : MAXROUGHNESS;
uint GlossyConeMaxSteps : GLOSSYCONEMAXSTEPS;
uint MaxRaysPerAxis : MAXRAYSPERAXIS;
uint WorkloadOffset : WORKLOADOFFSET;
uint RenderTargetWidth : RENDERTARGETWIDTH;
uint UsePBGIBuffer : USEPBGIBUFFER;
float3 GridSpaceCameraPosition : GRIDSPACECAMERAPOSITION;

StructuredBuffer<MaterialProperties> RenderedMaterials : RENDEREDMATERIALPARAMETERSBUFFER;
StructuredBuffer<DeferredGBufferSample> SampleRecords : DEFERREDGBUFFER;
StructuredBuffer<uint4> PointRecords : DEFERREDPBGIGBUFFER;
StructuredBuffer<uint> SampleCount : DEFERREDGCOUNTBUFFER;
TextureCube<float4> CubeEnvMap : CUBEENVMAP;
Texture3D<float4> VoxelTreeTexture0 : VOXELTREETEXTURE0;
Texture3D<float4> VoxelTreeTexture1 : VOXELTREETEXTURE1;
Texture3D<float4> VoxelTreeTexture2 : VOXELTREETEXTURE2;
RWStructuredBuffer<uint> RWWorkload : RWWORKLOADBUFFER;
RWStructuredBuffer<uint> RWAxisCounters : RWAXISCOUNTERSBUFFER;
StructuredBuffer<uint> Workload : WORKLOADBUFFER;
StructuredBuffer<uint> AxisCounters : WORKLOADCOUNTBUFFER;

// Everything outside the grid is empty.
SamplerState VoxelConeColourSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = BORDER;
    AddressV = BORDER;
    AddressW = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};
SamplerState VoxelConeSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = BORDER;
    AddressV = BORDER;
    AddressW = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};
SamplerState LinearClampSampler
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

float3 ToGrid(float3 world)
{
    return mul(float4(world, 1.0), WorldToGrid).xyz;
}

float3 DirectionToGrid(float3 world)
{
    const float3 d = mul(float4(world, 0.0), WorldToGrid).xyz;
    const float len = length(d);
    return len > 0.0 ? d / len : float3(0, 0, 1);
}

float ConeRandom(uint seed)
{
    return float(ScreenSpaceHash(seed)) * (1.0 / 2147483648.0);
}

uint PixelSeed(uint2 pixel)
{
    return (pixel.y * RenderTargetWidth + pixel.x) << 5;
}

void TangentFrame(float3 n, out float3 t1, out float3 t2)
{
    const float3 h = abs(n.y) > 0.9 ? float3(0, 0, 1) : float3(0, 1, 0);
    t1 = normalize(cross(n, h));
    t2 = normalize(cross(n, t1));
}

float ConeDiameter(float t, float aperture)
{
    return clamp(t * aperture, MinVoxelDiameter, MaxVoxelDiameter);
}

float ConeLevel(float diameter)
{
    return log2(diameter / MinVoxelDiameter);
}

// Front-to-back composition of `steps` samples of one tree along a cone.
float4 MarchCone(Texture3D<float4> tree, float3 origin, float3 direction, float aperture, float t0, uint steps,
                 float random)
{
    float t = t0;
    float4 sum = float4(0, 0, 0, 0);
    for (uint i = 0; i < steps; ++i)
    {
        const float diameter = ConeDiameter(t, aperture);
        const float level = ConeLevel(diameter);
        const float4 value = tree.SampleLevel(VoxelConeColourSampler, origin + direction * t, level);
        t += diameter * (1.0 + random * level * diameter);
        const float reach = saturate(t * InvMaxRayDistance);
        sum += (1.0 - reach * reach) * value * (1.0 - sum.a);
    }
    return sum;
}

float4 AddToSlot(uint2 packed, float3 light)
{
    float4 lighting = UnpackLightingSample(packed);
    lighting.rgb += light;
    return lighting;
}

// ---- the diffuse bounce of the layer's samples ----------------------------------------

[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, 0);
}

void DiffuseEntry(DeferredTileInfo tile, uint slot, bool ms)
{
    const uint packed = GTileSamples[slot];
    const uint2 pixel = TileEntryPixel(tile, packed);
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(pixel, TileSampleIndex(packed), ms, surface))
        return;
    const MaterialProperties material = Materials[surface.m_materialIndex];
    const float metal = RenderedMaterials[surface.m_materialIndex].m_metallicness;
    if ((material.m_flag & MATERIAL_FLAG_LIT) == 0 || metal >= METALLIC_LIMIT)
        return;
    const float3 p = ToGrid(surface.m_position);
    const float3 n = DirectionToGrid(surface.m_normal);
    const float3 origin = p + n * 0.005;
    float3 t1, t2;
    TangentFrame(n, t1, t2);
    const float random = ConeRandom(PixelSeed(pixel));
    float3 sum = float3(0, 0, 0);
    for (uint k = 0; k < CONE_COUNT; ++k)
    {
        const float4 cone = ConeVectors[k];
        const float3 d = normalize(t1 * cone.x + n * cone.y + t2 * cone.z);
        const float a = max(dot(AxisVector, d), 0.0);
        if (a <= 0.05)
            continue;
        const float aperture = saturate((2.0 - a) * 0.6);
        const float t0 = aperture * RayStartOffset * MinVoxelDiameter;
        sum += MarchCone(VoxelTreeTexture, origin, d, aperture, t0, DIFFUSE_STEPS, random).rgb * min(4.0 * a, 1.0);
    }
    const float3 light = sum * Brightness * DiffuseBrightness * surface.m_albedo * 0.1 * (1.0 - metal);
    GLighting[slot] = PackLightingSample(AddToSlot(GLighting[slot], light));
}

DEFERRED_SAMPLE_PASS(TraceDiffuseRayCS, TraceDiffuseRayCS_1, DiffuseEntry)

// ---- the diffuse bounce of a list of surface samples ----------------------------------

struct BufferSample
{
    float3 position;
    float3 normal;
    float3 albedo;
    float specularWeight;
    uint material;
};

BufferSample ReadBufferSample(uint index)
{
    BufferSample b;
    if (UsePBGIBuffer == 0)
    {
        const DeferredGBufferSample s = SampleRecords[index];
        b.position = s.m_worldPosition;
        b.normal = normalize(s.m_worldNormal);
        b.albedo = UnpackHalf4(s.m_diffuseColour).rgb;
        b.specularWeight = UnpackHalf4(s.m_specularColour).g;
        b.material = s.m_materialIndex;
        return b;
    }
    const uint4 r = PointRecords[index];
    const float3 grid = float3(r.x & 0xffff, r.x >> 16, r.y & 0xffff) * (2.0 / 65535.0) - 1.0;
    b.position = mul(float4(grid, 1.0), ViewInverse).xyz;
    b.material = (r.y >> 16) & 0xff;
    b.albedo = float3(r.z & 0x3ff, (r.z >> 10) & 0x3ff, (r.z >> 20) & 0x3ff) / 1023.0;
    b.normal = normalize(float3(r.w & 0x3ff, (r.w >> 10) & 0x3ff, (r.w >> 20) & 0x3ff) * (2.0 / 1023.0) - 1.0);
    b.specularWeight = Materials[b.material].m_specularColour.y;
    return b;
}

[numthreads(256, 1, 1)]
void TraceDiffuseRayBufferCS(uint3 id : SV_DispatchThreadID)
{
    // The list's own count, never past the buffer.
    if (id.x >= min(SampleCount[0], RenderTargetWidth))
        return;
    const BufferSample b = ReadBufferSample(id.x);
    const float3 p = ToGrid(b.position);
    const float3 n = DirectionToGrid(b.normal);
    const float a = max(dot(AxisVector, n), 0.0);
    float3 bounce = float3(0, 0, 0);
    if (a > 0.05)
    {
        const float aperture = saturate((2.0 - a) * 0.6);
        const float t0 = aperture * RayStartOffset * MinVoxelDiameter;
        bounce = MarchCone(VoxelTreeTexture, p + n * 0.005, n, aperture, t0, DIFFUSE_STEPS, ConeRandom(id.x)).rgb;
    }
    const float metal = RenderedMaterials[b.material].m_metallicness;
    // A list's lighting slots take the layer's lighting binding.
    float4 lighting = UnpackLightingSample(GLighting[id.x]);
    // Every dispatch damps the slot, also where it adds nothing.
    lighting.rgb = (lighting.rgb + bounce * Brightness * DiffuseBrightness * b.albedo *
                                       (1.0 - b.specularWeight * metal)) * BUFFER_DAMPING;
    GLighting[id.x] = PackLightingSample(lighting);
}

// ---- ambient occlusion ------------------------------------------------------------------

static const float2 kOcclusionRing[5] = {float2(0, 0.866), float2(0.8236, 0.2676), float2(0.509, -0.7006),
                                         float2(-0.509, -0.7006), float2(-0.8236, 0.2676)};

void OcclusionEntry(DeferredTileInfo tile, uint slot, bool ms)
{
    const uint packed = GTileSamples[slot];
    const uint2 pixel = TileEntryPixel(tile, packed);
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(pixel, TileSampleIndex(packed), ms, surface))
        return;
    if ((Materials[surface.m_materialIndex].m_flag & MATERIAL_FLAG_LIT) == 0)
        return;
    const float3 p = ToGrid(surface.m_position);
    const float3 n = DirectionToGrid(surface.m_normal);
    const float3 origin = p + n * 0.01;
    float3 t1, t2;
    TangentFrame(n, t1, t2);
    const float random = ConeRandom(PixelSeed(pixel));
    float3 directions[OCCLUSION_CONES];
    directions[0] = n;
    [unroll] for (uint r = 0; r < 5; ++r)
        directions[r + 1] = normalize(0.5 * n + kOcclusionRing[r].x * t1 + kOcclusionRing[r].y * t2);
    float occlusion[OCCLUSION_CONES] = {0, 0, 0, 0, 0, 0};
    // One step schedule serves all six cones.
    float t = ConeRadius * RayStartOffset * MinVoxelDiameter;
    for (uint i = 0; i < OCCLUSION_STEPS; ++i)
    {
        const float diameter = ConeDiameter(t, ConeRadius);
        const float level = ConeLevel(diameter);
        const float at = t;
        t += diameter * (1.0 + random * level * diameter);
        const float reach = saturate(t * InvMaxRayDistance);
        const float falloff = 1.0 - reach * reach;
        [unroll] for (uint c = 0; c < OCCLUSION_CONES; ++c)
        {
            const float3 d = directions[c];
            const float3 blocking = VoxelTreeTexture.SampleLevel(VoxelConeSampler, origin + d * at, level).rgb;
            occlusion[c] += falloff * saturate(dot(blocking, d * d)) * (1.0 - occlusion[c]);
        }
    }
    float3 environment = float3(0, 0, 0);
    [unroll] for (uint c = 0; c < OCCLUSION_CONES; ++c)
        environment += CubeEnvMap.SampleLevel(LinearClampSampler, directions[c], ENVIRONMENT_LEVEL).rgb *
                       EnvmapBrightness * (1.0 - occlusion[c]);
    const float3 e = environment * Brightness * (1.0 / OCCLUSION_CONES);
    const float3 light = e + MaterialColourBlendAmount * (e * surface.m_albedo - e);
    GLighting[slot] = PackLightingSample(AddToSlot(GLighting[slot], light));
}

DEFERRED_SAMPLE_PASS(TraceOcclusionRaysCS, TraceOcclusionRaysCS_1, OcclusionEntry)

// ---- glossy reflection ------------------------------------------------------------------

float GlossyFresnel(float specularity, float3 n, float3 v)
{
    const float f = 1.0 - saturate(dot(n, -v));
    return specularity + (1.0 - specularity) * f * f * f * f;
}

// Materials keep their own metallicness; the G-buffer holds no weight of
// its own for it, so the weight is the material's alone.
float Reflectivity(MaterialProperties material, float3 n, float3 v)
{
    return lerp(GlossyFresnel(material.m_specularity, n, v), 1.0, material.m_metallicness);
}

uint PackWorkloadEntry(uint sampleInTile, uint tileIndex)
{
    return (sampleInTile << 22) | (tileIndex & 0x3fffff);
}

// The octant list slot the entry takes: past the list's end the entry is
// dropped, so that a full octant never spills into the next one's list.
uint OctantSlot(uint octant)
{
    uint slot;
    InterlockedAdd(RWAxisCounters[octant], 1, slot);
    return slot < MaxRaysPerAxis ? octant * MaxRaysPerAxis + slot : NO_OCTANT_SLOT;
}

void PreprocessGlossyEntry(DeferredTileInfo tile, uint tileIndex, uint inTile, bool ms)
{
    const uint slot = tile.m_samplesOffset + inTile;
    const uint packed = GTileSamples[slot];
    const uint2 pixel = TileEntryPixel(tile, packed);
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(pixel, TileSampleIndex(packed), ms, surface))
        return;
    const MaterialProperties material = RenderedMaterials[surface.m_materialIndex];
    const float3 p = ToGrid(surface.m_position);
    float3 n = DirectionToGrid(surface.m_normal);
    const float3 v = normalize(p - GridSpaceCameraPosition);
    if (Reflectivity(material, n, v) <= 0.0001 || (Materials[surface.m_materialIndex].m_flag & MATERIAL_FLAG_REFLECTIONS) == 0)
        return;
    if (dot(v, n) > 0.0)
        n = -n;
    const float3 r = normalize(reflect(v, n));
    const uint octant = (r.x < 0.0 ? 1u : 0u) + (r.y < 0.0 ? 2u : 0u) + (r.z < 0.0 ? 4u : 0u);
    const uint at = OctantSlot(octant);
    if (at != NO_OCTANT_SLOT)
        RWWorkload[at] = PackWorkloadEntry(inTile, tileIndex);
}

// As the shared sample pass, with the tile's index in the layer's list
// kept for the octant entries.
[numthreads(8, 8, 1)]
void PreprocessGlossyRaysCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint listed;
    if (!ActiveTileOfGroup(group, listed))
        return;
    const DeferredTileInfo tile = SampleTileInfos[listed];
    const bool ms = LayerIsMultisampled();
    for (uint j = thread; j < tile.m_samplesCount; j += DEFERRED_TILE_PIXELS)
        PreprocessGlossyEntry(tile, listed, j, ms);
}

[numthreads(8, 8, 1)]
void PreprocessGlossyRaysCS_1(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint listed;
    if (!ActiveTileOfGroup(group, listed))
        return;
    const DeferredTileInfo tile = SampleTileInfos[listed];
    if (thread < tile.m_samplesCount)
        PreprocessGlossyEntry(tile, listed, thread, false);
}

float4 SampleOctantTrees(float3 at, float level, float3 weights)
{
    float4 value = float4(0, 0, 0, 0);
    if (weights.x > 0.0)
        value += weights.x * VoxelTreeTexture0.SampleLevel(VoxelConeColourSampler, at, level);
    if (weights.y > 0.0)
        value += weights.y * VoxelTreeTexture1.SampleLevel(VoxelConeColourSampler, at, level);
    if (weights.z > 0.0)
        value += weights.z * VoxelTreeTexture2.SampleLevel(VoxelConeColourSampler, at, level);
    return value;
}

[numthreads(64, 1, 1)]
void EvaluateGlossyRaysCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= min(AxisCounters[AxisIndex], MaxRaysPerAxis))
        return;
    const uint entry = Workload[WorkloadOffset + id.x];
    const DeferredTileInfo tile = SampleTileInfos[entry & 0x3fffff];
    const uint slot = tile.m_samplesOffset + (entry >> 22);
    const uint packed = GTileSamples[slot];
    const uint2 pixel = TileEntryPixel(tile, packed);
    DeferredSurface surface;
    if (!ReadDeferredSample(pixel, TileSampleIndex(packed), surface))
        return;
    const MaterialProperties material = RenderedMaterials[surface.m_materialIndex];
    const float3 p = ToGrid(surface.m_position);
    const float3 n0 = DirectionToGrid(surface.m_normal);
    const float3 v = normalize(p - GridSpaceCameraPosition);
    const float3 origin = p + n0 * 0.005;
    const float3 n = dot(v, n0) > 0.0 ? -n0 : n0;
    const float3 r = normalize(reflect(v, n));
    const float g = clamp(surface.m_roughness, MinRoughness, MaxRoughness);
    const float aperture = clamp(g, 0.01, 1.0) * ConeRadius;
    const float3 r2 = r * r;
    const float3 weights = float3(r2.x > 0.005 ? min(3.0 * r2.x, 1.0) : 0.0, r2.y > 0.005 ? min(3.0 * r2.y, 1.0) : 0.0,
                                  r2.z > 0.005 ? min(3.0 * r2.z, 1.0) : 0.0);
    const float random = ConeRandom(PixelSeed(pixel));
    float t = aperture * RayStartOffset * 2.0 * MinVoxelDiameter;
    float4 sum = float4(0, 0, 0, 0);
    for (uint i = 0; i < GlossyConeMaxSteps; ++i)
    {
        const float diameter = ConeDiameter(t, aperture);
        const float level = ConeLevel(diameter);
        const float4 value = SampleOctantTrees(origin + r * t, level, weights);
        t += diameter * (1.0 + random * level * diameter);
        const float reach = saturate(t * InvMaxRayDistance);
        sum += (1.0 - reach * reach) * value * (1.0 - sum.a);
    }
    const float3 environment = CubeEnvMap.SampleLevel(LinearClampSampler, r, ENVIRONMENT_LEVEL * g).rgb;
    const float3 reflected =
        (sum.rgb + environment * EnvmapBrightness * (1.0 - sum.a)) * Brightness * ReflectionBrightness;
    const float3 light = reflected * material.m_specularColour.rgb * Reflectivity(material, n0, v);
    GLighting[slot] = PackLightingSample(AddToSlot(GLighting[slot], light));
}

// ---- the voxel view -----------------------------------------------------------------
// One cube of twelve triangles a voxel of level DEBUGMIPLEVEL, made from
// the vertex index alone, in the texel's colour; voxels of no coverage are
// moved out of the view. The occlusion tree reads alpha 1 everywhere, so
// all of its voxels show, the empty ones black.

float4x4 GridToWorld : GRIDTOWORLDTRANSFORM;
float4x4 ViewProjection : VIEWPROJECTION;
int DebugMipLevel : DEBUGMIPLEVEL;

// Corner k of a cube has offset (k & 1, k >> 1 & 1, k >> 2 & 1); two
// triangles a face, clockwise seen from outside: -z, +z, -x, +x, -y, +y.
static const uint kCubeCorners[36] = {0, 2, 3, 0, 3, 1, 5, 7, 6, 5, 6, 4, 4, 6, 2, 4, 2, 0,
                                      1, 3, 7, 1, 7, 5, 1, 5, 4, 1, 4, 0, 2, 6, 7, 2, 7, 3};

struct VoxelViewVertex
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

VoxelViewVertex VisualiseOctreeVS(uint vertex : SV_VertexID)
{
    const uint level = uint(max(DebugMipLevel, 0));
    const uint side = max(GridResolution >> level, 1u);
    const uint index = vertex / 36;
    const uint corner = kCubeCorners[vertex % 36];
    const uint3 voxel = uint3(index % side, (index / side) % side, index / (side * side));
    const float3 at = (float3(voxel) + float3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1)) / float(side);
    const float4 texel = VoxelTreeTexture.Load(int4(voxel, level));
    VoxelViewVertex o;
    const float4 world = mul(float4(at, 1.0), GridToWorld);
    o.position = mul(float4(world.xyz / world.w, 1.0), ViewProjection);
    o.position.z -= 0.0001;
    if (texel.a <= 0.001)
        o.position = float4(0.0, 0.0, -100.0, 1.0);
    o.colour = float4(texel.rgb, 1.0);
    return o;
}

float4 VisualiseOctreePS(VoxelViewVertex v) : SV_Target
{
    return v.colour;
}

BlendState VoxelViewNoBlend
{
    BlendEnable[0] = FALSE;
};
DepthStencilState VoxelViewDepth
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = LESS;
};
RasterizerState VoxelViewBackFaces
{
    CullMode = BACK;
};

technique11 VisualiseOctree
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseOctreeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseOctreePS()));
        SetBlendState(VoxelViewNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelViewDepth, 0);
        SetRasterizerState(VoxelViewBackFaces);
    }
}

#define VOXEL_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

VOXEL_COMPUTE(GenerateVoxelTreeOcclusionLevel0Rendered, OcclusionLevel0RenderedCS)
VOXEL_COMPUTE(GenerateVoxelTreeOcclusion, OcclusionLevelCS)
VOXEL_COMPUTE(GenerateVoxelTreeColourLevel0Rendered, ColourLevel0RenderedCS)
VOXEL_COMPUTE(GenerateVoxelTreeColour, ColourLevelCS)
VOXEL_COMPUTE(GenerateVoxelTreeColourUnorm, ColourLevelUnormCS)
VOXEL_COMPUTE(RenderVoxelTreeColourLevel0PointCache, SplatPointsCS)
VOXEL_COMPUTE(RenderVoxelTreeColourLevel0PointCacheAntialiased, SplatPointsAntialiasedCS)
VOXEL_COMPUTE(ResolvePointCacheSplat, ResolveSplatCS)
VOXEL_COMPUTE(ResolvePointCacheSplatUnorm, ResolveSplatUnormCS)
VOXEL_COMPUTE(GenerateVoxelTreeOcclusionLevel0PointCache, OcclusionLevel0PointCacheCS)
VOXEL_COMPUTE(AnalyseTiles, AnalyseTilesCS)
VOXEL_COMPUTE(TraceDiffuseRay, TraceDiffuseRayCS)
VOXEL_COMPUTE(TraceDiffuseRay_1, TraceDiffuseRayCS_1)
VOXEL_COMPUTE(TraceDiffuseRayBuffer, TraceDiffuseRayBufferCS)
VOXEL_COMPUTE(TraceOcclusionRays, TraceOcclusionRaysCS)
VOXEL_COMPUTE(TraceOcclusionRays_1, TraceOcclusionRaysCS_1)
VOXEL_COMPUTE(PreprocessGlossyRays, PreprocessGlossyRaysCS)
VOXEL_COMPUTE(PreprocessGlossyRays_1, PreprocessGlossyRaysCS_1)
VOXEL_COMPUTE(EvaluateGlossyRays, EvaluateGlossyRaysCS)
