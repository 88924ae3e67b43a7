// Glass through the triangle octree. "AnalyseScreen" lists the refractive
// and the reflective pixels of a deferred layer; the two trace passes run
// one thread per listed pixel (indirect dispatches sized from the lists'
// counts) and march rays through the octree's bricks and cells in grid
// space, shading every surface they hit; "CompositeGlass" puts the traced
// colour over the layer's composite image and "CopyToScreen" hands the
// result to a target of the layer's format.

#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "ShaderSharedStructures.h"
#include "TriangleOctreeDefs.h"
#include "ActiveTileDispatch.h"

// ---- the layer -------------------------------------------------------------------

Texture2D<float> GlassDepth : DEPTHBUFFER;
Texture2D<float4> GlassNormal : NORMALBUFFER;
Texture2D<float4> GlassSpecular : SPECULARBUFFER;
Texture2D<float4> GlassComposite : COMPOSITEBUFFER;
Texture2DMS<float> GlassDepthMS : DEPTHBUFFERMS;
Texture2DMS<float4> GlassNormalMS : NORMALBUFFERMS;
Texture2DMS<float4> GlassSpecularMS : SPECULARBUFFERMS;
Texture2DMS<float4> GlassCompositeMS : COMPOSITEBUFFERMS;
uint GlassLayerSamples : RENDERLAYERNUMMULTISAMPLES;
StructuredBuffer<MaterialProperties> GlassMaterials : MATERIALPARAMETERSBUFFER;
StructuredBuffer<MaterialProperties> TriangleMaterials : TRIANGLEMATERIALPARAMETERSBUFFER;

float4x4 GlassViewInverse : VIEWINVERSE;
float4 GlassBackProjection : CAMERABACKPROJECT;
float2 GlassInverseProjectionScale : INVERSEPROJECTIONSCALE;
// The layer's size: the pixel lists, the outputs and the clip positions
// are laid out over it.
uint2 GlassTargetSize : GLASSTARGETSIZE;

// ---- the node's parameters -------------------------------------------------------------

float RayJitterAmount : RAYJITTERAMOUNT = 0.0;
uint BaseRandomSeed : BASERANDOMSEED = 0;
float EnvmapBrightness : ENVMAPBRIGHTNESS = 0.0;
uint SkyboxPresent : SKYBOXPRESENT = 0;
TextureCube<float4> SkyboxCubemap : SKYBOXCUBEMAP;
float GlassRefractionIndex : GLASSREFRACTIONINDEX = 1.2;
float ChromaticAberation : CHROMATICABERATION = 0.0;
float4 SceneAmbientColour : SCENEAMBIENTCOLOUR;

// ---- the octree ----------------------------------------------------------------------

StructuredBuffer<TriangleData> GlassTriangles : TRIANGLEBUFFER;
StructuredBuffer<uint> GlassCellTriangles : CELLTRIANGLEINDEXBUFFER;
Texture3D<uint> GlassBrickIndex : BRICKINDEXTEXTURE;
Texture2D<uint> GlassCellOffsets : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> GlassCellCounts : CELLTRIANGLECOUNTTEXTURE;
Texture2DArray GlassColourTextures : COLOURTEXTUREARRAY;
float4x4 GlassWorldToGrid : WORLDTOGRIDTRANSFORM;
uint3 GlassVoxelResolution : VOXELRESOLUTION;
uint GlassBrickSize : BRICKSIZE;

// ---- lists and outputs -----------------------------------------------------------------

AppendStructuredBuffer<uint2> RWRefractionPixels : RWREFRACTIONPIXELBUFFER;
AppendStructuredBuffer<uint2> RWReflectionPixels : RWREFLECTIONPIXELBUFFER;
StructuredBuffer<uint2> RefractionPixels : REFRACTIONPIXELBUFFER;
StructuredBuffer<uint2> ReflectionPixels : REFLECTIONPIXELBUFFER;
ByteAddressBuffer PixelCount : COUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCall : RWDRAWCALLBUFFER;
RWStructuredBuffer<uint2> RWOutput : RWOUTPUTBUFFER;
StructuredBuffer<uint2> ReflectionOutput : REFLECTIONOUTPUTBUFFER;
StructuredBuffer<uint2> RefractionOutput : REFRACTIONOUTPUTBUFFER;
Texture2D<float4> ResultTarget : RESULTTARGET;

