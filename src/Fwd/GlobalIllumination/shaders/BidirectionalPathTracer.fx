// The bidirectional path tracer: one sample per start ray and trace, added
// into a fixed-point accumulation buffer (four uints a location, 8
// fractional bits) with integer atomics, so that sums do not depend on the
// order in which threads finish. Everything is in the triangle octree's
// grid space, the unit cube; every pass walks the octree's brick map.
//
// Passes: the eye-ray dispatch arguments; light rays from the lights, light
// paths filed per voxel and regrouped per voxel; eye paths gathering the
// filed light; skybox paths; hemisphere rays for ambient occlusion and for
// final gathering from the octree's lit cells.

#include "TriangleOctreeDefs.h"
#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"

static const uint kEmpty = 0xffffffffu;
static const float kPi = 3.14159203;
static const float kFixedPoint = 256.0;
// How far a path leaves its hit along the shading normal, and a final
// gather ray its start point (grid units).
static const float kSurfaceOffset = 0.009;
static const float kGatherOffset = 0.005;
static const float kNoHit = 100000000.0;
static const uint kMaxWalkSteps = 250;
static const uint kAmbientNearSteps = 8;
static const uint kAmbientFarSteps = 50;
static const uint kGatherFarSteps = 60;
static const uint kLightPathNodes = 3;
static const uint kEyeGatherHits = 2;
static const uint kSkyboxHitLimit = 8;
static const float kTerminationEnergy = 0.0005;
// Untextured materials (texture index -1) and slices past the array read
// white.
static const uint kColourSlices = 16;

// ---- records ------------------------------------------------------------------

// A start ray (written by the owner) or a light ray (written by the light
// pass), 64 bytes.
struct BidirRay
{
    float3 m_position;
    uint m_outputLocation;
    float3 m_direction;
    uint m_triangleIndex;
    float4 m_colour;
    uint4 m_reprojectIndices;
};

// One stored light-path vertex, 48 bytes; colour and normal as half pairs.
struct PhotonListNode
{
    float3 m_position;
    uint m_next;
    uint2 m_colour16;
    uint2 m_normal;
    float2 m_bary;
    uint m_triIndex;
    uint m_pad;
};

// ---- parameters -------------------------------------------------------------

float4 SceneAmbientColour : SCENEAMBIENTCOLOUR;
uint BaseRandomSeed : BASERANDOMSEED;
uint IterationIndex : ITERATIONINDEX;
uint NumAmbientOcclusionRaysPerPixel : NUMAMBIENTOCCLUSIONRAYSPERPIXEL;
uint NumLightRays : NUMLIGHTRAYS;
float EnvMapBrightness : ENVMAPBRIGHTNESS;
float EmissiveSurfaceIntensityScale : EMISSIVESURFACEINTENSITYSCALE;
float ReprojectWeight : REPROJECTWEIGHT;
float3 EyePosition : EYEPOSITION;

StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
StructuredBuffer<uint> CellTriangleIndexBuffer : CELLTRIANGLEINDEXBUFFER;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> CellTriangleCountTexture : CELLTRIANGLECOUNTTEXTURE;
Texture2D<uint> CellPixelOffsetTexture : CELLPIXELOFFSETTEXTURE;
Texture2DArray ColourTextureArray : COLOURTEXTUREARRAY;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;

StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;

Texture2D<float4> RandomDirectionTexture : RANDOMDIRECTIONTEXTURE;
Texture2D<float2> RandomRaySpreadTexture : RANDOMRAYSPREADTEXTURE;
Texture2D<float> UniformRandomTexture : UNIFORMRANDOMTEXTURE;
TextureCube SkyboxCubeMap : SKYBOXCUBEMAP;
Texture2D<float4> VoxelLitTexture : VOXELLITTEXTURE;
Texture2D<float4> VoxelNormalTexture : VOXELNORMALTEXTURE;

StructuredBuffer<BidirRay> RaySourceInputBuffer : RAYSOURCEINPUTBUFFER;
StructuredBuffer<uint> RayInputCountBuffer : RAYINPUTCOUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER;
// Four words a location: red, green, blue, weight.
RWStructuredBuffer<uint> RWOutputBuffer : RWOUTPUTBUFFER;