SamplerState GlassLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState GlassLinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; AddressW = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

static const uint kGlassEmpty = 0xffffffffu;
static const uint kColourSlices = 16;
static const uint kReflectionSteps = 400;
static const uint kRefractionSteps = 600;
static const uint kReflectionHits = 4;
static const uint kRefractionHits = 12;
static const float kFarHit = 100000000.0;
static const float kBoundaryStep = 0.00005;

// ---- the layer's samples --------------------------------------------------------------------

// Sample 0 of the G-buffer, from the single-sample views when the layer has
// one sample and from the multisample views otherwise.
float LayerDepth(int2 p)
{
    return GlassLayerSamples <= 1 ? GlassDepth.Load(int3(p, 0)) : GlassDepthMS.Load(p, 0);
}

float4 LayerNormal(int2 p)
{
    return GlassLayerSamples <= 1 ? GlassNormal.Load(int3(p, 0)) : GlassNormalMS.Load(p, 0);
}

float4 LayerSpecular(int2 p)
{
    return GlassLayerSamples <= 1 ? GlassSpecular.Load(int3(p, 0)) : GlassSpecularMS.Load(p, 0);
}

float4 LayerComposite(int2 p)
{
    return GlassLayerSamples <= 1 ? GlassComposite.Load(int3(p, 0)) : GlassCompositeMS.Load(p, 0);
}

// The G-buffer keeps the raw frame material index in the normal's w.
uint LayerMaterialIndex(float4 normal)
{
    return uint(max(normal.w, 0.0) + 0.05);
}

float LinearDepth(float depth)
{
    return GlassBackProjection.y / (depth - GlassBackProjection.x);
}

float3 CameraPosition()
{
    return GlassViewInverse[3].xyz;
}

float3 ToGridPoint(float3 p)
{
    return mul(float4(p, 1.0), GlassWorldToGrid).xyz;
}

float3 ToGridDirection(float3 d)
{
    float4 g = mul(float4(d, 0.0), GlassWorldToGrid);
    float len = length(g);
    return len > 0.0 ? g.xyz / len : float3(0.0, 0.0, 1.0);
}

// The primary point of a listed pixel: its clip position, moved by the
// hashed jitter while frames accumulate, at the pixel's own depth.
float3 PrimaryPoint(uint2 pixel)
{
    float2 size = float2(GlassTargetSize);
    float h1 = float(ScreenSpaceHash(12381u * pixel.x + 85171u * pixel.y + BaseRandomSeed));
    float h2 = float(ScreenSpaceHash(12381u * pixel.y + 85171u * pixel.x + BaseRandomSeed));
    float2 clip = float2(2.0 * pixel.x / size.x - 1.0 + h1 * RayJitterAmount / (2147483648.0 * size.x),
                         -(2.0 * pixel.y / size.y - 1.0) + h2 * RayJitterAmount / (2147483648.0 * size.y));
    float z = LinearDepth(LayerDepth(int2(pixel)));
    float3 view = float3(clip * GlassInverseProjectionScale * z, z);
    return mul(float4(view, 1.0), GlassViewInverse).xyz;
}

// Four half floats in two words: red and blue, then green and alpha.
uint2 PackResult(float3 c)
{
    return uint2(f32tof16(c.r) | (f32tof16(c.b) << 16), f32tof16(c.g) | (f32tof16(1.0) << 16));
}

float3 UnpackResult(uint2 w)
{
    return float3(f16tof32(w.x & 0xffffu), f16tof32(w.y & 0xffffu), f16tof32(w.x >> 16));
}

// ---- AnalyseScreen -----------------------------------------------------------------------------

[numthreads(8, 8, 1)]
void AnalyseScreenCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= GlassTargetSize.x || id.y >= GlassTargetSize.y)
        return;
    int2 p = int2(id.xy);
    if (!(LayerDepth(p) < 1.0))
        return;
    uint flags = GlassMaterials[LayerMaterialIndex(LayerNormal(p))].m_flag;
    if ((flags & MATERIAL_FLAG_REFRACTIONS) != 0)
        RWRefractionPixels.Append(id.xy);
    if ((flags & MATERIAL_FLAG_REFLECTIONS) != 0)
        RWReflectionPixels.Append(id.xy);
}

[numthreads(1, 1, 1)]
void GenerateDispatchDrawCallCS()
{
    uint count = PixelCount.Load(0);
    RWDrawCall[0] = (count + 63u) / 64u;
    RWDrawCall[1] = 1u;
    RWDrawCall[2] = 1u;
    RWDrawCall[3] = 0u;
}

// ---- the march ---------------------------------------------------------------------------------

struct OctreeHitRecord
{
    float t;
    float2 uv;
    uint triangleIndex;
};

// Möller-Trumbore; false when the ray runs parallel to the triangle.
bool IntersectTriangle(float3 p, float3 d, float3 a, float3 b, float3 c, out float t, out float2 uv)
{
    float3 e1 = b - a;
    float3 e2 = c - a;
    float3 pv = cross(d, e2);
    float det = dot(e1, pv);
    t = 0.0;
    uv = float2(0.0, 0.0);
    if (abs(det) < 1e-20)
        return false;
    float inv = 1.0 / det;
    float3 tv = p - a;
    uv.x = dot(tv, pv) * inv;
    float3 qv = cross(tv, e1);
    uv.y = dot(d, qv) * inv;
    t = dot(e2, qv) * inv;
    return true;
}

// The nearest triangle of the cell that faces the ray, at any distance
// along it; triangleIndex is 0xffffffff when the cell has none.
OctreeHitRecord NearestInCell(int2 texel, float3 p, float3 d)
{
    OctreeHitRecord hit;
    hit.t = kFarHit;
    hit.uv = float2(0.0, 0.0);
    hit.triangleIndex = kGlassEmpty;
    uint offset = GlassCellOffsets.Load(int3(texel, 0));
    uint count = GlassCellCounts.Load(int3(texel, 0));
    for (uint i = 0; i < count; ++i)
    {
        uint index = GlassCellTriangles[offset + i];
        // An empty slot reads the first record and is then ignored, so no
        // read leaves the buffer and no value is left unset.
        TriangleData tri = GlassTriangles[index != kGlassEmpty ? index : 0u];
        float t = kFarHit;
        float2 uv = float2(0.0, 0.0);
        bool crosses = index != kGlassEmpty && IntersectTriangle(p, d, tri.m_v0, tri.m_v1, tri.m_v2, t, uv);
        float3 face = normalize(cross(tri.m_v1 - tri.m_v0, tri.m_v2 - tri.m_v0));
        if (crosses && uv.x >= 0.0 && uv.y >= 0.0 && uv.x <= 1.0 && uv.x + uv.y <= 1.0 && t >= 0.0 && t < hit.t &&
            dot(face, d) < 0.0)
        {
            hit.t = t;
            hit.uv = uv;
            hit.triangleIndex = index;
        }
    }
    return hit;
}

bool InsideGrid(float3 p)
{
    return all(p >= 0.0) && all(p < 1.0);
}

// The march, one move at a time: the nearest hit among the triangles of the
// cell at p (nothing in an empty brick), and the scale of the box p sits
// in: cells per axis in an occupied brick, bricks per axis in an empty one.
OctreeHitRecord CellHit(float3 p, float3 d, out float n)
{
    float nb = float(GlassVoxelResolution.x);
    float nc = nb * float(GlassBrickSize);
    uint entry = GlassBrickIndex.Load(int4(int3(p * nb), 0));
    n = entry == kGlassEmpty ? nb : nc;
    uint3 cell = uint3(p * nc) & (GlassBrickSize - 1u);
    int2 texel = int2((entry & 0xffffu) + cell.x + 4u * cell.z, (entry >> 16) + cell.y);
    if (entry == kGlassEmpty)
    {
        OctreeHitRecord none;
        none.t = kFarHit;
        none.uv = float2(0.0, 0.0);
        none.triangleIndex = kGlassEmpty;
        return none;
    }
    return NearestInCell(texel, p, d);
}

// p moved to just past the next boundary of its box of scale n.
float3 StepAcross(float3 p, float3 d, float n)
{
    float3 f = frac(p * n);
    // An axis the ray does not move along never bounds the move: on a box
    // face (f = 0) it would otherwise pin the move to the boundary step.
    float3 across = d > 0.0 ? (1.0 - f) / (n * d) : (d < 0.0 ? f / (n * -d) : float3(kFarHit, kFarHit, kFarHit));
    return p + d * (min(across.x, min(across.y, across.z)) + kBoundaryStep);
}