RWStructuredBuffer<BidirRay> RWLightRayBuffer : RWLIGHTRAYBUFFER;
StructuredBuffer<BidirRay> LightRayBuffer : BIDIRRAYBUFFER;
RWStructuredBuffer<uint> RWRandomCounterBuffer : RWRANDOMCOUNTERBUFFER;
StructuredBuffer<uint> EmissiveTriangleIndexBuffer : EMISSIVETRIANGLEINDEXBUFFER;
ByteAddressBuffer EmissiveTriangleCountBuffer : EMISSIVETRIANGLECOUNTBUFFER;
RWTexture3D<uint> RWLightPathHitListTexture : RWLIGHTPATHHITLISTTEXTURE;
Texture3D<uint> LightPathHitListTexture : LIGHTPATHHITLISTTEXTURE;
RWStructuredBuffer<PhotonListNode> RWLightPathNodeListBuffer : RWLIGHTPATHNODELISTBUFFER;
StructuredBuffer<PhotonListNode> LightPathNodeListBuffer : LIGHTPATHNODELISTBUFFER;
RWTexture3D<uint2> RWLightPathHitOffsetCountTexture : RWLIGHTPATHHITOFFSETCOUNTTEXTURE;
Texture3D<uint2> LightPathHitOffsetCountTexture : LIGHTPATHHITOFFSETCOUNTTEXTURE;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;

SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; AddressW = CLAMP; };
SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

// ---- random numbers -----------------------------------------------------------

// A number in [0, 1) from the shared counter: every draw takes the next
// counter value and hashes it.
float DrawCounted()
{
    uint value;
    InterlockedAdd(RWRandomCounterBuffer[0], 1u, value);
    return float(IRand(int(value))) * (1.0 / 2147483648.0);
}

uint DrawCountedInteger()
{
    uint value;
    InterlockedAdd(RWRandomCounterBuffer[0], 1u, value);
    return uint(IRand(int(value)));
}

// The basis around a unit axis that the randomised directions use.
void AxisBasis(float3 axis, out float3 u, out float3 v)
{
    float3 a = abs(axis.x) > 0.3 ? float3(0.0, 1.0, 0.0) : float3(1.0, 0.0, 0.0);
    u = normalize(cross(a, axis));
    v = normalize(cross(axis, u));
}

// A direction within a cone about `direction` whose squared sine is at most
// `spread`; `cosine` is the cosine of the draw.
float3 GenerateRandomisedDirectionCosine(float3 direction, float spread, int seed, out float cosine)
{
    float phi = NormalisedRand(seed + 17) * 6.21;
    float r2 = NormalisedRand(seed + 191) * spread;
    float r = sqrt(r2);
    float3 u, v;
    AxisBasis(direction, u, v);
    cosine = sqrt(1.0 - r2);
    return normalize(u * cos(phi) * r + v * sin(phi) * r + direction * cosine);
}

float3 GenerateRandomisedDirection(float3 direction, float spread, int seed)
{
    float cosine;
    return GenerateRandomisedDirectionCosine(direction, spread, seed, cosine);
}

// ---- packing ------------------------------------------------------------------

uint2 PackHalf4(float4 value)
{
    return uint2(f32tof16(value.x) | (f32tof16(value.z) << 16), f32tof16(value.y) | (f32tof16(value.w) << 16));
}

float4 UnpackHalf4(uint2 packed)
{
    return float4(f16tof32(packed.x & 0xffffu), f16tof32(packed.y & 0xffffu), f16tof32(packed.x >> 16),
                  f16tof32(packed.y >> 16));
}

float3 UnpackVertexNormal(uint packed)
{
    return float3(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu) * (2.0 / 255.0) - 1.0;
}

// The output element the sample goes to, or false for a skipped ray or one
// past the buffer.
bool OutputSlot(uint location)
{
    uint count, stride;
    RWOutputBuffer.GetDimensions(count, stride);
    return location < count / 4u;
}

void AddToOutput(uint location, float4 value)
{
    if (!OutputSlot(location))
        return;
    uint4 fixedPoint = uint4(max(value, 0.0) * kFixedPoint);
    uint previous;
    uint word = 4u * location;
    InterlockedAdd(RWOutputBuffer[word], fixedPoint.x, previous);
    InterlockedAdd(RWOutputBuffer[word + 1u], fixedPoint.y, previous);
    InterlockedAdd(RWOutputBuffer[word + 2u], fixedPoint.z, previous);
    InterlockedAdd(RWOutputBuffer[word + 3u], fixedPoint.w, previous);
}