// ---- hit shading -------------------------------------------------------------------------------

float3 UnpackByteTriple(uint packed)
{
    return float3(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu) / 255.0;
}

float3 Interpolate3(float3 a, float3 b, float3 c, float2 uv)
{
    return a + (b - a) * uv.x + (c - a) * uv.y;
}

struct HitSurface
{
    float3 position;
    float3 normal;
    float4 albedo;
    float fresnel;
    float3 environment;
    float3 shaded;
    MaterialProperties material;
};

float3 SampleSky(float3 direction, float lod)
{
    if (SkyboxPresent == 0)
        return float3(0.0, 0.0, 0.0);
    return SkyboxCubemap.SampleLevel(GlassLinearClamp, direction, lod).rgb;
}

// The omni lights of the frame at a grid-space point. Lights whose inner
// and outer distances are equal switch off at the outer distance.
float3 LightAt(float3 position, float3 normal)
{
    float3 total = float3(0.0, 0.0, 0.0);
    uint count = min(m_numLights, kMaxDeferredLights);
    for (uint i = 0; i < count; ++i)
    {
        DeferredLight light = m_lights[i];
        float3 toLight = light.m_position - position;
        float distance = length(toLight);
        float3 l = distance > 0.0 ? toLight / distance : float3(0.0, 0.0, 0.0);
        float range = light.m_attenuationOuter - light.m_attenuationInner;
        float s = range > 0.0 ? saturate((distance - light.m_attenuationInner) / range)
                              : (distance >= light.m_attenuationOuter ? 1.0 : 0.0);
        total += saturate(dot(normal, l)) * light.m_colour.rgb * (1.0 - s * s * (3.0 - 2.0 * s));
    }
    return total;
}

float4 SurfaceAlbedo(TriangleData tri, float2 uv, MaterialProperties m)
{
    float2 coordinate = tri.m_uv0 + (tri.m_uv1 - tri.m_uv0) * uv.x + (tri.m_uv2 - tri.m_uv0) * uv.y;
    // A material without a texture (index -1) or past the array's slices
    // reads white.
    float4 texel = float4(1.0, 1.0, 1.0, 1.0);
    if (m.m_textureIndex < kColourSlices)
        texel = GlassColourTextures.SampleLevel(GlassLinearWrap, float3(coordinate, m.m_textureIndex), 0.0);
    float3 vertex = Interpolate3(UnpackByteTriple(tri.m_colour0), UnpackByteTriple(tri.m_colour1),
                                 UnpackByteTriple(tri.m_colour2), uv);
    return texel * float4(vertex, 1.0) * m.m_colour;
}

HitSurface ShadeHit(float3 p, float3 d, OctreeHitRecord hit, float3 eyeGrid, float lodBias)
{
    TriangleData tri = GlassTriangles[hit.triangleIndex];
    HitSurface s;
    s.position = p + hit.t * d;
    float3 n = Interpolate3(UnpackByteTriple(tri.m_normal0) * 2.0 - 1.0, UnpackByteTriple(tri.m_normal1) * 2.0 - 1.0,
                            UnpackByteTriple(tri.m_normal2) * 2.0 - 1.0, hit.uv);
    float len = length(n);
    s.normal = len > 0.0 ? n / len : float3(0.0, 0.0, 1.0);
    s.material = TriangleMaterials[tri.m_materialIndex];
    s.albedo = SurfaceAlbedo(tri, hit.uv, s.material);
    float3 e = normalize(s.position - eyeGrid);
    float facing = 1.0 - abs(dot(s.normal, e));
    s.fresnel = facing * facing;
    float3 towards = dot(s.normal, e) > 0.0 ? -s.normal : s.normal;
    s.environment = SampleSky(reflect(e, towards), s.material.m_roughness + lodBias) * EnvmapBrightness * s.fresnel;
    s.shaded = s.albedo.rgb * (s.material.m_luminosity + LightAt(s.position, s.normal)) + s.environment;
    return s;
}