uint ValidRayCount()
{
    return RayInputCountBuffer[0];
}

// ---- materials ----------------------------------------------------------------

MaterialProperties MaterialOf(uint triangleIndex)
{
    MaterialProperties m = (MaterialProperties)0;
    m.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    m.m_roughness = 1.0;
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

float4 SurfaceTexture(MaterialProperties m, TriangleData tri, float2 bary)
{
    if (m.m_textureIndex >= kColourSlices)
        return float4(1.0, 1.0, 1.0, 1.0);
    float2 uv = tri.m_uv0 + (tri.m_uv1 - tri.m_uv0) * bary.x + (tri.m_uv2 - tri.m_uv0) * bary.y;
    return ColourTextureArray.SampleLevel(LinearWrapSampler, float3(uv, m.m_textureIndex), 0.0);
}

// ---- walking the octree -------------------------------------------------------

#include "TriangleOctreeCellWalk.h"

// Marches until a hit; false when the ray leaves the cube or the steps run
// out. On a hit p is the position of the step in which it was found.
bool MarchToHit(inout float3 p, float3 d, uint skip, inout uint steps, out WalkHit hit)
{
    hit.m_distance = kNoHit;
    hit.m_bary = float2(0.0, 0.0);
    hit.m_triangle = kEmpty;
    while (steps < kMaxWalkSteps && InsideGrid(p))
    {
        ++steps;
        if (MarchStep(p, d, skip, false, hit))
            return true;
    }
    return false;
}

// ---- surface interaction ------------------------------------------------------

struct SurfaceSample
{
    float3 m_normal;
    float3 m_direction;
    float3 m_weight;
    float3 m_position;
};

float3 DiffuseDirection(float3 n)
{
    float phi = DrawCounted() * 2.0 * kPi;
    float r2 = DrawCounted();
    float r = sqrt(r2);
    float3 u, v;
    AxisBasis(n, u, v);
    return normalize(u * cos(phi) * r + v * sin(phi) * r + n * sqrt(1.0 - r2));
}

// The specular lobe about the mirror direction: the elevation follows the
// roughness; the azimuth is uniform over the circle without anisotropy and
// squeezed into each quadrant by it.
float3 SpecularDirection(float3 d, float3 n, MaterialProperties m)
{
    float3 r = reflect(d, n);
    float3 a = abs(r.y) < 0.9 ? float3(0.0, 1.0, 0.0) : float3(1.0, 0.0, 0.0);
    float3 u = normalize(cross(a, r));
    float3 v = normalize(cross(r, u));
    float xi = DrawCounted();
    float rho = pow(saturate(m.m_roughness), 8.0);
    float cos2 = xi / max(xi + rho * (1.0 - xi), 1e-20);
    float cosTheta = sqrt(saturate(cos2));
    float sinTheta = sqrt(saturate(1.0 - cos2));
    float quadrantDraw = DrawCounted() * 4.0;
    float quadrant = floor(quadrantDraw);
    float squeeze = 1.0 - abs(m.m_specularAnisotrophy);
    float phi = (quadrant + (quadrantDraw - quadrant) * squeeze) * (0.5 * kPi);
    if (m.m_specularAnisotrophy > 0.0)
        phi += 0.5 * kPi;
    return normalize(r * cosTheta + u * sinTheta * cos(phi) + v * sinTheta * sin(phi));
}

// The lobe choice: diffuse when metallicness + 0.04 is below the draw.
float3 SampleLobe(float3 d, float3 n, MaterialProperties m)
{
    if (m.m_metallicness + 0.04 < DrawCounted())
        return DiffuseDirection(n);
    return SpecularDirection(d, n, m);
}

float3 SurfaceWeight(float3 d, float3 l, float3 n, MaterialProperties m, float4 texel)
{
    float3 albedo = m.m_colour.rgb * texel.rgb;
    float4 specular = m.m_specularColour * texel;
    float s = 0.3333 * (specular.x + specular.y + specular.z + specular.w);
    float3 h = normalize(l - d);
    // A perfectly smooth surface keeps a sliver of roughness so that the
    // distribution stays finite.
    float a = max(m.m_roughness * m.m_roughness, 0.001);
    float a2 = a * a;
    float nh = max(dot(n, h), 0.0);
    float denominator = nh * nh * (a2 - 1.0) + 1.0;
    float distribution = a2 / (kPi * denominator * denominator);
    float nl = dot(n, l);
    float nv = dot(n, -d);
    float visibility = 1.0 / max((nl + sqrt(a2 + (1.0 - a2) * nl * nl)) * (nv + sqrt(a2 + (1.0 - a2) * nv * nv)), 1e-6);
    float fresnel = m.m_specularity + (1.0 - m.m_specularity) * pow(1.0 - saturate(dot(-d, h)), 5.0);
    float specularTerm = distribution * fresnel * visibility;
    return albedo * (1.0 - specularTerm * s) + specularTerm * s;
}

SurfaceSample Interact(float3 p, float3 d, WalkHit hit)
{
    SurfaceSample s;
    TriangleData tri = TriangleBuffer[hit.m_triangle];
    float3 h = p + d * hit.m_distance;
    float2 b = hit.m_bary;
    float3 n0 = UnpackVertexNormal(tri.m_normal0);
    float3 n = normalize(n0 + (UnpackVertexNormal(tri.m_normal1) - n0) * b.x +
                         (UnpackVertexNormal(tri.m_normal2) - n0) * b.y);
    if (dot(n, -d) < 0.0)
        n = -n;
    MaterialProperties m = MaterialOf(hit.m_triangle);
    s.m_normal = n;
    s.m_direction = SampleLobe(d, n, m);
    s.m_weight = SurfaceWeight(d, s.m_direction, n, m, SurfaceTexture(m, tri, b));
    s.m_position = h + kSurfaceOffset * n;
    return s;
}

// ---- dispatch arguments -------------------------------------------------------

[numthreads(1, 1, 1)]
void GenerateEyeRayDispatchDrawCallCS()
{
    uint count = ValidRayCount();
    RWDrawCallBuffer[0] = (count + 63u) / 64u;
    RWDrawCallBuffer[1] = 1u;
    RWDrawCallBuffer[2] = 1u;
    RWDrawCallBuffer[3] = 0u;
}

// ---- light paths --------------------------------------------------------------

uint LightSlotCount()
{
    return m_numLights + EmissiveTriangleCountBuffer.Load(0);
}

[numthreads(64, 1, 1)]
void BidirGenerateLightRaysCS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    uint slots = LightSlotCount();
    if (t >= NumLightRays || slots == 0u)
        return;
    int s = int(11u * t + BaseRandomSeed);
    uint slot = t % slots;
    float3 a = float3(DrawCounted(), DrawCounted(), DrawCounted()) * 2.0 - 1.0;
    float3 b = float3(DrawCounted(), DrawCounted(), DrawCounted()) * 2.0 - 1.0;
    BidirRay ray;
    ray.m_position = float3(0.0, 0.0, 0.0);
    ray.m_direction = float3(0.0, 1.0, 0.0);
    ray.m_colour = float4(0.0, 0.0, 0.0, 0.0);
    if (slot < m_numLights)
    {
        DeferredLight light = m_lights[slot];
        float3 unitB = normalize(b);
        if (light.m_lightType == 1u)
        {
            ray.m_position = light.m_position + 0.01 * a;
            ray.m_direction = unitB;
        }
        else if (light.m_lightType == 2u)
        {
            ray.m_position = light.m_position + 0.01 * b;
            ray.m_direction = GenerateRandomisedDirection(light.m_direction, 0.3, s);
        }
        else if (light.m_areaLightType == 0u)
        {
            ray.m_position = light.m_position + normalize(a) * light.m_areaLightScale;
            ray.m_direction = unitB;
        }
        else
        {
            ray.m_position = light.m_position + a * light.m_areaLightScale;
            ray.m_direction = GenerateRandomisedDirection(light.m_direction, 0.3, s);
        }
        ray.m_colour = light.m_colour * float(slots);
    }
    ray.m_outputLocation = t;
    ray.m_triangleIndex = slot;
    ray.m_reprojectIndices = uint4(kEmpty, kEmpty, kEmpty, kEmpty);
    RWLightRayBuffer[t] = ray;
}