// Refraction at a surface: at one that faces the camera with the ratio e,
// at one facing away with 1 / e; total internal reflection keeps d.
float3 RefractAt(float3 d, HitSurface s, float3 eyeGrid, float e)
{
    float3 toHit = s.position - eyeGrid;
    bool facesCamera = dot(s.normal, toHit) < 0.0;
    float3 n = facesCamera ? s.normal : -s.normal;
    float r = facesCamera ? e : 1.0 / e;
    float g = dot(n, d);
    float k = 1.0 - r * r * (1.0 - g * g);
    if (k < 0.0)
        return d;
    return normalize(r * d - (r * g + sqrt(k)) * n);
}

bool HasFlag(MaterialProperties m, uint flag)
{
    return (m.m_flag & flag) != 0;
}

// ---- RenderReflection ----------------------------------------------------------------------

float3 TraceReflection(uint2 pixel)
{
    float3 P = PrimaryPoint(pixel);
    float3 eye = CameraPosition();
    float4 normal = LayerNormal(int2(pixel));
    float nl = length(normal.xyz);
    float3 N = nl > 0.0 ? normal.xyz / nl : float3(0.0, 0.0, 1.0);
    float3 V = normalize(P - eye);
    MaterialProperties m = GlassMaterials[LayerMaterialIndex(normal)];
    float facing = 1.0 - abs(dot(N, V));
    float w = LayerSpecular(int2(pixel)).x * m.m_specularity * facing * facing;
    if (!(w > 0.001))
        return float3(0.0, 0.0, 0.0);
    if (dot(N, V) > 0.0)
        N = -N;
    float3 eyeGrid = ToGridPoint(eye);
    float3 d = ToGridDirection(reflect(V, N));
    float3 p = ToGridPoint(P) + 0.001 * d;
    float3 T = float3(1.0, 1.0, 1.0);
    float3 C = float3(0.0, 0.0, 0.0);
    float coverage = 0.0;
    uint k = 0;
    bool done = false;
    // One loop over the march's moves; a hit handled is a move too.
    [loop]
    for (uint step = 0; step < kReflectionSteps && !done; ++step)
    {
        if (!InsideGrid(p))
        {
            done = true;
            continue;
        }
        float n;
        OctreeHitRecord hit = CellHit(p, d, n);
        if (hit.triangleIndex == kGlassEmpty)
        {
            p = StepAcross(p, d, n);
            continue;
        }
        HitSurface s = ShadeHit(p, d, hit, eyeGrid, float(k));
        bool refractive = HasFlag(s.material, MATERIAL_FLAG_REFRACTIONS);
        float alpha = saturate(s.albedo.a * (refractive ? 0.1 * s.material.m_density : 1.0));
        C += T * s.shaded * alpha * (1.0 - coverage);
        coverage += alpha * (1.0 - coverage);
        T *= 1.0 - alpha * (1.0 - s.fresnel);
        if (refractive)
        {
            d = RefractAt(d, s, eyeGrid, GlassRefractionIndex);
            p = s.position;
        }
        else if (HasFlag(s.material, MATERIAL_FLAG_REFLECTIONS) && s.fresnel > 0.01)
        {
            float3 towards = dot(s.normal, d) > 0.0 ? -s.normal : s.normal;
            d = reflect(d, towards);
        }
        else
            done = true;
        p += d * kBoundaryStep;
        ++k;
        done = done || k >= kReflectionHits || 0.333 * (T.r + T.g + T.b) < 0.02;
    }
    C += SampleSky(d, m.m_roughness) * EnvmapBrightness * T;
    return C * w;
}

[numthreads(64, 1, 1)]
void RenderReflectionCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint index = group.x * 64u + thread.x;
    if (index >= PixelCount.Load(0))
        return;
    uint2 pixel = ReflectionPixels[index];
    RWOutput[pixel.y * GlassTargetSize.x + pixel.x] = PackResult(TraceReflection(pixel));
}

// ---- RenderRefraction ----------------------------------------------------------------------