[numthreads(64, 1, 1)]
void BidirTraceLightPaths2CS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= NumLightRays)
        return;
    BidirRay ray = LightRayBuffer[t];
    float3 p = ray.m_position;
    float3 d = ray.m_direction;
    float3 throughput = ray.m_colour.rgb;
    if (all(throughput <= 0.0))
        return;
    uint nodeCapacity, nodeStride;
    RWLightPathNodeListBuffer.GetDimensions(nodeCapacity, nodeStride);
    uint last = kEmpty;
    uint steps = 0;
    for (uint stored = 0; stored < kLightPathNodes; ++stored)
    {
        WalkHit hit;
        if (!MarchToHit(p, d, last, steps, hit))
            return;
        SurfaceSample s = Interact(p, d, hit);
        uint node = RWLightPathNodeListBuffer.IncrementCounter();
        if (node < nodeCapacity)
        {
            uint previous;
            InterlockedExchange(RWLightPathHitListTexture[VoxelOf(p)], node, previous);
            PhotonListNode record;
            record.m_position = p;
            record.m_next = previous;
            record.m_colour16 = PackHalf4(float4(throughput, 1.0));
            record.m_normal = PackHalf4(float4(s.m_normal, 0.0));
            record.m_bary = hit.m_bary;
            record.m_triIndex = hit.m_triangle;
            record.m_pad = 0u;
            RWLightPathNodeListBuffer[node] = record;
        }
        throughput *= s.m_weight;
        p = s.m_position;
        d = s.m_direction;
        last = hit.m_triangle;
    }
}

[numthreads(4, 4, 4)]
void ExpandLightPathHitListCS(uint3 voxel : SV_DispatchThreadID)
{
    if (any(voxel >= VoxelResolution))
        return;
    uint capacity, stride;
    RWLightPathNodeListBuffer.GetDimensions(capacity, stride);
    uint head = LightPathHitListTexture.Load(int4(voxel, 0));
    uint count = 0;
    for (uint node = head; node != kEmpty && node < capacity && count < capacity; ++count)
        node = LightPathNodeListBuffer[node].m_next;
    uint first = 0;
    if (count > 0u)
        InterlockedAdd(RWCounterBuffer[0], count, first);
    count = first < capacity ? min(count, capacity - first) : 0u;
    RWLightPathHitOffsetCountTexture[voxel] = uint2(first, count);
    uint node = head;
    for (uint i = 0; i < count; ++i)
    {
        PhotonListNode record = LightPathNodeListBuffer[node];
        RWLightPathNodeListBuffer[first + i] = record;
        node = record.m_next;
    }
}

// ---- eye paths ----------------------------------------------------------------

// The first direction from a start ray: the start triangle's material picks
// the lobe about the ray's normal; a specular bounce mirrors the view from
// the camera.
float3 FirstDirection(BidirRay ray)
{
    MaterialProperties m = MaterialOf(ray.m_triangleIndex);
    if (ray.m_triangleIndex == kEmpty)
    {
        m.m_metallicness = 0.0;
        m.m_roughness = 0.0;
        m.m_specularAnisotrophy = 0.0;
    }
    float3 n = ray.m_direction;
    float3 eye = mul(float4(EyePosition, 1.0), WorldToGridTransform).xyz;
    float3 view = ray.m_position - eye;
    view = dot(view, view) > 0.0 ? normalize(view) : -n;
    if (m.m_metallicness + 0.04 < DrawCounted())
        return DiffuseDirection(n);
    if (dot(n, -view) < 0.0)
        n = -n;
    return SpecularDirection(view, n, m);
}

bool Exhausted(float3 throughput, float alpha)
{
    return 0.333 * (throughput.r + throughput.g + throughput.b + alpha) < kTerminationEnergy;
}

[numthreads(64, 1, 1)]
void BidirTraceEyePathsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ValidRayCount())
        return;
    BidirRay ray = RaySourceInputBuffer[id.x];
    if (!OutputSlot(ray.m_outputLocation))
        return;
    float3 throughput = ray.m_colour.rgb;
    float alpha = ray.m_colour.a;
    float3 radiance = float3(0.0, 0.0, 0.0);
    float hits = 0.0;
    float3 p = ray.m_position;
    float3 d = FirstDirection(ray);
    uint last = ray.m_triangleIndex;
    uint steps = 0;
    for (uint bounce = 0; bounce < kEyeGatherHits; ++bounce)
    {
        WalkHit hit;
        if (!MarchToHit(p, d, last, steps, hit))
            break;
        SurfaceSample s = Interact(p, d, hit);
        uint2 list = LightPathHitOffsetCountTexture.Load(int4(VoxelOf(p), 0));
        float3 contribution = float3(0.0, 0.0, 0.0);
        if (list.y > 0u)
        {
            PhotonListNode node = LightPathNodeListBuffer[list.x + DrawCountedInteger() % list.y];
            float3 normal = UnpackHalf4(node.m_normal).xyz;
            contribution = UnpackHalf4(node.m_colour16).rgb * saturate(100.0 * dot(normal, -d)) * float(list.y) / 3000.0;
        }
        radiance += throughput * contribution * s.m_weight;
        hits += 1.0;
        throughput *= s.m_weight;
        p = s.m_position;
        d = s.m_direction;
        last = hit.m_triangle;
        if (Exhausted(throughput, alpha))
            break;
    }
    AddToOutput(ray.m_outputLocation, float4(radiance, hits));
}