float3 TraceRefraction(uint2 pixel)
{
    float3 P = PrimaryPoint(pixel);
    float3 eye = CameraPosition();
    float3 eyeGrid = ToGridPoint(eye);
    float3 d = ToGridDirection(normalize(P - eye));
    float3 p0 = ToGridPoint(P) - 0.007 * d;
    float3 dR = d, dG = d, dB = d;
    float3 T = float3(1.0, 1.0, 1.0);
    float3 C = float3(0.0, 0.0, 0.0);
    float coverage = 0.0;
    float3 Q = p0;
    float3 reflection = UnpackResult(ReflectionOutput[pixel.y * GlassTargetSize.x + pixel.x]);
    float3 p = p0;
    uint k = 0;
    bool done = false;
    [loop]
    for (uint step = 0; step < kRefractionSteps && !done; ++step)
    {
        if (!InsideGrid(p))
        {
            done = true;
            continue;
        }
        float n;
        OctreeHitRecord hit = CellHit(p, dR, n);
        if (hit.triangleIndex == kGlassEmpty)
        {
            p = StepAcross(p, dR, n);
            continue;
        }
        HitSurface s = ShadeHit(p, dR, hit, eyeGrid, 0.0);
        bool refractive = HasFlag(s.material, MATERIAL_FLAG_REFRACTIONS);
        float3 environment = (k == 0 && HasFlag(s.material, MATERIAL_FLAG_REFLECTIONS)) ? reflection : s.environment;
        float thickness = min(8.0 * length(s.position - Q), 1.0);
        if (refractive && dot(dR, s.normal) < 0.0)
        {
            C += T * environment * saturate(1.0 - coverage);
            Q = s.position;
        }
        else
        {
            float alpha = saturate(thickness * s.material.m_density) * s.albedo.a;
            C += T * s.shaded * alpha * (1.0 - coverage);
            coverage += alpha * (1.0 - coverage);
            T *= 1.0 - alpha + alpha * s.shaded * T;
            if (!refractive)
            {
                // An opaque surface ends the ray with full coverage.
                C += s.shaded * T * (1.0 - coverage);
                coverage = 1.0;
            }
        }
        dR = RefractAt(dR, s, eyeGrid, GlassRefractionIndex);
        dG = RefractAt(dG, s, eyeGrid, GlassRefractionIndex + ChromaticAberation);
        dB = RefractAt(dB, s, eyeGrid, GlassRefractionIndex + 2.5 * ChromaticAberation);
        p = s.position + 0.001 * dR;
        ++k;
        done = !refractive || k >= kRefractionHits || coverage > 0.99;
    }
    if (coverage < 0.99)
    {
        float lod = 2.0 * (1.0 - dot(dR, normalize(p0 - eyeGrid)));
        float3 sky = float3(SampleSky(dR, lod).r, SampleSky(dG, lod).g, SampleSky(dB, lod).b);
        C += sky * T * (1.0 - coverage);
    }
    return C;
}

[numthreads(64, 1, 1)]
void RenderRefractionCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint index = group.x * 64u + thread.x;
    if (index >= PixelCount.Load(0))
        return;
    uint2 pixel = RefractionPixels[index];
    RWOutput[pixel.y * GlassTargetSize.x + pixel.x] = PackResult(TraceRefraction(pixel));
}

// ---- composition -----------------------------------------------------------------------------------

struct QuadIn
{
    float3 position : POSITION;
};

struct QuadOut
{
    float4 position : SV_Position;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

float4 CompositeGlassPS(QuadOut i) : SV_Target0
{
    int2 p = int2(i.position.xy);
    float depth = LayerDepth(p);
    uint flags = GlassMaterials[LayerMaterialIndex(LayerNormal(p))].m_flag;
    float3 colour = LayerComposite(p).rgb;
    uint at = uint(p.y) * GlassTargetSize.x + uint(p.x);
    if (depth < 1.0)
    {
        if ((flags & MATERIAL_FLAG_REFRACTIONS) != 0)
            colour = UnpackResult(RefractionOutput[at]);
        else if ((flags & MATERIAL_FLAG_REFLECTIONS) != 0)
            colour = UnpackResult(ReflectionOutput[at]);
    }
    return float4(colour, LinearDepth(depth));
}

float4 CopyToScreenPS(QuadOut i) : SV_Target0
{
    return max(ResultTarget.Load(int3(int2(i.position.xy), 0)), 0.0);
}

// ---- techniques -------------------------------------------------------------------------------------

technique11 AnalyseScreen
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, AnalyseScreenCS())); }
}

technique11 GenerateDispatchDrawCall
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateDispatchDrawCallCS())); }
}

technique11 RenderReflection
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, RenderReflectionCS())); }
}

technique11 RenderRefraction
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, RenderRefractionCS())); }
}

technique11 CompositeGlass
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompositeGlassPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CopyToScreen
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyToScreenPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