[numthreads(64, 1, 1)]
void BidirTraceEyeToSkyboxPathsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ValidRayCount())
        return;
    BidirRay ray = RaySourceInputBuffer[id.x];
    if (!OutputSlot(ray.m_outputLocation))
        return;
    float3 throughput = ray.m_colour.rgb;
    float alpha = ray.m_colour.a;
    float3 p = ray.m_position;
    float3 d = FirstDirection(ray);
    uint last = ray.m_triangleIndex;
    uint steps = 0;
    for (uint hitCounter = 1; hitCounter < kSkyboxHitLimit; ++hitCounter)
    {
        WalkHit hit;
        if (!MarchToHit(p, d, last, steps, hit))
            break;
        SurfaceSample s = Interact(p, d, hit);
        throughput *= s.m_weight;
        p = s.m_position;
        d = s.m_direction;
        last = hit.m_triangle;
        if (Exhausted(throughput, alpha))
            break;
    }
    float3 sky = SkyboxCubeMap.SampleLevel(LinearClampSampler, d, 3.0).rgb * EnvMapBrightness;
    AddToOutput(ray.m_outputLocation, float4(throughput * sky, 1.0));
}

// ---- hemisphere rays ----------------------------------------------------------

struct HemisphereBasis
{
    float3 m_axis;
    float3 m_u;
    float3 m_v;
    float m_cosine;
};

HemisphereBasis JitteredHemisphere(float3 normal, int seed)
{
    HemisphereBasis b;
    b.m_axis = GenerateRandomisedDirectionCosine(normal, 0.1, seed, b.m_cosine);
    AxisBasis(b.m_axis, b.m_u, b.m_v);
    return b;
}

float3 HemisphereDirection(HemisphereBasis b, uint2 texel)
{
    float4 xy = RandomDirectionTexture.Load(int3(texel & 15u, 0));
    return normalize(b.m_u * xy.x + b.m_v * xy.y + b.m_axis * b.m_cosine);
}

// Whether the ray is blocked: exact tests against front-facing triangles
// for the first steps, then any occupied fine cell.
bool Occluded(float3 p, float3 d, uint skip)
{
    uint step = 0;
    for (; step < kAmbientNearSteps && InsideGrid(p); ++step)
    {
        WalkHit hit;
        if (MarchStep(p, d, skip, true, hit))
            return true;
    }
    for (; step < kAmbientFarSteps && InsideGrid(p); ++step)
    {
        uint brick = BrickIndexTexture.Load(int4(VoxelOf(p), 0));
        float3 voxels = float3(VoxelResolution);
        if (brick == kEmpty)
        {
            AdvanceToBoundary(p, d, voxels);
            continue;
        }
        if (CellTriangleCountTexture.Load(int3(CellTexelAt(p, brick), 0)) > 0u)
            return true;
        AdvanceToBoundary(p, d, voxels * float(BrickSize));
    }
    return false;
}

[numthreads(64, 1, 1)]
void BidirTraceAmbientOcclusionCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= ValidRayCount())
        return;
    BidirRay ray = RaySourceInputBuffer[id.x];
    if (!OutputSlot(ray.m_outputLocation))
        return;
    // The directions are drawn for the output slot the ray is for, not for
    // its place in the ray list: rays are appended in whatever order the
    // device runs their threads, and the same rays must trace the same
    // directions in every run. For a list in slot order the two agree.
    const uint key = ray.m_outputLocation;
    int s = int(key + BaseRandomSeed);
    HemisphereBasis basis = JitteredHemisphere(ray.m_direction, 7 * s);
    uint h = uint(IRand(int(key / 64u + BaseRandomSeed))) & 127u;
    const uint lane = key & 63u;
    uint2 base = uint2((lane & 7u) + (BaseRandomSeed & 15u) + h, (lane >> 3) + (BaseRandomSeed >> 4) + h);
    float unoccluded = 0.0;
    for (uint k = 0; k < NumAmbientOcclusionRaysPerPixel; ++k)
    {
        float3 dir = HemisphereDirection(basis, base + 3u * k);
        dir = GenerateRandomisedDirection(dir, 0.05, 7 * s + int(k) + 1);
        if (!Occluded(ray.m_position, dir, ray.m_triangleIndex))
            unoccluded += 1.0;
    }
    AddToOutput(ray.m_outputLocation,
                float4(unoccluded, unoccluded, unoccluded, float(NumAmbientOcclusionRaysPerPixel)));
}

// The lit colour of the cell at p, facing the ray.
float3 LitCell(float3 p, uint brick, float3 dir)
{
    uint pixel = CellPixelOffsetTexture.Load(int3(CellTexelAt(p, brick), 0));
    int3 texel = int3(pixel & 0xffffu, pixel >> 16, 0);
    float3 normal = normalize(2.0 * VoxelNormalTexture.Load(texel).xyz - 1.0);
    return VoxelLitTexture.Load(texel).rgb * saturate(dot(normal, -dir));
}

float3 GatherRay(float3 p, float3 d, uint skip)
{
    uint step = 0;
    float3 voxels = float3(VoxelResolution);
    for (; step < kAmbientNearSteps && InsideGrid(p); ++step)
    {
        uint brick = BrickIndexTexture.Load(int4(VoxelOf(p), 0));
        WalkHit hit;
        float3 start = p;
        if (MarchStep(p, d, skip, false, hit))
            return LitCell(start, brick, d);
    }
    for (; step < kGatherFarSteps && InsideGrid(p); ++step)
    {
        uint brick = BrickIndexTexture.Load(int4(VoxelOf(p), 0));
        if (brick == kEmpty)
        {
            AdvanceToBoundary(p, d, voxels);
            continue;
        }
        if (CellTriangleCountTexture.Load(int3(CellTexelAt(p, brick), 0)) > 0u)
            return LitCell(p, brick, d);
        AdvanceToBoundary(p, d, voxels * float(BrickSize));
    }
    return float3(0.0, 0.0, 0.0);
}

[numthreads(64, 1, 1)]
void BidirTraceFinalGatherCS(uint3 id : SV_DispatchThreadID, uint q : SV_GroupIndex)
{
    if (id.x >= ValidRayCount())
        return;
    BidirRay ray = RaySourceInputBuffer[id.x];
    if (!OutputSlot(ray.m_outputLocation))
        return;
    int s = int(id.x + BaseRandomSeed);
    HemisphereBasis basis = JitteredHemisphere(ray.m_direction, 7 * s);
    uint iteration = 819u * IterationIndex;
    uint2 base = uint2((q & 7u) + (iteration & 15u), (q >> 3) + (iteration >> 4));
    float3 origin = ray.m_position + kGatherOffset * basis.m_axis;
    float3 sum = float3(0.0, 0.0, 0.0);
    for (uint k = 0; k < NumAmbientOcclusionRaysPerPixel; ++k)
        sum += GatherRay(origin, HemisphereDirection(basis, base + 3u * k), ray.m_triangleIndex);
    AddToOutput(ray.m_outputLocation, float4(sum, 1.0 + float(NumAmbientOcclusionRaysPerPixel)));
}

// ---- techniques ---------------------------------------------------------------

technique11 GenerateEyeRayDispatchDrawCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateEyeRayDispatchDrawCallCS())); }
}

technique11 BidirGenerateLightRays
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, BidirGenerateLightRaysCS())); }
}

technique11 BidirTraceLightPaths2
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, BidirTraceLightPaths2CS())); }
}

technique11 ExpandLightPathHitList
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ExpandLightPathHitListCS())); }
}

technique11 BidirTraceEyePaths
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, BidirTraceEyePathsCS())); }
}

technique11 BidirTraceEyeToSkyboxPaths
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, BidirTraceEyeToSkyboxPathsCS())); }
}

technique11 BidirTraceAmbientOcclusion
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, BidirTraceAmbientOcclusionCS())); }
}

technique11 BidirTraceFinalGather
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, BidirTraceFinalGatherCS())); }
}
